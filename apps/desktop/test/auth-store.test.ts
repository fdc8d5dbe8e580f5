// The identity store: coalesced preference writes (fake timers), and the session adapter over the
// store plug-in (the framework's bridge double in place of the host).
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const identity = vi.hoisted(() => ({ currentUser: { uid: "u1", getIdToken: async () => "id-token" } }));
vi.mock("../src/lib/identity", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../src/lib/identity")>()),
  getIdentityAuth: () => identity,
}));

import type { AppUser } from "../src/lib/api";
import { AUTH_STORE_FILE, resetIdentityForTests, StoreFilePersistence } from "../src/lib/identity";
import { PREFERENCE_FLUSH_MS, resetAuthStoreForTests, useAuthStore } from "../src/stores/auth";

const appUser: AppUser = {
  id: "u1",
  email: "a@example.com",
  displayName: null,
  hasClaudeToken: false,
  defaultClaudeModel: null,
  github: null,
  gitlab: null,
  preferences: { terminalChime: false },
};

describe("setPreference", () => {
  let bodies: unknown[];
  beforeEach(() => {
    vi.useFakeTimers();
    bodies = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        bodies.push({ url: url.replace(/^.*(?=\/users)/, ""), method: init.method, body: JSON.parse(init.body as string) });
        return new Response(null, { status: 500 });
      }),
    );
  });
  afterEach(() => {
    resetAuthStoreForTests();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("applies at once and sends one PATCH 400 ms after the last of writes 100 ms apart", async () => {
    useAuthStore.setState({ appUser });
    const set = useAuthStore.getState().setPreference;
    set("terminalChime", true);
    await vi.advanceTimersByTimeAsync(100);
    set("desktopNotifications", false);
    await vi.advanceTimersByTimeAsync(100);
    set("terminalChime", false);
    set("defaultGitBranch", "main");
    expect(useAuthStore.getState().appUser!.preferences).toEqual({
      terminalChime: false,
      desktopNotifications: false,
      defaultGitBranch: "main",
    });
    await vi.advanceTimersByTimeAsync(PREFERENCE_FLUSH_MS - 1);
    expect(bodies).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(bodies).toEqual([
      {
        url: "/users/@me",
        method: "PATCH",
        body: { preferences: { terminalChime: false, desktopNotifications: false, defaultGitBranch: "main" } },
      },
    ]);
    // The failed request rolls nothing back; the next write starts a new patch.
    expect(useAuthStore.getState().appUser!.preferences.terminalChime).toBe(false);
    set("shareClaudeWithTeam", true);
    await vi.advanceTimersByTimeAsync(PREFERENCE_FLUSH_MS);
    expect(bodies.at(-1)).toMatchObject({ body: { preferences: { shareClaudeWithTeam: true } } });
  });

  it("sends the patch while appUser is null and leaves it null", async () => {
    useAuthStore.setState({ appUser: null });
    useAuthStore.getState().setPreference("terminalChime", true);
    await vi.advanceTimersByTimeAsync(PREFERENCE_FLUSH_MS);
    expect(bodies).toHaveLength(1);
    expect(useAuthStore.getState().appUser).toBeNull();
  });
});

describe("StoreFilePersistence", () => {
  let bridge: BridgeDouble;
  afterEach(() => {
    bridge?.uninstall();
    resetIdentityForTests();
  });

  function storeDouble(failLoad = false) {
    const file: Record<string, unknown> = {};
    let saved: Record<string, unknown> = {};
    bridge = installBridgeDouble({
      commands: {
        "store.load": ({ path }) => {
          if (failLoad) throw "store.load: permission denied";
          expect(path).toBe(AUTH_STORE_FILE);
          return 7;
        },
        "store.get": ({ key }) => [file[key] ?? null, key in file],
        "store.set": ({ key, value }) => void (file[key] = value),
        "store.delete": ({ key }) => {
          const had = key in file;
          delete file[key];
          return had;
        },
        "store.save": () => void (saved = structuredClone(file)),
      },
    });
    return { saved: () => saved };
  }

  it("keeps values in the store file, saving after each change, and loads the file once", async () => {
    const { saved } = storeDouble();
    const p = new StoreFilePersistence();
    expect(StoreFilePersistence.type).toBe("LOCAL");
    expect(await p._isAvailable()).toBe(true);
    expect(await p._get("k")).toBeNull();
    await p._set("k", { uid: "u1", stsTokenManager: { refreshToken: "r" } });
    expect(saved()).toEqual({ k: { uid: "u1", stsTokenManager: { refreshToken: "r" } } });
    expect(await p._get("k")).toEqual({ uid: "u1", stsTokenManager: { refreshToken: "r" } });
    await p._remove("k");
    expect(saved()).toEqual({});
    expect(bridge.calls.filter((c) => c.cmd === "store.load")).toHaveLength(1);
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c !== "store.get")).toEqual([
      "store.load",
      "store.set",
      "store.save",
      "store.delete",
      "store.save",
    ]);
  });

  it("reports itself unavailable when the file cannot be loaded, and holds nothing", async () => {
    storeDouble(true);
    const p = new StoreFilePersistence();
    expect(await p._isAvailable()).toBe(false);
    expect(await p._get("k")).toBeNull();
    await expect(p._remove("k")).resolves.toBeUndefined();
  });
});
