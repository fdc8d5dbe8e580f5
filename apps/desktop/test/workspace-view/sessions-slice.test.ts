// The sessions slice with the real connection pool against the daemon stand-in on loopback: the
// list from "/sessions/active", the exact "session:create" and "session:kill" the daemon records,
// the session messages moving entries and the completed set, the creation failures, and the
// scroll-back replies (the stand-in's scripted answers for the shapes it never sends itself).
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { toast } from "@quillbeck/ui";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { APP_ORIGIN, DaemonSandbox, daemonBinary, freePort, repoRoot } from "@quillbeck/standin-daemon";
import type { AppUser } from "../../src/lib/api";
import { crashReporter } from "../../src/lib/crash-reporting";
import { setLogAdapter } from "../../src/lib/logger";
import { useAuthStore } from "../../src/stores/auth";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDaemonPoolStore } from "../../src/stores/daemon-pool";
import { useDevicesStore } from "../../src/stores/devices";
import { createWorkspaceViewStore } from "../../src/stores/workspace-view/store";
import { AppWebSocket } from "./app-websocket";


let s: DaemonSandbox;
let base: string;
let endPool: () => void;
const WS = randomUUID();
const logs: string[] = [];
let toasts: MockInstance;
let reports: MockInstance;

const admin = (path: string, init: { method?: string; body?: object } = {}) =>
  fetch(base + path, {
    method: init.method ?? (init.body ? "POST" : "GET"),
    headers: { origin: APP_ORIGIN, authorization: `Bearer ${s.secret()}`, "content-type": "application/json" },
    body: init.body && JSON.stringify(init.body),
  });
const sent = async () => ((await (await admin("/internal/test/requests")).json()) as { messages: Record<string, unknown>[] }).messages.filter((m) => String(m.type).startsWith("session:"));
const answerNext = async (path: string, status: number, body: unknown) =>
  expect((await admin("/internal/test/next-answer", { body: { path, status, body: typeof body === "string" ? body : JSON.stringify(body) } })).status).toBe(204);

beforeAll(async () => {
  // `make build` puts it there; a bare checkout builds it here.
  if (!existsSync(daemonBinary)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  setLogAdapter((level, namespace, _time, values) => void logs.push(`${level} ${namespace} ${values.map(String).join(" ")}`));
  s = new DaemonSandbox();
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const r = await s.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
  const seeded = await admin("/internal/test/workspaces", { body: { name: "Slice", workspaceId: WS, projects: [], credentials: { userId: "app-1", claudeToken: null, sshKeys: {}, projects: [] } } });
  expect(seeded.status, await seeded.text()).toBe(200);
  vi.stubGlobal("WebSocket", AppWebSocket);
  useDevicesStore.setState({ localDeviceId: "local", devices: [], entries: {} });
  useDaemonStore.setState({ status: { installed: true, running: true, port, installedVersion: "0.8.52" }, fetchUpdateStatus: async () => {} } as never);
  endPool = useDaemonPoolStore.getState().subscribe();
  const until = Date.now() + 10_000;
  while (!useDaemonPoolStore.getState()._pool!.isConnected("local") && Date.now() < until) await new Promise((ok) => setTimeout(ok, 20));
}, 60_000);
beforeEach(async () => {
  logs.length = 0;
  toasts = vi.spyOn(toast, "error").mockImplementation(() => "");
  reports = vi.spyOn(crashReporter, "captureMessage").mockImplementation(() => {});
  // The identity user id differs from the AppUser id: only the latter is the session's user.
  useAuthStore.setState({ appUser: { id: "app-1" } as AppUser, user: { uid: "firebase-1" } as never });
  await admin("/internal/test/requests", { method: "DELETE" });
});
afterEach(() => vi.restoreAllMocks());
afterAll(async () => {
  endPool?.();
  vi.unstubAllGlobals();
  await s?.dispose();
});

const frame = (type: string, sessionId: string, extra: object = {}) => ({ type, sessionId, workspaceId: WS, ...extra }) as never;

describe("starting and ending sessions", () => {
  it("sends the exact create for each kind, lists a session only once the daemon answers, and kills it", async () => {
    const store = createWorkspaceViewStore(WS, "local");
    const off = useDaemonPoolStore.getState()._pool!.onMessage((m) => {
      if (m.type === "session:created") store.getState().onSessionCreated(m);
    });
    store.getState().createTerminal();
    expect(store.getState().sessions).toEqual([]);
    await expect.poll(() => store.getState().sessions.length, { timeout: 10_000 }).toBe(1);
    const [terminal] = store.getState().sessions;
    expect(terminal).toMatchObject({ kind: "terminal", label: "Terminal", busy: false });
    useAuthStore.setState({ appUser: null });
    store.getState().createClaude();
    await expect.poll(async () => (await sent()).filter((m) => m.type === "session:create")).toEqual([
      { type: "session:create", workspaceId: WS, kind: "terminal", userId: "app-1" },
      { type: "session:create", workspaceId: WS, kind: "claude", userId: "" },
    ]);
    // A second "session:created" for a listed id adds nothing.
    store.getState().onSessionCreated(frame("session:created", terminal.id, { kind: "terminal" }));
    expect(store.getState().sessions.filter((e) => e.id === terminal.id)).toHaveLength(1);

    store.getState().removeSession(terminal.id);
    expect(store.getState().sessions.some((e) => e.id === terminal.id)).toBe(false);
    await expect.poll(sent).toContainEqual({ type: "session:kill", sessionId: terminal.id });
    off();
  });

  it("moves entries and the completed set on started, idle, busy and ended", () => {
    const store = createWorkspaceViewStore(WS, "local");
    const st = () => store.getState();
    st().onSessionStarted(frame("session:started", "c1", { kind: "claude" }));
    st().onSessionStarted(frame("session:started", "t1", { kind: "other" }));
    expect(st().sessions).toEqual([
      { id: "c1", kind: "claude", label: "Claude", busy: true },
      { id: "t1", kind: "terminal", label: "Terminal", busy: false },
    ]);
    st().onSessionIdle(frame("session:idle", "c1"));
    expect(st().sessions[0].busy).toBe(false);
    expect([...st().completedSessions]).toEqual(["c1"]);
    st().onSessionBusy(frame("session:busy", "c1"));
    expect(st().sessions[0].busy).toBe(true);
    expect(st().completedSessions.size).toBe(0);
    st().onSessionIdle(frame("session:idle", "t1"));
    st().clearCompleted("t1");
    expect(st().completedSessions.size).toBe(0);
    st().onSessionIdle(frame("session:idle", "c1"));
    st().onSessionEnded(frame("session:ended", "c1", { kind: "claude", durationSecs: 3 }));
    expect(st().sessions.map((e) => e.id)).toEqual(["t1"]);
    expect(st().completedSessions.has("c1")).toBe(false);
    // Messages without a session id change nothing.
    st().onSessionStarted({ type: "session:started", workspaceId: WS, kind: "terminal" } as never);
    expect(st().sessions).toHaveLength(1);
  });

  it("reports each creation failure with its own toast and crash report", async () => {
    const withoutHandle = createWorkspaceViewStore(WS, "far-device");
    withoutHandle.getState().createClaude();
    const localStore = createWorkspaceViewStore(WS, "local");
    localStore.getState().onSessionCreateFailed({ type: "session:create:failed", workspaceId: WS, error: "" } as never);
    localStore.getState().onSessionCreateFailed({ type: "session:create:failed", workspaceId: WS, error: "unknown workspace" } as never);
    const pool = useDaemonPoolStore.getState()._pool;
    useDaemonPoolStore.setState({ _pool: null });
    try {
      localStore.getState().createTerminal();
    } finally {
      useDaemonPoolStore.setState({ _pool: pool });
    }
    expect(reports.mock.calls.map((c) => c[0])).toEqual([
      'createClaude: no pool handle for device "far-device"',
      "session:create:failed: unknown error",
      "session:create:failed: unknown workspace",
      "createTerminal: daemon pool not initialized",
    ]);
    expect(toasts.mock.calls.map((c) => c[0])).toEqual([
      "Cannot create session — device not connected",
      "Failed to create session: unknown error",
      "Failed to create session: unknown workspace",
      "Cannot create session — daemon not connected",
    ]);
    expect((await sent()).filter((m) => m.type === "session:create")).toEqual([]);
  });

  it("a store without a device id creates and removes on the local device", async () => {
    const store = createWorkspaceViewStore(WS);
    store.getState().onSessionStarted(frame("session:started", "s-local", { kind: "terminal" }));
    store.getState().removeSession("s-local");
    store.getState().createTerminal();
    await expect.poll(sent).toEqual(
      expect.arrayContaining([
        { type: "session:kill", sessionId: "s-local" },
        { type: "session:create", workspaceId: WS, kind: "terminal", userId: "app-1" },
      ]),
    );
  });
});

describe("loadSessions", () => {
  it.each([
    ["missing busy is busy; another kind is a terminal", { [WS]: [{ sessionId: "a", kind: "claude" }, { sessionId: "b", kind: "shell", busy: false }], other: [{ sessionId: "x", kind: "claude" }] }, [
      { id: "a", kind: "claude", label: "Claude", busy: true },
      { id: "b", kind: "terminal", label: "Terminal", busy: false },
    ]],
    ["nothing under this workspace is empty", { other: [{ sessionId: "x", kind: "claude" }] }, []],
    ["items without a string id are skipped", { [WS]: [{ kind: "claude" }, { sessionId: 4 }, { sessionId: "c", kind: "terminal", busy: true }] }, [{ id: "c", kind: "terminal", label: "Terminal", busy: true }]],
  ])("%s", async (_, reply, expected) => {
    const store = createWorkspaceViewStore(WS, "local");
    store.getState().onSessionStarted(frame("session:started", "stale", { kind: "terminal" }));
    await answerNext("/sessions/active", 200, reply);
    await store.getState().loadSessions();
    expect(store.getState().sessions).toEqual(expected);
  });

  it.each([
    ["a failed request", 500, "boom"],
    ["a reply of the wrong shape", 200, [1, 2]],
    ["a list that is not a list", 200, { [WS]: "nope" }],
  ])("%s is logged and keeps the list", async (_, status, body) => {
    const store = createWorkspaceViewStore(WS, "local");
    store.getState().onSessionStarted(frame("session:started", "kept", { kind: "terminal" }));
    await answerNext("/sessions/active", status, body);
    await store.getState().loadSessions();
    expect(store.getState().sessions.map((e) => e.id)).toEqual(["kept"]);
    expect(logs.some((l) => l.startsWith("error sessions load failed:"))).toBe(true);
  });

  it("keeps what the socket said while the list was on its way: a new session, an ended one, a busy change", async () => {
    const store = createWorkspaceViewStore(WS, "local");
    await answerNext("/sessions/active", 200, { [WS]: [{ sessionId: "old", kind: "terminal", busy: true }, { sessionId: "gone", kind: "claude" }] });
    const loading = store.getState().loadSessions();
    store.getState().onSessionCreated(frame("session:created", "new", { kind: "claude" }));
    store.getState().onSessionEnded(frame("session:ended", "gone"));
    store.getState().onSessionIdle(frame("session:idle", "old"));
    await loading;
    expect(store.getState().sessions).toEqual([
      { id: "old", kind: "terminal", label: "Terminal", busy: false },
      { id: "new", kind: "claude", label: "Claude", busy: true },
    ]);
    // The next list is the daemon's own again.
    await answerNext("/sessions/active", 200, { [WS]: [{ sessionId: "old", kind: "terminal", busy: true }] });
    await store.getState().loadSessions();
    expect(store.getState().sessions.map((e) => [e.id, e.busy])).toEqual([["old", true]]);
  });

  it("lists the daemon's real sessions", async () => {
    const store = createWorkspaceViewStore(WS, "local");
    await store.getState().loadSessions();
    expect(store.getState().sessions.every((e) => e.kind === "terminal" || e.kind === "claude")).toBe(true);
  });
});

describe("loadSessionBuffer", () => {
  const b64 = (t: string) => Buffer.from(t).toString("base64");
  it.each([
    ["chunks concatenated", { chunks: [b64("ab"), b64("\u00e9"), b64("c")] }, [0x61, 0x62, 0xc3, 0xa9, 0x63]],
    ["lines joined by a line feed, none at the end", { lines: ["a", "b"] }, [0x61, 0x0a, 0x62]],
    ["lines when the chunks are empty", { chunks: [], lines: ["z"] }, [0x7a]],
    ["both empty give nothing", { chunks: [], lines: [] }, []],
    ["a reply that is not an object gives nothing", [1], []],
    ["chunks that are not strings give nothing", { chunks: [1] }, []],
  ])("%s", async (_, reply, expected) => {
    const store = createWorkspaceViewStore(WS, "local");
    await answerNext("/sessions/s1/buffer", 200, reply);
    expect([...(await store.getState().loadSessionBuffer("s1"))]).toEqual(expected);
  });

  it("rejects for a session the daemon does not know", async () => {
    const store = createWorkspaceViewStore(WS, "local");
    await expect(store.getState().loadSessionBuffer("unknown-session")).rejects.toThrow();
  });
});
