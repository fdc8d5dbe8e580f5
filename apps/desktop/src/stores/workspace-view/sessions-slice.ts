// The sessions slice: sessions, completed sessions, credentials notices, tunnels and the Claude
// re-authentication state. Sessions are started, killed and reported over the socket of the
// workspace's device (the local device when the store names none); the list and the scroll-back
// come from its daemon's HTTP routes.
import { toast } from "@quillbeck/ui";
import { crashReporter } from "../../lib/crash-reporting";
import { getActiveSessions, getSessionBuffer } from "../../lib/daemon-sessions";
import { getTunnels, tunnelFrom, type Tunnel } from "../../lib/daemon-tunnels";
import type { DaemonWsMessage } from "../../lib/daemon-socket";
import { createLogger } from "../../lib/logger";
import { useAuthStore } from "../auth";
import { useClaudeSetupStore } from "../claude-setup";
import { useDaemonPoolStore } from "../daemon-pool";
import { useDevicesStore } from "../devices";
import type { WorkspaceViewSlice, WorkspaceViewState } from "./types";

const log = createLogger("sessions");

type Of<T extends DaemonWsMessage["type"]> = Extract<DaemonWsMessage, { type: T }>;

export interface WorkspaceSessionEntry {
  id: string;
  kind: "claude" | "terminal";
  label: "Claude" | "Terminal";
  busy: boolean;
}

export interface SessionsSlice {
  sessions: WorkspaceSessionEntry[];
  completedSessions: Set<string>;
  staleCredentials: { workspaceId: string; userId: string; reason: "git_auth_failed" | "claude_token_expired"; repoKey?: string } | null;
  tunnels: Tunnel[];
  reauthState: { open: boolean; reason: "expired" | "limited" | "unavailable"; isOwnerToken: boolean; failedUserId: string | null } | null;
  failedSessionIds: Set<string>;

  loadSessions(): Promise<void>;
  createTerminal(): void;
  createClaude(): void;
  removeSession(sessionId: string): void;
  clearCompleted(sessionId: string): void;
  /** The session's scroll-back bytes (empty: nothing to replay); rejects when the request fails. */
  loadSessionBuffer(sessionId: string): Promise<Uint8Array>;
  clearStaleCredentials(): void;
  loadTunnels(): Promise<void>;
  dismissReauth(): void;
  restartFailedSessions(): Promise<void>;
  onSessionCreated(message: Of<"session:created">): void;
  onSessionStarted(message: Of<"session:started">): void;
  onSessionEnded(message: Of<"session:ended">): void;
  onSessionIdle(message: Of<"session:idle">): void;
  onSessionBusy(message: Of<"session:busy">): void;
  onSessionCreateFailed(message: Of<"session:create:failed">): void;
  onClaudeSubFailure(message: Of<"claude.sub.failure">): void;
  onTunnelCreated(message: Of<"tunnel:created">): void;
  onTunnelDestroyed(message: Of<"tunnel:destroyed">): void;
  onStaleCredentials(message: Of<"workspace:credentials:stale">): void;
}

function entry(id: string, kind: string, busy: boolean): WorkspaceSessionEntry {
  return kind === "claude" ? { id, kind: "claude", label: "Claude", busy } : { id, kind: "terminal", label: "Terminal", busy };
}

/** The device the workspace's sessions run on: the store's, else this machine's, else "". */
export function sessionTargetDevice(state: Pick<WorkspaceViewState, "deviceId">): string {
  return state.deviceId ?? useDevicesStore.getState().localDeviceId ?? "";
}

function reportError(message: string): void {
  log.error(message);
  crashReporter.captureMessage(message);
}

const hasSessionId = (m: { sessionId?: unknown }): m is { sessionId: string } => typeof m.sessionId === "string";

/** What the socket said about sessions while one list request was on its way. */
interface LoadJournal {
  added: WorkspaceSessionEntry[];
  ended: Set<string>;
  busy: Map<string, boolean>;
}

/** The daemon's list, updated by the socket's news since it was asked for: the list is older. */
function settleList(list: WorkspaceSessionEntry[], journal: LoadJournal): WorkspaceSessionEntry[] {
  const out = list.filter((s) => !journal.ended.has(s.id)).map((s) => (journal.busy.has(s.id) ? { ...s, busy: journal.busy.get(s.id)! } : s));
  for (const added of journal.added) if (!journal.ended.has(added.id) && !out.some((s) => s.id === added.id)) out.push(added);
  return out;
}

export const createSessionsSlice: WorkspaceViewSlice<SessionsSlice> = (set, get) => {
  // One journal per list request in flight.
  const journals = new Set<LoadJournal>();
  const noteEnded = (id: string) => journals.forEach((j) => j.ended.add(id));
  const noteBusy = (id: string, busy: boolean) => journals.forEach((j) => j.busy.set(id, busy));

  function start(action: "createTerminal" | "createClaude", kind: "terminal" | "claude"): void {
    const target = sessionTargetDevice(get());
    const pool = useDaemonPoolStore.getState()._pool;
    if (!pool) {
      reportError(`${action}: daemon pool not initialized`);
      toast.error("Cannot create session — daemon not connected");
      return;
    }
    const handle = pool.getHandle(target);
    if (!handle) {
      reportError(`${action}: no pool handle for device ${JSON.stringify(target)}`);
      toast.error("Cannot create session — device not connected");
      return;
    }
    handle.send({ type: "session:create", workspaceId: get().workspaceId, kind, userId: useAuthStore.getState().appUser?.id ?? "" });
  }

  function append(message: { sessionId?: unknown; kind?: unknown }): void {
    const kind = message.kind === "claude" ? "claude" : "terminal";
    if (!hasSessionId(message)) return;
    const id = message.sessionId;
    if (get().sessions.some((s) => s.id === id)) return;
    const added = entry(id, kind, kind === "claude");
    journals.forEach((j) => j.added.push(added));
    set({ sessions: [...get().sessions, added] });
  }

  function withoutCompleted(id: string): Set<string> {
    const completed = new Set(get().completedSessions);
    completed.delete(id);
    return completed;
  }

  return {
    sessions: [],
    completedSessions: new Set(),
    staleCredentials: null,
    tunnels: [],
    reauthState: null,
    failedSessionIds: new Set(),

    loadSessions: async () => {
      const journal: LoadJournal = { added: [], ended: new Set(), busy: new Map() };
      journals.add(journal);
      try {
        const list = await getActiveSessions(get().workspaceId, get().deviceId);
        set({ sessions: settleList(list.map((item) => entry(item.sessionId, item.kind, item.busy ?? true)), journal) });
      } catch (e) {
        log.error("load failed:", e instanceof Error ? e.message : String(e));
      } finally {
        journals.delete(journal);
      }
    },
    createTerminal: () => start("createTerminal", "terminal"),
    createClaude: () => start("createClaude", "claude"),
    removeSession(sessionId) {
      noteEnded(sessionId);
      set({ sessions: get().sessions.filter((s) => s.id !== sessionId), completedSessions: withoutCompleted(sessionId) });
      // A store without a device id addresses the local device, as creation does.
      const target = sessionTargetDevice(get());
      useDaemonPoolStore.getState()._pool?.getHandle(target)?.send({ type: "session:kill", sessionId });
    },
    clearCompleted(sessionId) {
      if (!get().completedSessions.has(sessionId)) return;
      set({ completedSessions: withoutCompleted(sessionId) });
    },
    loadSessionBuffer: (sessionId) => getSessionBuffer(sessionId, get().deviceId),
    clearStaleCredentials() {
      set({ staleCredentials: null });
    },
    loadTunnels: async () => {
      // The device lists the tunnels of all its workspaces; only this one's belong here.
      const workspaceId = get().workspaceId;
      try {
        const all = await getTunnels(get().deviceId);
        set({ tunnels: all.filter((t) => t.workspaceId === workspaceId) });
      } catch (e) {
        log.warn("tunnel list failed:", e instanceof Error ? e.message : String(e));
        set({ tunnels: [] });
      }
    },
    dismissReauth() {
      const state = get().reauthState;
      if (state?.open) set({ reauthState: { ...state, open: false } });
    },
    restartFailedSessions: async () => {
      const failed = [...get().failedSessionIds];
      if (failed.length === 0) return;
      const handle = useDaemonPoolStore.getState()._pool?.getHandle(sessionTargetDevice(get()));
      if (handle) {
        const { workspaceId } = get();
        const userId = useAuthStore.getState().appUser?.id ?? "";
        for (const sessionId of failed) {
          handle.send({ type: "session:kill", sessionId });
          handle.send({ type: "session:create", workspaceId, kind: "claude", userId });
        }
      } else {
        log.warn(`restartFailedSessions: no pool handle for device ${JSON.stringify(sessionTargetDevice(get()))}; the failed sessions are dropped`);
      }
      set({ failedSessionIds: new Set(), reauthState: null });
      useClaudeSetupStore.getState().reset();
    },
    onSessionCreated: append,
    onSessionStarted: append,
    onSessionEnded(message) {
      if (!hasSessionId(message)) return;
      noteEnded(message.sessionId);
      set({ sessions: get().sessions.filter((s) => s.id !== message.sessionId), completedSessions: withoutCompleted(message.sessionId) });
    },
    onSessionIdle(message) {
      if (!hasSessionId(message)) return;
      const id = message.sessionId;
      noteBusy(id, false);
      set({
        sessions: get().sessions.map((s) => (s.id === id ? { ...s, busy: false } : s)),
        completedSessions: new Set(get().completedSessions).add(id),
      });
    },
    onSessionBusy(message) {
      if (!hasSessionId(message)) return;
      const id = message.sessionId;
      noteBusy(id, true);
      set({ sessions: get().sessions.map((s) => (s.id === id ? { ...s, busy: true } : s)), completedSessions: withoutCompleted(id) });
    },
    onSessionCreateFailed(message) {
      const error = typeof message.error === "string" && message.error !== "" ? message.error : "unknown error";
      reportError(`session:create:failed: ${error}`);
      toast.error(`Failed to create session: ${error}`);
    },
    onClaudeSubFailure(message) {
      const { reason } = message;
      if (reason === "expired") {
        const m = message as { workspaceSessionId?: unknown; sessionId?: unknown; available?: unknown; failedUserId?: unknown };
        const id = typeof m.workspaceSessionId === "string" && m.workspaceSessionId !== "" ? m.workspaceSessionId : typeof m.sessionId === "string" && m.sessionId !== "" ? m.sessionId : null;
        // An `available` that is not a list counts as missing.
        const candidates = Array.isArray(m.available) ? m.available.length : 0;
        set({
          failedSessionIds: id === null ? get().failedSessionIds : new Set(get().failedSessionIds).add(id),
          reauthState: { open: true, reason, isOwnerToken: candidates === 0, failedUserId: typeof m.failedUserId === "string" ? m.failedUserId : null },
        });
      } else if (reason === "limited" || reason === "unavailable") {
        set({ reauthState: { open: true, reason, isOwnerToken: false, failedUserId: null } });
      }
    },
    onTunnelCreated(message) {
      const tunnel = tunnelFrom(message);
      if (!tunnel) return;
      const rest = get().tunnels.filter((t) => !(t.workspaceId === tunnel.workspaceId && t.port === tunnel.port));
      set({ tunnels: [...rest, tunnel] });
    },
    onTunnelDestroyed(message) {
      const m = message as { worktreeId?: unknown; workspaceId?: unknown; port?: unknown };
      const workspaceId = typeof m.workspaceId === "string" ? m.workspaceId : m.worktreeId;
      const tunnels = get().tunnels.filter((t) => !(t.workspaceId === workspaceId && t.port === m.port));
      if (tunnels.length !== get().tunnels.length) set({ tunnels });
    },
    onStaleCredentials(message) {
      const { workspaceId, userId, reason, repoKey } = message;
      set({ staleCredentials: { workspaceId, userId, reason, ...(typeof repoKey === "string" && repoKey !== "" ? { repoKey } : {}) } });
    },
  };
};
