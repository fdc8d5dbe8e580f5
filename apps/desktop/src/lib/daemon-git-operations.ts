// The daemon's Git operations that the Git sidebar and the commit graph run on one project,
// addressed to the daemon of the workspace's device. `basePath` is the project's repository path
// as the status list gives it (or its folder name for the graph); query values are URL-encoded.
import { GitChangeSchema, GraphCommitSchema, type GitChange, type GraphCommit } from "@quillbeck/protocol";
import { daemonGet, daemonPost, isRecord } from "./daemon";

const opts = (deviceId?: string) => ({ workspaceDeviceId: deviceId });
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

export interface GitCommitReply {
  hash?: string;
  error?: string;
}
export interface GitRemoteReply {
  success: boolean;
  error?: string;
}
export interface GitSyncReply {
  error?: string;
  failedStep?: string;
}

async function commitLike(path: "/git/commit" | "/git/amend", basePath: string, message: string, deviceId?: string): Promise<GitCommitReply> {
  const reply = await daemonPost<unknown>(path, { basePath, message }, opts(deviceId));
  const r = isRecord(reply) ? reply : {};
  return { hash: text(r.hash), error: text(r.error) };
}

/** POST /git/commit: `{hash}` or the daemon's `{error}`. */
export const gitCommit = (basePath: string, message: string, deviceId?: string) => commitLike("/git/commit", basePath, message, deviceId);
/** POST /git/amend. */
export const gitAmend = (basePath: string, message: string, deviceId?: string) => commitLike("/git/amend", basePath, message, deviceId);

async function remoteLike(path: "/git/push" | "/git/pull", basePath: string, deviceId?: string): Promise<GitRemoteReply> {
  const reply = await daemonPost<unknown>(path, { basePath }, opts(deviceId));
  const r = isRecord(reply) ? reply : {};
  return { success: r.success === true, error: text(r.error) };
}

/** POST /git/push. */
export const gitPush = (basePath: string, deviceId?: string) => remoteLike("/git/push", basePath, deviceId);
/** POST /git/pull. */
export const gitPull = (basePath: string, deviceId?: string) => remoteLike("/git/pull", basePath, deviceId);

/** POST /git/sync: `{}` when done, else the failed step and its error. */
export async function gitSync(basePath: string, deviceId?: string): Promise<GitSyncReply> {
  const reply = await daemonPost<unknown>("/git/sync", { basePath }, opts(deviceId));
  const r = isRecord(reply) ? reply : {};
  return { error: text(r.error), failedStep: text(r.failedStep) };
}

/** POST /git/undo-commit: a soft reset of the last commit. */
export async function gitUndoCommit(basePath: string, deviceId?: string): Promise<void> {
  await daemonPost("/git/undo-commit", { basePath }, opts(deviceId));
}

/** POST /git/stash; `paths` and `message` are sent only when given. */
export async function gitStash(basePath: string, paths?: string[], message?: string, deviceId?: string): Promise<void> {
  const body: Record<string, unknown> = { basePath };
  if (paths !== undefined) body.paths = paths;
  if (message !== undefined) body.message = message;
  await daemonPost("/git/stash", body, opts(deviceId));
}

/** POST /git/stash/pop. */
export async function gitStashPop(basePath: string, deviceId?: string): Promise<void> {
  await daemonPost("/git/stash/pop", { basePath }, opts(deviceId));
}

/** POST /git/fetch. */
export async function gitFetch(basePath: string, deviceId?: string): Promise<void> {
  await daemonPost("/git/fetch", { basePath }, opts(deviceId));
}

/** POST /git/ignore: one line for exactly that path in the project's .gitignore. */
export async function gitIgnore(basePath: string, path: string, deviceId?: string): Promise<void> {
  await daemonPost("/git/ignore", { basePath, path }, opts(deviceId));
}

/** POST /git/checkout: a commit hash (detached) or a local branch. */
export async function gitCheckout(basePath: string, ref: string, deviceId?: string): Promise<void> {
  await daemonPost("/git/checkout", { basePath, ref }, opts(deviceId));
}

/** POST /git/branch; `startPoint` is sent only when given. */
export async function gitCreateBranch(basePath: string, name: string, startPoint?: string, deviceId?: string): Promise<void> {
  const body: Record<string, unknown> = { basePath, name };
  if (startPoint !== undefined) body.startPoint = startPoint;
  await daemonPost("/git/branch", body, opts(deviceId));
}

/** GET /git/last-commit-message: "" before the first commit. */
export async function gitLastCommitMessage(basePath: string, deviceId?: string): Promise<string> {
  const reply = await daemonGet<unknown>(`/git/last-commit-message?base=${encodeURIComponent(basePath)}`, opts(deviceId));
  return isRecord(reply) && typeof reply.message === "string" ? reply.message : "";
}

/** GET /git/log-graph: up to `limit` commits, newest first; items of the wrong shape are dropped. */
export async function gitLogGraph(base: string, ref: "HEAD" | "all", limit = 100, deviceId?: string): Promise<GraphCommit[]> {
  const q = `base=${encodeURIComponent(base)}&limit=${limit}&ref=${encodeURIComponent(ref)}`;
  const reply = await daemonGet<unknown>(`/git/log-graph?${q}`, opts(deviceId));
  if (!Array.isArray(reply)) throw new Error("/git/log-graph: a list of commits expected");
  const out: GraphCommit[] = [];
  for (const item of reply) {
    const parsed = GraphCommitSchema.safeParse(item);
    if (parsed.success) out.push(parsed.data);
  }
  return out;
}

/** A change list from outside; anything that is not a list is empty, bad items are dropped. */
export function parseChanges(value: unknown): GitChange[] {
  if (!Array.isArray(value)) return [];
  const out: GitChange[] = [];
  for (const item of value) {
    const parsed = GitChangeSchema.safeParse(item);
    if (parsed.success) out.push(parsed.data);
  }
  return out;
}
