import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const KEY = "quillbeck:appearance";

/** A dark-scheme media query whose answer and change events the test controls. */
function fakeSystemAppearance(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    set(next: boolean) {
      dark = next;
      listeners.forEach((l) => l());
    },
  };
}

async function freshStore() {
  vi.resetModules();
  return (await import("../src/stores/appearance")).useAppearanceStore;
}

const isDark = () => document.documentElement.classList.contains("dark");

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = "";
});
afterEach(() => vi.restoreAllMocks());

describe("appearance store", () => {
  it("starts from defaults with nothing stored, and leaves the page light even on a dark system", async () => {
    fakeSystemAppearance(true);
    const store = await freshStore();
    expect(store.getState()).toMatchObject({ theme: "system", editorFontSize: 13 });
    expect(isDark()).toBe(false);
  });

  it("loads the stored state and applies its theme", async () => {
    fakeSystemAppearance(false);
    localStorage.setItem(KEY, JSON.stringify({ state: { theme: "dark", editorFontSize: 15 }, version: 0 }));
    const store = await freshStore();
    expect(store.getState()).toMatchObject({ theme: "dark", editorFontSize: 15 });
    expect(isDark()).toBe(true);
  });

  it.each([
    ["{not json", { theme: "system", editorFontSize: 13 }],
    [JSON.stringify({ state: { theme: "purple", editorFontSize: "huge" }, version: 0 }), { theme: "system", editorFontSize: 13 }],
    [JSON.stringify({ state: { theme: "light", editorFontSize: null }, version: 0 }), { theme: "light", editorFontSize: 13 }],
  ])("takes only well-formed stored fields from %s", async (raw, expected) => {
    fakeSystemAppearance(true);
    localStorage.setItem(KEY, raw);
    const store = await freshStore();
    expect(store.getState()).toMatchObject(expected);
  });

  it("writes the whole state back on every change and follows the chosen theme", async () => {
    const system = fakeSystemAppearance(false);
    const store = await freshStore();
    store.getState().setTheme("dark");
    expect(isDark()).toBe(true);
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ state: { theme: "dark", editorFontSize: 13 }, version: 0 });
    store.getState().setEditorFontSize(16);
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ state: { theme: "dark", editorFontSize: 16 }, version: 0 });

    // The system appearance only counts for "system".
    system.set(false);
    expect(isDark()).toBe(true);
    store.getState().setTheme("system");
    expect(isDark()).toBe(false);
    system.set(true);
    expect(isDark()).toBe(true);
    store.getState().setTheme("light");
    system.set(false);
    system.set(true);
    expect(isDark()).toBe(false);
  });

  it("applies the theme again when the persisted state is loaded again", async () => {
    fakeSystemAppearance(false);
    const store = await freshStore();
    localStorage.setItem(KEY, JSON.stringify({ state: { theme: "dark", editorFontSize: 13 }, version: 0 }));
    await store.persist.rehydrate();
    expect(isDark()).toBe(true);
  });
});

// The page's own early script (before the first frame) and the boot's step must agree.
const preloadScript = readFileSync(join(import.meta.dirname, "../public/preload-theme.js"), "utf8");
const appliers = {
  "boot step": async () => (await import("../src/lib/theme")).applyStoredTheme(),
  "page script": async () => new Function(preloadScript)(),
};

describe.each(Object.keys(appliers) as (keyof typeof appliers)[])("stored theme at start (%s)", (applier) => {
  it.each([
    [JSON.stringify({ state: { theme: "dark" }, version: 0 }), false, true],
    [JSON.stringify({ state: { theme: "system" }, version: 0 }), true, true],
    [JSON.stringify({ state: { theme: "system" }, version: 0 }), false, false],
    [JSON.stringify({ state: {}, version: 0 }), true, true],
    [JSON.stringify({ state: { theme: "light" }, version: 0 }), true, false],
    [JSON.stringify({ state: { theme: "sepia" }, version: 0 }), true, false],
    [null, true, false],
    ["[oops", true, false],
    ["null", true, true],
  ])("stored %s, dark system %s -> dark %s", async (raw, systemDark, dark) => {
    fakeSystemAppearance(systemDark);
    if (raw !== null) localStorage.setItem(KEY, raw);
    await appliers[applier]();
    expect(isDark()).toBe(dark);
  });
});
