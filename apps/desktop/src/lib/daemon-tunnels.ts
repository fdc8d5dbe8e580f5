// The tunnels a daemon opens for a workspace's dev servers: the list it reports on GET /tunnels and
// the checks shared with the live "tunnel:created" frames.
import { daemonGet, isRecord } from "./daemon";
import { createLogger } from "./logger";

const log = createLogger("tunnels");

export interface Tunnel {
  workspaceId: string;
  port: number;
  url: string;
  subdomain: string;
}

/**
 * One tunnel from a list item or a "tunnel:created" frame: the workspace from `workspaceId`, else
 * `worktreeId`; null without a numeric `port` or a string `url`.
 */
export function tunnelFrom(item: unknown): Tunnel | null {
  if (!isRecord(item) || typeof item.port !== "number" || !Number.isFinite(item.port) || typeof item.url !== "string") return null;
  const workspaceId = typeof item.workspaceId === "string" ? item.workspaceId : typeof item.worktreeId === "string" ? item.worktreeId : "";
  return { workspaceId, port: item.port, url: item.url, subdomain: typeof item.subdomain === "string" ? item.subdomain : "" };
}

/**
 * GET /tunnels: every tunnel the device reports (of all its workspaces). A reply that is not a
 * list throws; items without a numeric `port` or a string `url` are skipped.
 */
export async function getTunnels(deviceId?: string): Promise<Tunnel[]> {
  const reply = await daemonGet<unknown>("/tunnels", { workspaceDeviceId: deviceId });
  if (!Array.isArray(reply)) throw new Error("/tunnels: a list expected");
  const out: Tunnel[] = [];
  for (const item of reply) {
    const t = tunnelFrom(item);
    if (t) out.push(t);
    else log.warn("tunnel list item skipped:", item);
  }
  return out;
}

/** Whether a tunnel address may go to the system browser: only http and https addresses. */
export function isWebAddress(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}
