// Requests straight to the daemon on this machine (127.0.0.1 on the status record's port, plain
// HTTP), without routing, authorisation or retry: the health and readiness probes and the
// daemon's self-update and session calls. Each gives the raw answer.

/** The local daemon's self-update state. */
export interface DaemonUpdateStatus {
  currentVersion: string;
  latestVersion: string | null;
  state: "idle" | "checking" | "downloading" | "ready" | "applying";
  readyVersion: string | null;
  /** "active_sessions" means that sessions are running. */
  blockedReason: string | null;
  error: string | null;
  minDesktopVersion: string | null;
}

/** The local daemon's running sessions by workspace id. */
export type ActiveSessionsByWorkspace = Record<string, { sessionId: string; kind: string; busy: boolean }[]>;

export const localDaemonUrl = (port: number, path: string): string => `http://127.0.0.1:${port}${path}`;

const send = (port: number, path: string, init: RequestInit = {}): Promise<Response> =>
  fetch(localDaemonUrl(port, path), init);

/** GET "/status": any 2xx answer means the daemon serves. */
export const getDaemonHealth = (port: number, signal?: AbortSignal): Promise<Response> => send(port, "/status", { signal });

export const getUpdateStatus = (port: number): Promise<Response> => send(port, "/update-status");

export const postUpdateCheck = (port: number): Promise<Response> => send(port, "/update/check", { method: "POST" });

/** The daemon exits and its service manager starts it again (into a ready update, if any). */
export const postUpdateRestart = (port: number): Promise<Response> => send(port, "/update/restart", { method: "POST" });

export const getActiveSessions = (port: number): Promise<Response> => send(port, "/sessions/active");

/** GET "/vm/readiness": where the daemon's VM runtime stands. */
export const getVmReadiness = (port: number, signal?: AbortSignal): Promise<Response> => send(port, "/vm/readiness", { signal });
