// The daemon calls on a workspace's files, addressed to the daemon of the workspace's device.
// Query values are URL-encoded; names travel raw in the JSON bodies.
import { daemonGet, daemonGetBlob, daemonPost, daemonPut, isRecord } from "./daemon";

/** One entry of a folder listing as the daemon gives it. */
export interface DaemonFileEntry {
  name: string;
  isDirectory: boolean;
  size: number;
  gitIgnored: boolean;
}

const query = (workspaceId: string, path: string) => `workspaceId=${encodeURIComponent(workspaceId)}&path=${encodeURIComponent(path)}`;

/**
 * GET /files: one folder's entries (the empty path is the workspace folder). A reply that is not
 * a list throws; entries without a usable name (empty, ".", "..", holding "/") are skipped, since
 * they would corrupt the tree's paths.
 */
export async function listWorkspaceFolder(workspaceId: string, path: string, deviceId?: string): Promise<DaemonFileEntry[]> {
  const reply = await daemonGet<unknown>(`/files?${query(workspaceId, path)}`, { workspaceDeviceId: deviceId });
  if (!Array.isArray(reply)) throw new Error("/files: a list of entries expected");
  const out: DaemonFileEntry[] = [];
  for (const item of reply) {
    if (!isRecord(item) || typeof item.name !== "string") continue;
    const name = item.name;
    if (name === "" || name === "." || name === ".." || name.includes("/")) continue;
    out.push({ name, isDirectory: item.isDirectory === true, size: typeof item.size === "number" ? item.size : 0, gitIgnored: item.gitIgnored === true });
  }
  return out;
}

/** GET /files/content: the file's bytes. */
export function readWorkspaceFile(workspaceId: string, path: string, deviceId?: string): Promise<Blob> {
  return daemonGetBlob(`/files/content?${query(workspaceId, path)}`, { workspaceDeviceId: deviceId });
}

/** PUT /files/content: writes the text (an empty text creates the file). */
export function writeWorkspaceFile(workspaceId: string, path: string, content: string, deviceId?: string): Promise<void> {
  return daemonPut("/files/content", { path, content, workspaceId }, { workspaceDeviceId: deviceId });
}

/** POST /files/mkdir. */
export async function makeWorkspaceFolder(workspaceId: string, path: string, deviceId?: string): Promise<void> {
  await daemonPost("/files/mkdir", { path, workspaceId }, { workspaceDeviceId: deviceId });
}

/** POST /files/rename; the daemon refuses an existing target. */
export async function renameWorkspacePath(workspaceId: string, oldPath: string, newPath: string, deviceId?: string): Promise<void> {
  await daemonPost("/files/rename", { oldPath, newPath, workspaceId }, { workspaceDeviceId: deviceId });
}

/** POST /files/delete: a file or a folder with everything in it. */
export async function deleteWorkspacePath(workspaceId: string, path: string, deviceId?: string): Promise<void> {
  await daemonPost("/files/delete", { path, workspaceId }, { workspaceDeviceId: deviceId });
}
