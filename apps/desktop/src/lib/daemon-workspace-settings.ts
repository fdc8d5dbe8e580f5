// The daemon calls of a workspace's settings, addressed to the daemon of the workspace's device.
import { daemonGet, daemonPost } from "./daemon";

/** One uncommitted change: its path and its one-letter Git status. */
export interface DirtyChange {
  path: string;
  status: string;
  staged: boolean;
}

/** A project of the workspace with uncommitted changes. */
export interface DirtyProject {
  repoName: string;
  fullName: string;
  changes: DirtyChange[];
}

/** GET /workspaces/<id>/git-status: the projects with uncommitted changes. */
export async function getWorkspaceGitStatus(workspaceId: string, deviceId: string): Promise<DirtyProject[]> {
  const reply = await daemonGet<{ projects?: DirtyProject[] }>(
    `/workspaces/${encodeURIComponent(workspaceId)}/git-status`,
    { workspaceDeviceId: deviceId },
  );
  return Array.isArray(reply?.projects) ? reply.projects : [];
}

/** POST /workspaces/<id>/reconfigure `{runtimes}`: the running workspace takes the new runtimes. */
export async function reconfigureWorkspace(workspaceId: string, deviceId: string, runtimes: string[]): Promise<void> {
  await daemonPost(`/workspaces/${encodeURIComponent(workspaceId)}/reconfigure`, { runtimes }, { workspaceDeviceId: deviceId });
}
