// The daemon calls on a workspace's Git projects, addressed to the daemon of the workspace's
// device. A project is named by its folder (`base`/`basePath`); query values are URL-encoded.
import { DiffHunkSchema, GitChangeSchema, GitDiffResultSchema, type DiffHunk, type GitChange, type GitChangeStatus, type GitDiffResult } from "@quillbeck/protocol";
import { z } from "zod";
import { daemonGet, daemonPost } from "./daemon";

/** One project's status as the daemon gives it. */
export interface DaemonProjectStatus {
  name: string;
  path: string;
  changes: GitChange[];
}

const StatusMultiSchema = z.object({
  projects: z.array(z.object({ name: z.string(), path: z.string(), changes: z.array(GitChangeSchema) })),
});

/** GET /git/status-multi: every cloned project's changes, in the workspace's order. A reply of the wrong shape throws. */
export async function fetchGitStatusMulti(workspaceId: string, deviceId?: string): Promise<DaemonProjectStatus[]> {
  const reply = await daemonGet<unknown>(`/git/status-multi?workspaceId=${encodeURIComponent(workspaceId)}`, { workspaceDeviceId: deviceId });
  const parsed = StatusMultiSchema.safeParse(reply);
  if (!parsed.success) throw new Error("/git/status-multi: a list of projects expected");
  return parsed.data.projects;
}

/** POST /git/stage: `git add -A` of the paths (["."] for all). */
export async function stageGitPaths(basePath: string, paths: string[], deviceId?: string): Promise<void> {
  await daemonPost("/git/stage", { basePath, paths }, { workspaceDeviceId: deviceId });
}

/** POST /git/unstage. */
export async function unstageGitPaths(basePath: string, paths: string[], deviceId?: string): Promise<void> {
  await daemonPost("/git/unstage", { basePath, paths }, { workspaceDeviceId: deviceId });
}

/** POST /git/revert: throws the change away on disk. */
export async function revertGitChange(basePath: string, filePath: string, status: GitChangeStatus, originalPath?: string, deviceId?: string): Promise<void> {
  await daemonPost("/git/revert", { basePath, filePath, status, originalPath }, { workspaceDeviceId: deviceId });
}

const diffQuery = (base: string, path: string, staged: boolean) =>
  `base=${encodeURIComponent(base)}&path=${encodeURIComponent(path)}${staged ? "&staged=true" : ""}`;

/** GET /git/diff: the file's text before and after. */
export async function fetchGitDiff(base: string, path: string, staged: boolean, deviceId?: string): Promise<GitDiffResult> {
  const reply = await daemonGet<unknown>(`/git/diff?${diffQuery(base, path, staged)}`, { workspaceDeviceId: deviceId });
  const parsed = GitDiffResultSchema.safeParse(reply);
  if (!parsed.success) throw new Error("/git/diff: {original, modified} expected");
  return parsed.data;
}

/** GET /git/diff-hunks: the hunks in file order; items of the wrong shape are dropped, a reply that is no list throws. */
export async function fetchGitDiffHunks(base: string, path: string, staged: boolean, deviceId?: string): Promise<DiffHunk[]> {
  const reply = await daemonGet<unknown>(`/git/diff-hunks?${diffQuery(base, path, staged)}`, { workspaceDeviceId: deviceId });
  if (!Array.isArray(reply)) throw new Error("/git/diff-hunks: a list of hunks expected");
  return reply.flatMap((item) => {
    const parsed = DiffHunkSchema.safeParse(item);
    return parsed.success ? [parsed.data] : [];
  });
}

/** POST /git/stage-hunks: applies the hunk's patch to the index. */
export async function stageGitHunk(basePath: string, patch: string, deviceId?: string): Promise<void> {
  await daemonPost("/git/stage-hunks", { basePath, patch }, { workspaceDeviceId: deviceId });
}

/** POST /git/unstage-hunks: applies the hunk's patch to the index in reverse. */
export async function unstageGitHunk(basePath: string, patch: string, deviceId?: string): Promise<void> {
  await daemonPost("/git/unstage-hunks", { basePath, patch }, { workspaceDeviceId: deviceId });
}
