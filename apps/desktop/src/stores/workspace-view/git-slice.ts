// The Git slice: every project's Git status and the calls that change what is staged. `gitProjects`
// starts empty and follows the daemon's order; `updateChanges` patches it from the daemon's
// "git:status:changed". The sidebar's operations (commit, push, stash, ...) run on one project each.
import type { GitChange, GitChangeStatus } from "@quillbeck/protocol";
import { fetchGitStatusMulti, revertGitChange, stageGitPaths, unstageGitPaths } from "../../lib/daemon-git";
import { isRecord } from "../../lib/daemon";
import * as ops from "../../lib/daemon-git-operations";
import type { GitCommitReply, GitRemoteReply, GitSyncReply } from "../../lib/daemon-git-operations";
import { createLogger } from "../../lib/logger";
import type { WorkspaceViewSlice, WorkspaceViewState } from "./types";

const log = createLogger("git");

export interface ProjectStatus {
  /** The project's folder name. */
  name: string;
  /** The repository's absolute path on the device. */
  path: string;
  changes: GitChange[];
}

export interface GitSlice {
  gitProjects: ProjectStatus[];
  loadGit(): Promise<void>;
  /** Takes the message's `changes` as it came: anything but an object changes nothing. */
  updateChanges(changesByProject: unknown): void;
  stage(basePath: string, paths: string[]): Promise<void>;
  unstage(basePath: string, paths: string[]): Promise<void>;
  stageAll(basePath: string): Promise<void>;
  unstageAll(basePath: string): Promise<void>;
  revert(basePath: string, filePath: string, status: GitChangeStatus, originalPath?: string): Promise<void>;
  commit(basePath: string, message: string): Promise<GitCommitReply>;
  amend(basePath: string, message: string): Promise<GitCommitReply>;
  push(basePath: string): Promise<GitRemoteReply>;
  pull(basePath: string): Promise<GitRemoteReply>;
  undoCommit(basePath: string): Promise<{ error?: string }>;
  sync(basePath: string): Promise<GitSyncReply>;
  stash(basePath: string, paths?: string[], message?: string): Promise<void>;
  stashPop(basePath: string): Promise<void>;
  fetchRemote(basePath: string): Promise<void>;
  ignore(basePath: string, path: string): Promise<void>;
  checkoutRef(basePath: string, ref: string): Promise<void>;
  createBranch(basePath: string, name: string, startPoint?: string): Promise<void>;
  lastCommitMessage(basePath: string): Promise<string>;
}

export type GitProject = ProjectStatus;

const messageOf = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);

export const createGitSlice: WorkspaceViewSlice<GitSlice> = (set, get) => ({
  gitProjects: [],
  loadGit: async () => {
    const { workspaceId, deviceId } = get();
    try {
      const projects = await fetchGitStatusMulti(workspaceId, deviceId);
      set({ gitProjects: projects.map((p) => ({ name: p.name, path: p.path, changes: p.changes })) });
    } catch (e) {
      log.error("load failed:", e);
    }
  },
  updateChanges(changesByProject) {
    if (isRecord(changesByProject)) {
      let changed = false;
      const next = get().gitProjects.map((p) => {
        if (!Object.hasOwn(changesByProject, p.name)) return p;
        changed = true;
        return { ...p, changes: ops.parseChanges(changesByProject[p.name]) };
      });
      // A new list, so the decorations rebuild.
      if (changed) set({ gitProjects: next });
    }
    // Files may have come or gone.
    get().invalidateQuickOpenCache();
  },
  stage: (basePath, paths) => stageGitPaths(basePath, paths, get().deviceId),
  unstage: (basePath, paths) => unstageGitPaths(basePath, paths, get().deviceId),
  stageAll: (basePath) => stageGitPaths(basePath, ["."], get().deviceId),
  unstageAll: (basePath) => unstageGitPaths(basePath, ["."], get().deviceId),
  revert: (basePath, filePath, status, originalPath) => revertGitChange(basePath, filePath, status, originalPath, get().deviceId),
  commit: (basePath, message) => ops.gitCommit(basePath, message, get().deviceId).catch((err: unknown) => ({ error: messageOf(err, "commit failed") })),
  amend: (basePath, message) => ops.gitAmend(basePath, message, get().deviceId).catch((err: unknown) => ({ error: messageOf(err, "amend failed") })),
  push: (basePath) => ops.gitPush(basePath, get().deviceId).catch((err: unknown) => ({ success: false, error: messageOf(err, "push failed") })),
  pull: (basePath) => ops.gitPull(basePath, get().deviceId).catch((err: unknown) => ({ success: false, error: messageOf(err, "pull failed") })),
  undoCommit: (basePath) =>
    ops.gitUndoCommit(basePath, get().deviceId).then(
      () => ({}),
      (err: unknown) => ({ error: messageOf(err, "undo failed") }),
    ),
  sync: (basePath) => ops.gitSync(basePath, get().deviceId).catch((err: unknown) => ({ error: messageOf(err, "sync failed") })),
  stash: (basePath, paths, message) => ops.gitStash(basePath, paths, message, get().deviceId),
  stashPop: (basePath) => ops.gitStashPop(basePath, get().deviceId),
  fetchRemote: (basePath) => ops.gitFetch(basePath, get().deviceId),
  ignore: (basePath, path) => ops.gitIgnore(basePath, path, get().deviceId),
  checkoutRef: (basePath, ref) => ops.gitCheckout(basePath, ref, get().deviceId),
  createBranch: (basePath, name, startPoint) => ops.gitCreateBranch(basePath, name, startPoint, get().deviceId),
  lastCommitMessage: (basePath) => ops.gitLastCommitMessage(basePath, get().deviceId),
});

const EMPTY: ReadonlyMap<string, GitChange> = new Map();
const decorations = new WeakMap<ProjectStatus[], ReadonlyMap<string, GitChange>>();

/**
 * "<project name>/<change path>" to its change over all projects in order, a later key replacing
 * an earlier one. Built once per `gitProjects` list: the same map while the list is the same.
 */
export function selectGitDecorations(state: Pick<WorkspaceViewState, "gitProjects">): ReadonlyMap<string, GitChange> {
  const projects = state.gitProjects;
  if (projects.length === 0) return EMPTY;
  let map = decorations.get(projects);
  if (!map) {
    const built = new Map<string, GitChange>();
    for (const project of projects) for (const change of project.changes) built.set(`${project.name}/${change.path}`, change);
    map = built;
    decorations.set(projects, map);
  }
  return map;
}
