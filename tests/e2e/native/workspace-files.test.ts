// The files, editor and search views of the workspace page in the real window (WebKitGTK), with
// real X key events and a real X right button (xdotool) and WebDriver clicks: the tree of the daemon's demo
// project, an editor tab saved with Ctrl+S onto the daemon's disk, the tree's context menu,
// the image tab, quick open, the search sidebar, and the layout that a reload brings back.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../lib/processes.ts";
import { WorkspaceWindow } from "./workspace-window.ts";

/** A 4 × 3 RGB PNG. */
const LOGO_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAKElEQVR4nAXBgQAAAAzDsJGMpDjHOc4hivUkEiduvETq1K3XCA4uHg804hBpb2og1wAAAABJRU5ErkJggg==",
  "base64",
);

const FILES = {
  "README.md": "# web-app\n",
  "src/app.ts": "export const answer = 42;\n",
  "src/lib/util.ts": "export function twice(n: number) {\n  return n * 2;\n}\n// TODO: thrice\n",
  "docs/notes.md": "# Notes\n\nTODO: write more\n",
  // More hits than one page of search results.
  "docs/items.txt": Array.from({ length: 250 }, (_, i) => `item-${i + 1}\n`).join(""),
};

describe("the files, editor and search views in the native window", () => {
  let w: WorkspaceWindow;
  const run = <T = unknown>(script: string, ...args: unknown[]) => w.run<T>(script, ...args);
  const onDisk = (path: string) => join(w.workspaceDir, path);

  /** Waits for the first element of `css` whose text is `text` (any, without), and marks it for a click. */
  const target = (css: string, text?: string) =>
    waitFor(`${css} ${text ?? ""}`, () =>
      run<boolean>(
        `document.querySelectorAll("[data-journey-target]").forEach((e) => e.removeAttribute("data-journey-target"));
         const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
         el?.setAttribute("data-journey-target", "");
         return !!el`,
        css,
        text ?? null,
      ),
    );
  /** Clicks as the pointer does (WebDriver moves the pointer there and presses its left button). */
  const click = async (css: string, text?: string) => {
    await target(css, text);
    await w.host.session.click("[data-journey-target]");
  };
  /** Where the page's top left corner is on the X screen, read from where the X pointer lands in it. */
  let origin: [number, number] | undefined;
  async function pageOrigin(): Promise<[number, number]> {
    if (origin) return origin;
    w.xdo("mousemove", "0", "0");
    await run(`window.__pointer = null; addEventListener("mousemove", (e) => { window.__pointer = [e.clientX, e.clientY]; }, { once: true })`);
    w.xdo("mousemove", "300", "300");
    const [x, y] = await waitFor("the pointer in the page", () => run<[number, number] | null>("return window.__pointer").then((p) => p ?? undefined));
    origin = [300 - x, 300 - y];
    return origin;
  }
  /**
   * Presses and releases the right button over the element's centre with the X pointer: the
   * context menu's path. (WebKitWebDriver's pointer actions release a right button as the left
   * one, so a click follows the context menu that no user's right click gives.)
   */
  const rightClick = async (css: string) => {
    await target(css);
    const [x, y] = await run<[number, number]>(
      `const r = document.querySelector("[data-journey-target]").getBoundingClientRect();
       return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`,
    );
    const [ox, oy] = await pageOrigin();
    w.xdo("mousemove", String(ox + x), String(oy + y), "click", "3");
  };
  const row = (path: string) => `[data-path=${JSON.stringify(path)}]`;
  const menuShown = () => run<boolean>(`return document.querySelector("[role=menu] [role=menuitem]") !== null`);
  const pick = async (path: string, label: string) => {
    // A right click the window missed (pointer events arriving late under load) is given again.
    await waitFor(`the context menu of ${path}`, async () => {
      await rightClick(row(path));
      return waitFor("the menu", menuShown, 3_000).catch(() => false);
    });
    await click("[role=menu] [role=menuitem]", label);
  };

  const activeTab = () => run<string>(`return document.querySelector("[role=tab][aria-selected=true]")?.dataset.tabId ?? ""`);
  const tabIds = () => run<string[]>(`return [...document.querySelectorAll("[role=tab]")].map((t) => t.dataset.tabId)`);
  const unsavedMark = () => run<boolean>(`return document.querySelector("[role=tab][aria-selected=true] [data-slot=tab-modified]") !== null`);
  /** The editor's lines as drawn (the journey's files fit in the window, so every line is drawn). */
  const editorText = () => run<string>(`return [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent).join("\\n")`);
  const expanded = (path: string) => run<boolean>(`return document.querySelector('[data-path="' + arguments[0] + '"]')?.getAttribute("aria-expanded") === "true"`, path);
  const focusedName = () => run<string>(`return document.activeElement?.getAttribute("aria-label") ?? ""`);
  const focusOutside = () => run(`document.activeElement?.blur(); document.querySelector("[data-testid=workspace-page]").focus()`);
  const clipboard = () => {
    try {
      return execFileSync("xclip", ["-o", "-selection", "clipboard"], { env: { ...process.env, DISPLAY: w.display }, timeout: 2_000 }).toString();
    } catch {
      return undefined;
    }
  };
  const fileShown = (path: string, text: string) =>
    waitFor(`${path} in its editor tab`, async () => (await activeTab()) === `file:${path}` && (await editorText()).includes(text));

  beforeAll(async () => {
    w = await WorkspaceWindow.start({ name: "native-files", files: FILES });
    // The image lands in the clone directly: the demo repository is made of text.
    mkdirSync(onDisk("web-app/assets"), { recursive: true });
    writeFileSync(onDisk("web-app/assets/logo.png"), LOGO_PNG);
    await w.openWorkspaceFromDashboard();
  }, 180_000);

  afterAll(async () => {
    await w?.stop();
  });

  it("shows the project's tree, opens folders and a file in an editor tab", async () => {
    await click(row("web-app"));
    await click(row("web-app/src"));
    await click(row("web-app/src/lib"));
    await waitFor("the folders open", async () => (await expanded("web-app")) && (await expanded("web-app/src")) && (await expanded("web-app/src/lib")));
    const names = await run<string[]>(`return [...document.querySelectorAll("[data-path]")].map((r) => r.dataset.path)`);
    // Folders first, then files, by name.
    expect(names).toEqual([
      "web-app",
      "web-app/assets",
      "web-app/docs",
      "web-app/src",
      "web-app/src/lib",
      "web-app/src/lib/util.ts",
      "web-app/src/app.ts",
      "web-app/README.md",
    ]);
    await click(row("web-app/src/app.ts"));
    await fileShown("web-app/src/app.ts", "export const answer = 42;");
    expect(await run<boolean>(`return document.querySelector('[data-path="web-app/src/app.ts"]').dataset.selected === "true"`)).toBe(true);
  });

  it("types into the editor with real keys and saves to the daemon's disk with Ctrl+S", async () => {
    await run(`document.querySelector(".cm-content").focus()`);
    w.key("ctrl+End");
    w.type("export const more = 1;");
    await waitFor("the typed text", async () => (await editorText()).includes("export const more = 1;"));
    await waitFor("the unsaved mark", unsavedMark);
    expect(readFileSync(onDisk("web-app/src/app.ts"), "utf8")).toBe(FILES["src/app.ts"]);

    w.key("ctrl+s");
    await waitFor("the file written", () => readFileSync(onDisk("web-app/src/app.ts"), "utf8") === "export const answer = 42;\nexport const more = 1;");
    await waitFor("the unsaved mark gone", async () => !(await unsavedMark()));
    // The save key is the editor's, not the window's: the tab and its text are still there.
    expect(await activeTab()).toBe("file:web-app/src/app.ts");

    // Ctrl+Z undoes a change back to the saved text, and the mark goes with it. (The change is
    // away from the typed text, so the editor's history does not join the two.)
    w.key("ctrl+Home");
    w.type("!");
    await waitFor("the unsaved mark again", unsavedMark);
    w.key("ctrl+z");
    await waitFor("the change undone", async () => !(await unsavedMark()) && (await editorText()) === "export const answer = 42;\nexport const more = 1;");

    // The editor hands the signed-in area's Ctrl+K on: the search dialog opens, once.
    w.key("ctrl+k");
    await waitFor("the search dialog", async () => (await w.hook<any>("h.globalDialogs()")).searchOpen === true);
    w.key("Escape");
    await waitFor("the search dialog closed", async () => (await w.hook<any>("h.globalDialogs()")).searchOpen === false);
  });

  it("creates, renames and deletes through the context menu, each on disk", async () => {
    await pick("web-app/src", "New File...");
    await waitFor("the name input focused", async () => (await focusedName()) === "Name");
    w.type("extra.ts");
    w.key("Return");
    await waitFor("extra.ts on disk", () => existsSync(onDisk("web-app/src/extra.ts")));
    expect(readFileSync(onDisk("web-app/src/extra.ts"), "utf8")).toBe("");
    await target(row("web-app/src/extra.ts"));

    await pick("web-app", "New Folder...");
    await waitFor("the name input focused", async () => (await focusedName()) === "Name");
    w.type("scripts");
    w.key("Return");
    await waitFor("the folder on disk", () => existsSync(onDisk("web-app/scripts")) && statSync(onDisk("web-app/scripts")).isDirectory());
    await target(row("web-app/scripts"));

    await pick("web-app/src/extra.ts", "Rename...");
    await waitFor("the name input focused", async () => (await focusedName()) === "Name");
    // The name's stem is selected: typing replaces it and keeps the extension.
    expect(await run<string>(`const i = document.activeElement; return i.value.slice(i.selectionStart, i.selectionEnd)`)).toBe("extra");
    w.type("renamed");
    w.key("Return");
    await waitFor("the rename on disk", () => existsSync(onDisk("web-app/src/renamed.ts")) && !existsSync(onDisk("web-app/src/extra.ts")));
    await target(row("web-app/src/renamed.ts"));

    await pick("web-app/src/renamed.ts", "Delete");
    await waitFor("the question", async () => (await run<string>("return document.querySelector('[role=dialog]')?.textContent ?? ''")).includes("Delete renamed.ts? This cannot be undone."));
    await click("[role=dialog] button", "Delete");
    await waitFor("the file gone from disk", () => !existsSync(onDisk("web-app/src/renamed.ts")));
    await waitFor("its row gone", async () => (await run<boolean>(`return document.querySelector('[data-path="web-app/src/renamed.ts"]') === null`)) === true);
    await waitFor("the question closed", async () => (await run<boolean>(`return document.querySelector("[role=dialog]") === null`)) === true);
  });

  it("copies a file's path to the X clipboard", async () => {
    await pick("web-app/src/app.ts", "Copy Path");
    await waitFor("the path on the clipboard", () => clipboard() === "web-app/src/app.ts");
  });

  it("draws a PNG in the image tab", async () => {
    await click(row("web-app/assets"));
    await click(row("web-app/assets/logo.png"));
    await waitFor("the image drawn", async () =>
      (await run<boolean>(`const i = document.querySelector("[data-slot=image-preview] img"); return !!i && i.complete && i.naturalWidth === 4 && i.naturalHeight === 3`)) === true,
    );
    await waitFor("its size", async () => (await run<string>(`return document.querySelector("[data-slot=image-preview]").textContent`)).includes("4 × 3"));
    expect(await activeTab()).toBe("file:web-app/assets/logo.png");
  });

  it("opens a file by part of its path with Ctrl+P outside a terminal", async () => {
    await focusOutside();
    w.key("ctrl+p");
    await waitFor("quick open with its box focused", async () => (await focusedName()) === "Search files");
    w.type("docs/not");
    await waitFor("notes.md first", async () => (await run<string>(`return document.querySelector("[role=dialog] [role=option][aria-selected=true]")?.textContent ?? ""`)).startsWith("notes.md"));
    w.key("Return");
    await fileShown("web-app/docs/notes.md", "TODO: write more");
    expect(await run<boolean>(`return document.querySelector("[data-testid=quick-open-backdrop]") === null`)).toBe(true);
  });

  it("searches with Ctrl+Shift+F and opens a hit at its line", async () => {
    await focusOutside();
    w.key("ctrl+shift+f");
    await waitFor("the search view with its box focused", async () =>
      (await run<boolean>(`return document.querySelector("[data-sidebar-view=search] [data-testid=sidebar-search]") !== null`)) && (await focusedName()) === "Search",
    );
    w.type("TODO");
    await waitFor("the hits per file", async () =>
      (await run<string>(`return document.querySelector("[data-testid=sidebar-search]").innerText`)).includes("2 results in 2 files"),
    );
    const files = await run<string[]>(`return [...document.querySelectorAll("[data-testid=sidebar-search] div[title]")].map((h) => h.title)`);
    expect([...files].sort()).toEqual(["web-app/docs/notes.md", "web-app/src/lib/util.ts"]);

    await click("[data-testid=search-hit]", "L4// TODO: thrice");
    await fileShown("web-app/src/lib/util.ts", "// TODO: thrice");
    await waitFor("line 4 marked", async () => (await run<string>(`return document.querySelector(".cm-revealed-line")?.textContent ?? ""`)) === "// TODO: thrice");
    expect(
      await run<boolean>(
        `const l = document.querySelector(".cm-revealed-line").getBoundingClientRect(), s = document.querySelector(".cm-scroller").getBoundingClientRect();
         return l.top >= s.top && l.bottom <= s.bottom`,
      ),
    ).toBe(true);
  });

  it("loads the next page of hits when the list is scrolled to its end", async () => {
    await focusOutside();
    w.key("ctrl+shift+f");
    // The box is focused with its text selected: typing replaces the query.
    await waitFor("the query selected", async () => (await run<string>(`const i = document.activeElement; return i.value.slice(i.selectionStart, i.selectionEnd)`)) === "TODO");
    w.type("item-");
    const shown = () =>
      run<[string, number]>(
        `return [document.querySelector("[data-testid=sidebar-search]").innerText.trim().split("\\n")[0], document.querySelectorAll("[data-testid=search-hit]").length]`,
      );
    // The total is the daemon's, with "+" while more pages are to come.
    await waitFor("the first page", async () => JSON.stringify(await shown()) === JSON.stringify(["250+ results in 1 file", 100]));
    for (const next of [["250+ results in 1 file", 200], ["250 results in 1 file", 250]]) {
      await run(`document.querySelector("[data-testid=search-end-marker]").scrollIntoView()`);
      await waitFor(`${next[1]} hits`, async () => JSON.stringify(await shown()) === JSON.stringify(next));
    }
    expect(await run<boolean>(`return document.querySelector("[data-testid=search-end-marker]") === null`)).toBe(true);
  });

  it("brings back the open file tabs, the selected file and the open folders after a reload", async () => {
    const tabsBefore = await tabIds();
    expect(tabsBefore).toEqual(["file:web-app/src/app.ts", "file:web-app/assets/logo.png", "file:web-app/docs/notes.md", "file:web-app/src/lib/util.ts"]);
    await run("location.reload()");
    await w.pageShown();
    await waitFor("the tabs again", async () => JSON.stringify(await tabIds()) === JSON.stringify(tabsBefore));
    await fileShown("web-app/src/lib/util.ts", "// TODO: thrice");
    await waitFor("the folders open again", async () =>
      (await expanded("web-app")) && (await expanded("web-app/src")) && (await expanded("web-app/src/lib")) && (await expanded("web-app/assets")),
    );
    expect(await expanded("web-app/docs")).toBe(false);
    await waitFor("the selected file", async () =>
      (await run<boolean>(`return document.querySelector('[data-path="web-app/src/lib/util.ts"]')?.dataset.selected === "true"`)) === true,
    );
  });
});
