// The sessions slice's Claude re-authentication, credentials notices and tunnels: the message
// handlers as tables, and the restart of failed sessions and the tunnel list against the daemon
// stand-in on loopback with the real connection pool (the stand-in records what it receives).
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { APP_ORIGIN, DaemonSandbox, daemonBinary, freePort, repoRoot } from "@quillbeck/standin-daemon";
import type { AppUser } from "../../src/lib/api";
import { setLogAdapter } from "../../src/lib/logger";
import { useAuthStore } from "../../src/stores/auth";
import { useClaudeSetupStore } from "../../src/stores/claude-setup";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDaemonPoolStore } from "../../src/stores/daemon-pool";
import { useDevicesStore } from "../../src/stores/devices";
import { createWorkspaceViewStore } from "../../src/stores/workspace-view/store";
import { AppWebSocket } from "./app-websocket";

const WS = randomUUID();
const OTHER = randomUUID();
let s: DaemonSandbox;
let base: string;
let endPool: () => void;
const realFetch = globalThis.fetch;
/** The application's HTTP calls, sent from the application's origin as in the webview. */
const appFetch: typeof fetch = (input, init) => {
  const headers = new Headers(init?.headers);
  headers.set("origin", APP_ORIGIN);
  return realFetch(input, { ...init, headers });
};

const admin = async (path: string, init: { method?: string; body?: object } = {}) => {
  const res = await realFetch(base + path, {
    method: init.method ?? (init.body ? "POST" : "GET"),
    headers: { origin: APP_ORIGIN, authorization: `Bearer ${s.secret()}`, "content-type": "application/json" },
    body: init.body && JSON.stringify(init.body),
  });
  expect(res.status, `${path}: ${res.status}`).toBeLessThan(300);
  return res;
};
const sessionFrames = async () =>
  ((await (await admin("/internal/test/requests")).json()) as { messages: Record<string, unknown>[] }).messages.filter((m) => String(m.type).startsWith("session:"));

beforeAll(async () => {
  if (!existsSync(daemonBinary)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  setLogAdapter((level, ns, _t, values) => { if (process.env.DEBUG_LOGS) console.log(level, ns, ...values); });
  s = new DaemonSandbox();
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const r = await s.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
  await admin("/internal/test/workspaces", { body: { name: "Reauth", workspaceId: WS, projects: [], credentials: { userId: "app-1", claudeToken: null, sshKeys: {}, projects: [] } } });
  vi.stubGlobal("WebSocket", AppWebSocket);
  vi.stubGlobal("fetch", appFetch);
  useDevicesStore.setState({ localDeviceId: "local", devices: [], entries: {} });
  useDaemonStore.setState({ status: { installed: true, running: true, port, installedVersion: "0.8.52" }, fetchUpdateStatus: async () => {} } as never);
  endPool = useDaemonPoolStore.getState().subscribe();
  await vi.waitFor(() => expect(useDaemonPoolStore.getState()._pool!.isConnected("local")).toBe(true), { timeout: 10_000, interval: 20 });
}, 60_000);
beforeEach(async () => {
  // The AppUser id differs from the identity-service id: only the former is a session's user.
  useAuthStore.setState({ appUser: { id: "app-1" } as AppUser, user: { uid: "firebase-1" } as never });
  await admin("/internal/test/requests", { method: "DELETE" });
});
afterAll(async () => {
  endPool?.();
  vi.unstubAllGlobals();
  await s?.dispose();
});

const failure = (fields: object) => ({ type: "claude.sub.failure", workspaceId: WS, workspaceSessionId: "c1", ...fields }) as never;

describe("claude.sub.failure", () => {
  const available = { missing: undefined, empty: [], "not a list": "x", "non-empty": [{ source: "team" }] } as const;
  const cases = (["expired", "limited", "unavailable"] as const).flatMap((reason) =>
    Object.entries(available).flatMap(([list, value]) =>
      [undefined, "firebase-2"].map((failedUserId) => ({ reason, list, value, failedUserId })),
    ),
  );
  it.each(cases)("$reason, available $list, failedUserId $failedUserId", ({ reason, value, failedUserId }) => {
    const store = createWorkspaceViewStore(WS, "local");
    store.getState().onClaudeSubFailure(failure({ reason, ...(value === undefined ? {} : { available: value }), ...(failedUserId ? { failedUserId } : {}) }));
    if (reason === "expired") {
      expect(store.getState().reauthState).toEqual({ open: true, reason, isOwnerToken: !Array.isArray(value) || value.length === 0, failedUserId: failedUserId ?? null });
      expect([...store.getState().failedSessionIds]).toEqual(["c1"]);
    } else {
      expect(store.getState().reauthState).toEqual({ open: true, reason, isOwnerToken: false, failedUserId: null });
      expect(store.getState().failedSessionIds.size).toBe(0);
    }
  });

  it("falls back to sessionId, records nothing without an id, keeps insertion order and ignores unknown reasons", () => {
    const store = createWorkspaceViewStore(WS, "local");
    const st = () => store.getState();
    st().onClaudeSubFailure(failure({ reason: "expired", workspaceSessionId: "", sessionId: "s9" }));
    st().onClaudeSubFailure(failure({ reason: "expired", workspaceSessionId: "" }));
    st().onClaudeSubFailure(failure({ reason: "expired", workspaceSessionId: "a1" }));
    st().onClaudeSubFailure(failure({ reason: "expired", workspaceSessionId: "s9" }));
    expect([...st().failedSessionIds]).toEqual(["s9", "a1"]);
    st().dismissReauth();
    expect(st().reauthState).toEqual({ open: false, reason: "expired", isOwnerToken: true, failedUserId: null });
    st().onClaudeSubFailure(failure({ reason: "throttled" }));
    expect(st().reauthState?.open).toBe(false);
    expect(st().failedSessionIds.size).toBe(2);
  });
});

describe("credentials notices", () => {
  it("keeps the notice's fields until it is cleared", () => {
    const store = createWorkspaceViewStore(WS, "local");
    store.getState().onStaleCredentials({ type: "workspace:credentials:stale", workspaceId: WS, userId: "app-1", reason: "git_auth_failed", repoKey: "github:acme/api" } as never);
    expect(store.getState().staleCredentials).toEqual({ workspaceId: WS, userId: "app-1", reason: "git_auth_failed", repoKey: "github:acme/api" });
    store.getState().onStaleCredentials({ type: "workspace:credentials:stale", workspaceId: WS, userId: "app-1", reason: "claude_token_expired" } as never);
    expect(store.getState().staleCredentials).toEqual({ workspaceId: WS, userId: "app-1", reason: "claude_token_expired" });
    store.getState().clearStaleCredentials();
    expect(store.getState().staleCredentials).toBeNull();
  });
});

describe("restartFailedSessions", () => {
  it("kills and re-creates each failed session in order, then clears the state and the set-up store", async () => {
    const store = createWorkspaceViewStore(WS, "local");
    store.getState().onClaudeSubFailure(failure({ reason: "expired", workspaceSessionId: "a" }));
    store.getState().onClaudeSubFailure(failure({ reason: "expired", workspaceSessionId: "b" }));
    useClaudeSetupStore.setState({ authStatus: "authenticated" });
    await store.getState().restartFailedSessions();
    const create = { type: "session:create", workspaceId: WS, kind: "claude", userId: "app-1" };
    await vi.waitFor(async () => expect(await sessionFrames()).toHaveLength(4), { timeout: 10_000 });
    expect((await sessionFrames()).map(({ type, sessionId, workspaceId, kind, userId }) => ({ type, sessionId, workspaceId, kind, userId }))).toEqual(
      [{ type: "session:kill", sessionId: "a" }, create, { type: "session:kill", sessionId: "b" }, create].map((m) => ({ sessionId: undefined, workspaceId: undefined, kind: undefined, userId: undefined, ...m })),
    );
    expect(store.getState().failedSessionIds.size).toBe(0);
    expect(store.getState().reauthState).toBeNull();
    expect(useClaudeSetupStore.getState().authStatus).toBe("idle");
  });

  it("does nothing at all without failed sessions", async () => {
    const store = createWorkspaceViewStore(WS, "local");
    store.getState().onClaudeSubFailure(failure({ reason: "limited" }));
    useClaudeSetupStore.setState({ authStatus: "authenticated" });
    await store.getState().restartFailedSessions();
    expect(store.getState().reauthState?.open).toBe(true);
    expect(useClaudeSetupStore.getState().authStatus).toBe("authenticated");
    // A frame sent afterwards arrives first: nothing was sent before it.
    useDaemonPoolStore.getState()._pool!.getHandle("local")!.send({ type: "session:kill", sessionId: "marker" });
    await vi.waitFor(async () => expect(await sessionFrames()).toEqual([{ type: "session:kill", sessionId: "marker" }]), { timeout: 10_000 });
  });

  it("without a handle sends nothing and still clears the state", async () => {
    const store = createWorkspaceViewStore(WS, "far-device");
    store.getState().onClaudeSubFailure(failure({ reason: "expired" }));
    useClaudeSetupStore.setState({ authStatus: "authenticated" });
    await store.getState().restartFailedSessions();
    expect(store.getState().failedSessionIds.size).toBe(0);
    expect(store.getState().reauthState).toBeNull();
    expect(useClaudeSetupStore.getState().authStatus).toBe("idle");
    useDaemonPoolStore.getState()._pool!.getHandle("local")!.send({ type: "session:kill", sessionId: "marker" });
    await vi.waitFor(async () => expect(await sessionFrames()).toEqual([{ type: "session:kill", sessionId: "marker" }]), { timeout: 10_000 });
  });
});

describe("tunnels", () => {
  const tunnel = (workspaceId: string, port: number, extra: object = {}) => admin("/internal/test/tunnels", { body: { workspaceId, port, ...extra } });

  it("loads only this workspace's tunnels, replacing the list; a failure or a reply that is not a list empties it", async () => {
    await tunnel(WS, 3000, { url: "https://a.tunnel.test/", subdomain: "a" });
    await tunnel(OTHER, 4000);
    await tunnel(WS, 5173);
    const store = createWorkspaceViewStore(WS, "local");
    store.setState({ tunnels: [{ workspaceId: WS, port: 1, url: "http://old/", subdomain: "old" }] });
    await store.getState().loadTunnels();
    expect(store.getState().tunnels).toEqual([
      { workspaceId: WS, port: 3000, url: "https://a.tunnel.test/", subdomain: "a" },
      { workspaceId: WS, port: 5173, url: "http://127.0.0.1:5173/", subdomain: `5173-${WS.slice(0, 8)}` },
    ]);
    await admin("/internal/test/next-answer", { body: { path: "/tunnels", status: 500, body: "down" } });
    await store.getState().loadTunnels();
    expect(store.getState().tunnels).toEqual([]);
    await store.getState().loadTunnels();
    expect(store.getState().tunnels).toHaveLength(2);
    await admin("/internal/test/next-answer", { body: { path: "/tunnels", status: 200, body: JSON.stringify({ tunnels: [] }) } });
    await store.getState().loadTunnels();
    expect(store.getState().tunnels).toEqual([]);
    await admin("/internal/test/next-answer", { body: { path: "/tunnels", status: 200, body: JSON.stringify([{ workspaceId: WS, port: "80", url: "x" }, { worktreeId: WS, port: 81, url: "http://b/", subdomain: "b" }, { workspaceId: WS, port: 82 }]) } });
    await store.getState().loadTunnels();
    expect(store.getState().tunnels).toEqual([{ workspaceId: WS, port: 81, url: "http://b/", subdomain: "b" }]);
    await tunnel(WS, 3000, { destroy: true });
    await tunnel(WS, 5173, { destroy: true });
    await tunnel(OTHER, 4000, { destroy: true });
  });

  it("moves a re-created tunnel last, removes a destroyed one and skips frames without port or url", () => {
    const store = createWorkspaceViewStore(WS, "local");
    const st = () => store.getState();
    const created = (port: unknown, url: unknown = `http://h/${String(port)}`) => st().onTunnelCreated({ type: "tunnel:created", worktreeId: WS, port, url, subdomain: `s${String(port)}` } as never);
    created(3000);
    created(4000);
    created(3000, "https://new/");
    created("5000");
    created(6000, null);
    expect(st().tunnels).toEqual([
      { workspaceId: WS, port: 4000, url: "http://h/4000", subdomain: "s4000" },
      { workspaceId: WS, port: 3000, url: "https://new/", subdomain: "s3000" },
    ]);
    st().onTunnelDestroyed({ type: "tunnel:destroyed", worktreeId: WS, port: 4000 } as never);
    st().onTunnelDestroyed({ type: "tunnel:destroyed", worktreeId: WS, port: 9999 } as never);
    expect(st().tunnels.map((t) => t.port)).toEqual([3000]);
  });
});
