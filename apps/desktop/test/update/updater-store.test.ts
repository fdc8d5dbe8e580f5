// The update store against the bridge double scripting the updater and process plug-ins: the check
// table, the sequences around a failed download or install, the progress arithmetic, the crash
// reports, and the background triggers with fake timers.
import { installBridgeDouble, type BridgeDouble, type ChannelEnd } from "@quillbeck/framework/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const authenticated = vi.hoisted(() => ({ listeners: [] as (() => unknown)[] }));
vi.mock("../../src/stores/cloud-ws", () => ({
  addAuthenticatedListener: (action: () => unknown) => {
    authenticated.listeners.push(action);
    return () => {};
  },
}));

import { errorDetail } from "../../src/lib/updater";
import type * as UpdaterModule from "../../src/stores/updater";

type Outcome = { version: string } | null | { fail: string };
type DownloadScript = (onEvent: ChannelEnd) => void | Promise<void>;

let bridge: BridgeDouble;
let offer: Outcome;
let downloadScript: DownloadScript;
let installFailure: string | null;
let logs: string[];
let restoreLog: () => void;
let updater: typeof UpdaterModule;
let captured: { error: unknown; tags: unknown }[];
// Listeners the module under test adds to the window and the document, removed after each test.
let added: [EventTarget, string, EventListenerOrEventListenerObject][];

const asked = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).length;
const store = () => updater.useAppUpdateStore.getState();
const finished: DownloadScript = (ch) => {
  ch.send({ event: "Started", data: { contentLength: 10 } });
  ch.send({ event: "Progress", data: { chunkLength: 10 } });
  ch.send({ event: "Finished" });
};

beforeEach(async () => {
  // A fresh module each time: its pending update and timer are module state.
  vi.resetModules();
  added = [];
  for (const target of [window, document]) {
    const add = target.addEventListener.bind(target);
    vi.spyOn(target, "addEventListener").mockImplementation((type: string, listener: any, options?: any) => {
      added.push([target, type, listener]);
      add(type, listener, options);
    });
  }
  updater = await import("../../src/stores/updater");
  const { setLogAdapter } = await import("../../src/lib/logger");
  const { crashReporter } = await import("../../src/lib/crash-reporting");
  authenticated.listeners.length = 0;
  offer = null;
  downloadScript = finished;
  installFailure = null;
  let rid = 0;
  bridge = installBridgeDouble({
    commands: {
      "updater.check": () => {
        if (offer === null) return null;
        if ("fail" in offer) throw offer.fail;
        return { rid: ++rid, version: offer.version, currentVersion: "1.0.0", date: null, body: null };
      },
      "updater.download": async ({ onEvent }) => downloadScript(onEvent),
      "updater.install": () => {
        if (installFailure) throw installFailure;
      },
      "process.restart": () => new Promise(() => {}),
    },
  });
  logs = [];
  restoreLog = setLogAdapter((level, ns, _t, values) => logs.push(`${level} [${ns}] ${values.map(String).join(" ")}`));
  captured = [];
  vi.spyOn(crashReporter, "captureException").mockImplementation((error, tags) => void captured.push({ error, tags }));
});
afterEach(() => {
  for (const [target, type, listener] of added) target.removeEventListener(type, listener);
  restoreLog();
  bridge.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("checkForUpdates", () => {
  const BUSY = ["checking", "available", "downloading", "ready", "installing"] as const;
  type Row = [
    start: UpdaterModule.AppUpdateStatus,
    silent: boolean,
    outcome: Outcome,
    failedVersion: string | null,
    expected: { state: string; error: string | null; availableVersion: string | null; asked: boolean },
  ];
  const rows: Row[] = [
    ["idle", true, null, null, { state: "idle", error: null, availableVersion: null, asked: true }],
    ["idle", false, null, null, { state: "error", error: "You are on the latest version.", availableVersion: null, asked: true }],
    ["error", true, null, null, { state: "idle", error: null, availableVersion: null, asked: true }],
    ["idle", true, { version: "2.0" }, null, { state: "available", error: null, availableVersion: "2.0", asked: true }],
    ["error", false, { version: "2.0" }, null, { state: "available", error: null, availableVersion: "2.0", asked: true }],
    ["idle", true, { version: "2.0" }, "2.0", { state: "idle", error: null, availableVersion: null, asked: true }],
    ["idle", false, { version: "2.0" }, "2.0", { state: "available", error: null, availableVersion: "2.0", asked: true }],
    ["idle", true, { version: "2.1" }, "2.0", { state: "available", error: null, availableVersion: "2.1", asked: true }],
    ["idle", true, { fail: "updater.check: fetch x: HTTP status 500" }, null, { state: "idle", error: null, availableVersion: null, asked: true }],
    [
      "error",
      false,
      { fail: "updater.check: fetch x: HTTP status 404" },
      null,
      { state: "error", error: "updater.check: fetch x: HTTP status 404", availableVersion: null, asked: true },
    ],
    ...BUSY.flatMap((start) =>
      [true, false].map((silent): Row => [start, silent, { version: "2.0" }, null, { state: start, error: null, availableVersion: null, asked: false }]),
    ),
  ];
  it.each(rows)("from %s, silent %s, outcome %j, failed %s", async (start, silent, outcome, failedVersion, expected) => {
    offer = outcome;
    updater.useAppUpdateStore.setState({ state: start, error: start === "error" ? "old" : null, failedVersion });
    await store().checkForUpdates(silent);
    const { state, error, availableVersion } = store();
    expect({ state, error, availableVersion, asked: asked("updater.check") === 1 }).toEqual(expected);
  });

  it("logs each outcome with the updater's texts", async () => {
    offer = null;
    await store().checkForUpdates(true);
    offer = { fail: "boom" };
    await store().checkForUpdates(true);
    await store().checkForUpdates(false);
    updater.useAppUpdateStore.setState({ failedVersion: "2.0" });
    offer = { version: "2.0" };
    await store().checkForUpdates(true);
    await store().checkForUpdates(false);
    expect(logs).toEqual([
      "info [updater] checking for updates…",
      "info [updater] no update available",
      "info [updater] checking for updates…",
      "warn [updater] silent check failed: boom",
      "info [updater] checking for updates…",
      "error [updater] check failed: boom",
      "info [updater] checking for updates…",
      "info [updater] skipping 2.0 — previously failed, waiting for manual retry or restart",
      "info [updater] checking for updates…",
      "info [updater] update found: 2.0",
    ]);
  });
});

describe("the update flow", () => {
  it("a failed download makes silent checks skip its version until a visible check; a good download clears it", async () => {
    offer = { version: "2.0" };
    downloadScript = () => {
      throw "updater.download: verify the update: signature mismatch";
    };
    await store().checkForUpdates(true);
    await store().downloadUpdate();
    expect(store()).toMatchObject({
      state: "error",
      error: "Download failed: updater.download: verify the update: signature mismatch",
      failedVersion: "2.0",
    });
    expect(captured).toEqual([
      { error: "updater.download: verify the update: signature mismatch", tags: { context: "updater-download", version: "2.0" } },
    ]);
    // The pending update is gone: nothing to download or install.
    await store().downloadUpdate();
    await store().applyUpdate();
    expect(asked("updater.download") + asked("updater.install")).toBe(1);

    await store().checkForUpdates(true);
    expect(store()).toMatchObject({ state: "idle", failedVersion: "2.0" });
    await store().checkForUpdates(false);
    expect(store()).toMatchObject({ state: "available", availableVersion: "2.0" });
    downloadScript = finished;
    await store().downloadUpdate();
    expect(store()).toMatchObject({ state: "ready", progress: 100, failedVersion: null });
    expect(logs).toContain("info [updater] starting download: 2.0");
    expect(logs).toContain("info [updater] download started, content-length: 10");
    expect(logs).toContain("info [updater] download complete — ready to install");
    expect(logs).toContain("error [updater] download failed: updater.download: verify the update: signature mismatch");
  });

  it("an install failure keeps the pending update; after dismissing, a silent check offers it again", async () => {
    offer = { version: "2.0" };
    installFailure = "updater.install: install: the app does not run from an install root; nothing was changed";
    await store().checkForUpdates(true);
    await store().downloadUpdate();
    await store().applyUpdate();
    expect(store()).toMatchObject({ state: "error", error: `Install failed: ${installFailure}` });
    expect(captured).toEqual([{ error: installFailure, tags: { context: "updater-install", version: "2.0" } }]);
    expect(logs).toContain("info [updater] installing update…");
    expect(logs).toContain(`error [updater] install failed: ${installFailure}`);
    // Still pending: "Restart" may be tried again from the error.
    await store().applyUpdate();
    expect(asked("updater.install")).toBe(2);

    store().dismiss();
    expect(store()).toMatchObject({ state: "idle", error: null });
    await store().checkForUpdates(true);
    expect(store()).toMatchObject({ state: "available", availableVersion: "2.0" });
  });

  it("installs, then relaunches; downloadUpdate when ready and a menu check when offered or ready change nothing", async () => {
    offer = { version: "2.0" };
    await store().checkForUpdates(true);
    await updater.registerUpdaterMenuListener();
    bridge.emit("check-for-updates");
    await Promise.resolve();
    expect(store().state).toBe("available");
    await store().downloadUpdate();
    bridge.emit("check-for-updates");
    await store().downloadUpdate();
    expect(store().state).toBe("ready");
    expect(asked("updater.check")).toBe(1);
    expect(asked("updater.download")).toBe(1);

    void store().applyUpdate();
    await vi.waitFor(() => expect(asked("process.restart")).toBe(1));
    expect(store().state).toBe("installing");
    // A second "Restart" while installing does not install twice.
    await store().applyUpdate();
    expect(asked("updater.install")).toBe(1);
    expect(logs).toContain("info [updater] install complete, relaunching");
  });

  it("reports a failed download without a version tag when no version was noted", async () => {
    offer = { version: "2.0" };
    downloadScript = () => {
      throw "updater.download: fetch x: HTTP status 500";
    };
    await store().checkForUpdates(true);
    updater.useAppUpdateStore.setState({ availableVersion: null });
    await store().downloadUpdate();
    expect(captured[0].tags).toEqual({ context: "updater-download" });
    expect(store().error).toBe("Download failed: updater.download: fetch x: HTTP status 500");
  });
});

describe("download progress", () => {
  type Event = { event: "Started"; data: { contentLength: number | null } } | { event: "Progress"; data: { chunkLength: number } } | { event: "Finished" };
  const started = (contentLength: number | null): Event => ({ event: "Started", data: { contentLength } });
  const chunk = (chunkLength: number): Event => ({ event: "Progress", data: { chunkLength } });
  it.each<[string, Event[], (number | null)[]]>([
    ["known length", [started(200), chunk(50), chunk(100), chunk(50), { event: "Finished" }], [0, 25, 75, 100, 100]],
    ["no length", [started(null), chunk(50), chunk(50), { event: "Finished" }], [null, null, null, 100]],
    ["zero length", [started(0), chunk(50), { event: "Finished" }], [null, null, 100]],
    ["more than announced", [started(100), chunk(80), chunk(80), { event: "Finished" }], [0, 80, 100, 100]],
    ["Progress before Started", [chunk(50), started(100), chunk(25), { event: "Finished" }], [null, 50, 75, 100]],
  ])("%s", async (_name, events, expected) => {
    offer = { version: "2.0" };
    await store().checkForUpdates(true);
    // The store's value after each event.
    const progressAt: (number | null)[] = [];
    downloadScript = (ch) =>
      events.forEach((e) => {
        ch.send(e);
        progressAt.push(store().progress);
      });
    await store().downloadUpdate();
    expect(progressAt).toEqual(expected);
    expect(store().state).toBe("ready");
  });
});

describe("errorDetail", () => {
  it.each<[string, unknown, string]>([
    ["a plain string from the bridge", "updater.download: verify the update: bad", "updater.download: verify the update: bad"],
    ["an Error without a cause", new Error("broken"), "broken"],
    ["an Error with an Error cause", new Error("broken", { cause: new Error("root") }), "broken — cause: root"],
    ["an Error with a string cause", new Error("broken", { cause: "root" }), "broken — cause: root"],
    ["an Error with an object cause", new Error("broken", { cause: { code: 7 } }), "broken — cause: [object Object]"],
    ["an Error whose cause is undefined", Object.assign(new Error("broken"), { cause: undefined }), "broken"],
    ["a number", 42, "42"],
  ])("%s", (_name, error, text) => {
    expect(errorDetail(error)).toBe(text);
  });
});

describe("background triggers", () => {
  const flush = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };

  it("checks at start and every five minutes; a second start adds no timer", async () => {
    vi.useFakeTimers();
    updater.startUpdaterBackground();
    updater.startUpdaterBackground();
    await flush();
    expect(asked("updater.check")).toBe(1);
    await vi.advanceTimersByTimeAsync(updater.CHECK_INTERVAL_MS - 1);
    expect(asked("updater.check")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked("updater.check")).toBe(2);
    await vi.advanceTimersByTimeAsync(updater.CHECK_INTERVAL_MS);
    expect(asked("updater.check")).toBe(3);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("focus, visibility, timer, menu and socket authentication in one tick ask the plug-in once", async () => {
    vi.useFakeTimers();
    updater.startUpdaterBackground();
    await updater.registerUpdaterMenuListener();
    await flush();
    expect(asked("updater.check")).toBe(1);
    await vi.advanceTimersByTimeAsync(updater.CHECK_INTERVAL_MS - 1);
    vi.advanceTimersByTime(1);
    window.dispatchEvent(new Event("focus"));
    document.dispatchEvent(new Event("visibilitychange"));
    bridge.emit("check-for-updates");
    for (const listener of authenticated.listeners) listener();
    await flush();
    expect(asked("updater.check")).toBe(2);
  });

  it("a visible check's 'latest version' error is cleared by the next focus", async () => {
    await updater.registerUpdaterMenuListener();
    updater.startUpdaterBackground();
    await vi.waitFor(() => expect(store().state).toBe("idle"));
    bridge.emit("check-for-updates");
    await vi.waitFor(() => expect(store().error).toBe("You are on the latest version."));
    window.dispatchEvent(new Event("focus"));
    await vi.waitFor(() => expect(store()).toMatchObject({ state: "idle", error: null }));
  });
});

describe("outside the host", () => {
  it("starts no checks and no menu listener", async () => {
    bridge.uninstall();
    vi.useFakeTimers();
    updater.startUpdaterBackground();
    await updater.registerUpdaterMenuListener();
    window.dispatchEvent(new Event("focus"));
    expect(vi.getTimerCount()).toBe(0);
    expect(authenticated.listeners).toEqual([]);
    expect(logs).toEqual([]);
  });
});
