// The sessions slice: sessions, completed sessions, credentials notices, tunnels and the Claude
// re-authentication state. Its fields start empty; the loads and message handlers below are the
// points the sessions and terminal work fills in, and do nothing until then.
import type { DaemonWsMessage } from "../../lib/daemon-socket";
import type { WorkspaceViewSlice } from "./types";

type Of<T extends DaemonWsMessage["type"]> = Extract<DaemonWsMessage, { type: T }>;

export interface SessionsSlice {
  sessions: { id: string; kind: "claude" | "terminal"; label: string; busy: boolean }[];
  completedSessions: Set<string>;
  staleCredentials: { workspaceId: string; userId: string; reason: "git_auth_failed" | "claude_token_expired"; repoKey?: string } | null;
  tunnels: { port: number; url: string; subdomain: string }[];
  reauthState: { open: boolean; reason: "expired" | "limited" | "unavailable"; isOwnerToken: boolean; failedUserId: string | null } | null;
  failedSessionIds: Set<string>;

  loadSessions(): Promise<void>;
  loadTunnels(): Promise<void>;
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

export const createSessionsSlice: WorkspaceViewSlice<SessionsSlice> = () => ({
  sessions: [],
  completedSessions: new Set(),
  staleCredentials: null,
  tunnels: [],
  reauthState: null,
  failedSessionIds: new Set(),

  loadSessions: async () => {},
  loadTunnels: async () => {},
  restartFailedSessions: async () => {},
  onSessionCreated() {},
  onSessionStarted() {},
  onSessionEnded() {},
  onSessionIdle() {},
  onSessionBusy() {},
  onSessionCreateFailed() {},
  onClaudeSubFailure() {},
  onTunnelCreated() {},
  onTunnelDestroyed() {},
  onStaleCredentials() {},
});
