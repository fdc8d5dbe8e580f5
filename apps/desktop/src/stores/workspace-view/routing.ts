// Which daemon messages reach a workspace view, and which store action handles each. Only
// messages from the store's own device are routed: the pool also holds sockets to other
// devices' daemons, which must not add sessions, tunnels, prompts or failures to this view.
import type { DaemonWsMessage } from "../../lib/daemon-socket";
import { createLogger } from "../../lib/logger";
import type { WorkspaceViewState } from "./types";

const log = createLogger("workspace-view");

type Handler = (state: WorkspaceViewState, message: never) => void;

const DISPATCH: Record<string, Handler> = {
  "session:created": (s, m) => s.onSessionCreated(m),
  "session:started": (s, m) => s.onSessionStarted(m),
  "session:ended": (s, m) => s.onSessionEnded(m),
  "session:idle": (s, m) => s.onSessionIdle(m),
  "session:busy": (s, m) => s.onSessionBusy(m),
  "session:create:failed": (s, m) => s.onSessionCreateFailed(m),
  "claude.sub.failure": (s, m) => s.onClaudeSubFailure(m),
  "git:status:changed": (s, m: Extract<DaemonWsMessage, { type: "git:status:changed" }>) => s.updateChanges(m.changes),
  "tunnel:created": (s, m) => s.onTunnelCreated(m),
  "tunnel:destroyed": (s, m) => s.onTunnelDestroyed(m),
  "workspace:credentials:stale": (s, m) => s.onStaleCredentials(m),
  "workspace:setup:progress": (s, m) => s.onSetupProgress(m),
  "workspace:setup:ready": (s, m) => s.onSetupReady(m),
  "workspace:setup:failed": (s, m) => s.onSetupFailed(m),
};

/** The message types a workspace view handles. */
export const ROUTED_TYPES = Object.keys(DISPATCH);

/**
 * Hands one pooled message to the store when it concerns this workspace on this device.
 * `ownDeviceId` is the store's device, or the local device when the store names none.
 * Never throws: the pool's listener loop must go on to the next listener.
 */
export function routeWorkspaceMessage(
  state: WorkspaceViewState,
  message: unknown,
  fromDeviceId: string,
  ownDeviceId: string | null,
): boolean {
  if (typeof message !== "object" || message === null || Array.isArray(message)) return false;
  const m = message as Record<string, unknown>;
  if (typeof m.type !== "string" || !Object.hasOwn(DISPATCH, m.type)) return false;
  if (ownDeviceId === null || fromDeviceId !== ownDeviceId) return false;
  if ("workspaceId" in m && m.workspaceId !== state.workspaceId) return false;
  if ("worktreeId" in m && m.worktreeId !== state.workspaceId) return false;
  try {
    DISPATCH[m.type](state, m as never);
  } catch (e) {
    log.error(`handling ${m.type} failed:`, e instanceof Error ? e.message : String(e));
  }
  return true;
}
