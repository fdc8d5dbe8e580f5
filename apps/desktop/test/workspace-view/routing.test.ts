// Routing through a pool double that delivers (message, device id) pairs: which messages change
// the store, and that every routed type reaches its handler.
import { describe, expect, it, vi } from "vitest";
import { setLogAdapter } from "../../src/lib/logger";
import { routeWorkspaceMessage, ROUTED_TYPES } from "../../src/stores/workspace-view/routing";
import { createWorkspaceViewStore } from "../../src/stores/workspace-view/store";
import type { WorkspaceViewState } from "../../src/stores/workspace-view/types";

setLogAdapter(() => {});

/** A pool double: its listeners get whatever the test delivers. */
function poolDouble() {
  const listeners = new Set<(m: unknown, d: string) => void>();
  return {
    onMessage(l: (m: unknown, d: string) => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    deliver: (m: unknown, d: string) => listeners.forEach((l) => l(m, d)),
  };
}

function wired(deviceId: string | undefined, localDeviceId: string | null = "local") {
  const store = createWorkspaceViewStore("w1", deviceId, "setting_up");
  const pool = poolDouble();
  pool.onMessage((m, d) => routeWorkspaceMessage(store.getState(), m, d, store.getState().deviceId ?? localDeviceId));
  return { store, pool };
}

const progress = { type: "workspace:setup:progress", phase: "cloning", status: "active" };

describe("routing", () => {
  it.each<[string, unknown, string, boolean]>([
    ["its own workspace", { ...progress, workspaceId: "w1" }, "dev", true],
    ["another workspaceId", { ...progress, workspaceId: "w2" }, "dev", false],
    ["a null workspaceId", { ...progress, workspaceId: null }, "dev", false],
    ["its own worktreeId", { ...progress, worktreeId: "w1" }, "dev", true],
    ["another worktreeId", { ...progress, worktreeId: "w2" }, "dev", false],
    ["its workspaceId with another worktreeId", { ...progress, workspaceId: "w1", worktreeId: "w2" }, "dev", false],
    ["neither member", progress, "dev", true],
    ["another device", { ...progress, workspaceId: "w1" }, "teammate", false],
    ["null", null, "dev", false],
    ["a number", 42, "dev", false],
    ["an array", [progress], "dev", false],
    ["no string type", { ...progress, type: 7 }, "dev", false],
    ["terminal output", { type: "session:output", workspaceId: "w1", sessionId: "s", data: "" }, "dev", false],
  ])("%s", (_name, message, from, changes) => {
    const { store, pool } = wired("dev");
    const before = store.getState();
    expect(() => pool.deliver(message, from)).not.toThrow();
    expect(store.getState() !== before).toBe(changes);
  });

  it("takes the local device as the store's own when the store names none", () => {
    const { store, pool } = wired(undefined, "local");
    pool.deliver({ ...progress, workspaceId: "w1" }, "teammate");
    expect(store.getState().setupProgress).toBeNull();
    pool.deliver({ ...progress, workspaceId: "w1" }, "local");
    expect(store.getState().setupProgress).not.toBeNull();
    const orphan = wired(undefined, null);
    orphan.pool.deliver({ ...progress, workspaceId: "w1" }, "local");
    expect(orphan.store.getState().setupProgress).toBeNull();
  });

  const handlers: [string, keyof WorkspaceViewState, Record<string, unknown>][] = [
    ["session:created", "onSessionCreated", { workspaceId: "w1", sessionId: "s", kind: "claude" }],
    ["session:started", "onSessionStarted", { workspaceId: "w1", sessionId: "s", kind: "claude" }],
    ["session:ended", "onSessionEnded", { workspaceId: "w1", sessionId: "s", kind: "claude", durationSecs: 1 }],
    ["session:idle", "onSessionIdle", { workspaceId: "w1", sessionId: "s" }],
    ["session:busy", "onSessionBusy", { workspaceId: "w1", sessionId: "s" }],
    ["session:create:failed", "onSessionCreateFailed", { workspaceId: "w1", error: "e" }],
    ["claude.sub.failure", "onClaudeSubFailure", { workspaceSessionId: "s", reason: "expired", available: [] }],
    ["git:status:changed", "updateChanges", { workspaceId: "w1", changes: { api: [] } }],
    ["tunnel:created", "onTunnelCreated", { worktreeId: "w1", port: 3000, url: "https://x", subdomain: "x" }],
    ["tunnel:destroyed", "onTunnelDestroyed", { worktreeId: "w1", port: 3000 }],
    ["workspace:credentials:stale", "onStaleCredentials", { workspaceId: "w1", userId: "u", reason: "git_auth_failed" }],
    ["workspace:setup:progress", "onSetupProgress", { workspaceId: "w1", phase: "cloning", status: "active" }],
    ["workspace:setup:ready", "onSetupReady", { workspaceId: "w1" }],
    ["workspace:setup:failed", "onSetupFailed", { workspaceId: "w1", error: "e" }],
  ];

  it("dispatches every routed type to its handler, and only those", () => {
    expect(handlers.map(([type]) => type).sort()).toEqual([...ROUTED_TYPES].sort());
    const { store, pool } = wired("dev");
    const spies = Object.fromEntries(handlers.map(([, name]) => [name, vi.fn()]));
    store.setState(spies);
    for (const [type, name, fields] of handlers) {
      const message = { type, ...fields };
      pool.deliver(message, "dev");
      const expected = name === "updateChanges" ? fields.changes : message;
      expect(spies[name], type).toHaveBeenCalledExactlyOnceWith(expected);
    }
  });

  it("keeps going when a handler throws", () => {
    const { store, pool } = wired("dev");
    store.setState({ onSessionIdle: () => { throw new Error("boom"); } });
    expect(() => pool.deliver({ type: "session:idle", workspaceId: "w1", sessionId: "s" }, "dev")).not.toThrow();
  });
});
