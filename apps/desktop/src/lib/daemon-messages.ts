// The messages of a daemon's WebSocket: what a daemon sends to the desktop, and what the desktop
// sends on it. Types only: frames are parsed once and handed on without run-time validation.
import type { ConnectedDevice, GitChange } from "@quillbeck/protocol";
import type { DaemonUpdateStatus } from "./daemon-local";

type SessionRef = { sessionId: string; workspaceId: string };

/** Every message type a daemon sends, with its fields as the application reads them. */
export type DaemonWsMessage =
  | ({ type: "session:started"; kind: string } & SessionRef)
  | ({ type: "session:ended"; kind: string; durationSecs: number } & SessionRef)
  | ({ type: "session:output"; /** Base64 of the terminal bytes. */ data: string } & SessionRef)
  | ({ type: "session:busy" } & SessionRef)
  | ({ type: "session:idle" } & SessionRef)
  | { type: "connection:opened"; clientId: string; count: number; max: number }
  | { type: "connection:closed"; clientId: string; count: number; max: number }
  | { type: "git:status:changed"; workspaceId: string; changes: Record<string, GitChange[]> }
  | { type: "tunnel:created"; worktreeId: string; port: number; url: string; subdomain: string }
  | { type: "tunnel:destroyed"; worktreeId: string; port: number }
  | {
      type: "claude.sub.failure";
      workspaceId?: string;
      workspaceSessionId: string;
      reason: "expired" | "limited" | "unavailable";
      available: { source: string }[];
      failedUserId?: string;
    }
  | {
      type: "workspace:credentials:stale";
      workspaceId: string;
      userId: string;
      reason: "git_auth_failed" | "claude_token_expired";
      repoKey?: string;
    }
  | { type: "session:created"; workspaceId: string; sessionId: string; kind: string }
  | { type: "session:create:failed"; workspaceId: string; error: string }
  | ({ type: "daemon:update-status" } & DaemonUpdateStatus)
  | { type: "daemon:restarting"; newVersion: string }
  | { type: "session:recovered"; sessionId: string }
  | { type: "session:throttled"; sessionId: string; reason: string }
  | { type: "session:resumed"; sessionId: string }
  | { type: "session:credentials-revoked"; sessionId: string }
  | {
      type: "workspace:setup:progress";
      workspaceId: string;
      phase: "cloning" | "downloading_assets" | "booting_vm" | "starting_services";
      project?: string;
      step?: string;
      status: "active" | "done" | "failed" | "running";
      asset?: string;
      downloadedBytes?: number;
      totalBytes?: number;
      clonePercent?: number;
      detail?: string;
    }
  | { type: "workspace:setup:ready"; workspaceId: string }
  | { type: "workspace:setup:failed"; workspaceId: string; error: string; phase?: string }
  | { type: "devices:list"; devices: ConnectedDevice[] }
  | { type: "devices:updated"; devices: ConnectedDevice[] }
  | { type: "devices:connect"; workspaceId: string }
  | { type: "devices:disconnect"; workspaceId: string };

export type DaemonWsMessageType = DaemonWsMessage["type"];

/** What the desktop sends on a daemon socket. */
export type DaemonClientMessage =
  | { type: "session:create"; workspaceId: string; kind: "terminal" | "claude"; userId: string }
  | { type: "session:kill"; sessionId: string }
  | { type: "session:input"; sessionId: string; /** Base64 of the typed bytes. */ data: string }
  | { type: "session:resize"; sessionId: string; cols: number; rows: number }
  | { type: "devices:list" }
  | { type: "devices:connect"; workspaceId: string }
  | { type: "devices:disconnect"; workspaceId: string };
