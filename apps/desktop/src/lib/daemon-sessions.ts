// The daemon calls of a workspace's sessions, addressed to the daemon of the workspace's device
// (the local daemon when none is named). The replies are checked here: a list of the wrong shape
// is an error, a scroll-back of the wrong shape replays nothing.
import { daemonGet, isRecord } from "./daemon";
import { createLogger } from "./logger";
import { concatBytes, decodeBase64 } from "./terminal-bytes";

const log = createLogger("sessions");

/** One running session as the daemon lists it; `busy` missing counts as busy. */
export interface DaemonSessionInfo {
  sessionId: string;
  kind: string;
  busy?: boolean;
}

const isStringList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === "string");

/**
 * GET /sessions/active: the sessions of one workspace (none listed: empty). A reply that is not
 * an object of lists throws; items without a string `sessionId` are skipped.
 */
export async function getActiveSessions(workspaceId: string, deviceId?: string): Promise<DaemonSessionInfo[]> {
  const reply = await daemonGet<unknown>("/sessions/active", { workspaceDeviceId: deviceId });
  if (!isRecord(reply)) throw new Error("/sessions/active: an object of workspace ids expected");
  const list = Object.hasOwn(reply, workspaceId) ? reply[workspaceId] : [];
  if (!Array.isArray(list)) throw new Error(`/sessions/active: a list expected under ${workspaceId}`);
  const out: DaemonSessionInfo[] = [];
  for (const item of list) {
    if (!isRecord(item) || typeof item.sessionId !== "string") {
      log.warn("session list item skipped:", item);
      continue;
    }
    out.push({
      sessionId: item.sessionId,
      kind: typeof item.kind === "string" ? item.kind : "terminal",
      ...(typeof item.busy === "boolean" ? { busy: item.busy } : {}),
    });
  }
  return out;
}

const utf8 = new TextEncoder();

/**
 * GET /sessions/<id>/buffer: the session's scroll-back bytes. A live session's `chunks` decoded
 * and concatenated, else an ended one's `lines` joined by "\n" as UTF-8, else nothing (also for a
 * reply of the wrong shape). A failed request throws.
 */
export async function getSessionBuffer(sessionId: string, deviceId?: string): Promise<Uint8Array> {
  const reply = await daemonGet<unknown>(`/sessions/${encodeURIComponent(sessionId)}/buffer`, { workspaceDeviceId: deviceId });
  if (!isRecord(reply) || (reply.chunks !== undefined && !isStringList(reply.chunks)) || (reply.lines !== undefined && !isStringList(reply.lines))) {
    log.warn("scroll-back of the wrong shape ignored:", sessionId);
    return new Uint8Array(0);
  }
  if (reply.chunks && reply.chunks.length > 0) {
    const parts: Uint8Array[] = [];
    for (const chunk of reply.chunks) {
      try {
        parts.push(decodeBase64(chunk));
      } catch {
        log.warn("scroll-back chunk that is not base64 skipped:", sessionId);
      }
    }
    return concatBytes(parts);
  }
  if (reply.lines && reply.lines.length > 0) return utf8.encode(reply.lines.join("\n"));
  return new Uint8Array(0);
}
