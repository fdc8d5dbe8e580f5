// The Git slice: every project's Git status (`gitProjects`, reloaded by `loadGit` and patched by
// the daemon's "git:status:changed"), and the Git operations of the sidebar and the diff tab, each
// on one project of the workspace's device.
import type { GitChange, GitChangeStatus } from "@quillbeck/protocol";
import * as git from "../../lib/daemon-git-operations";
import type { GitCommitReply, GitProjectStatus, GitRemoteReply, GitSyncReply } from "../../lib/daemon-git-operations";
import { createLogger } from "../../lib/logger";
import type { WorkspaceViewSlice, WorkspaceViewState } from "./types";

const log = createLogger("git");

export type GitProject = GitProjectStatus;

export interface GitSlice {
  gitProjects: GitProject[];
  loadGit(): Promise<void>;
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

const messageOf = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A map from "<project>/<path>" to the change, rebuilt only when `gitProjects` is replaced. */
const decorations = new WeakMap<GitProject[], Map<string, GitChange>>();
export function selectGitDecorations(state: Pick<WorkspaceViewState, "gitProjects">): ReadonlyMap<string, GitChange> {
  let map = decorations.get(state.gitProjects);
  if (!map) {
    map = new Map();
    for (const p of state.gitProjects) for (const c of p.changes) map.set(`${p.name}/${c.path}`, c);
    decorations.set(state.gitProjects, map);
  }
  return map;
}

export const createGitSlice: WorkspaceViewSlice<GitSlice> = (set, get) => {
  const dev = () => get().deviceId;
  return {
    gitProjects: [],
    loadGit: async () => {
      try {
        const projects = await git.gitStatusMulti(get().workspaceId, dev());
        set({ gitProjects: projects });
      } catch (err) {
        log.error("load failed:", err);
      }
    },
    updateChanges(changesByProject) {
      if (isRecord(changesByProject)) {
        let changed = false;
        const next = get().gitProjects.map((p) => {
          if (!Object.hasOwn(changesByProject, p.name)) return p;
          changed = true;
          return { ...p, changes: git.parseChanges(changesByProject[p.name]) };
        });
        if (changed) set({ gitProjects: next });
      }
      // Files may have come or gone: the quick-open palette's path list is to be dropped here once
      // the palette exists.
    },
    stage: (basePath, paths) => git.gitStage(basePath, paths, dev()),
    unstage: (basePath, paths) => git.gitUnstage(basePath, paths, dev()),
    stageAll: (basePath) => git.gitStage(basePath, ["."], dev()),
    unstageAll: (basePath) => git.gitUnstage(basePath, ["."], dev()),
    revert: (basePath, filePath, status, originalPath) => git.gitRevert(basePath, filePath, status, originalPath, dev()),
    commit: (basePath, message) => git.gitCommit(basePath, message, dev()).catch((err: unknown) => ({ error: messageOf(err, "commit failed") })),
    amend: (basePath, message) => git.gitAmend(basePath, message, dev()).catch((err: unknown) => ({ error: messageOf(err, "amend failed") })),
    push: (basePath) => git.gitPush(basePath, dev()).catch((err: unknown) => ({ success: false, error: messageOf(err, "push failed") })),
    pull: (basePath) => git.gitPull(basePath, dev()).catch((err: unknown) => ({ success: false, error: messageOf(err, "pull failed") })),
    undoCommit: (basePath) =>
      git.gitUndoCommit(basePath, dev()).then(
        () => ({}),
        (err: unknown) => ({ error: messageOf(err, "undo failed") }),
      ),
    sync: (basePath) => git.gitSync(basePath, dev()).catch((err: unknown) => ({ error: messageOf(err, "sync failed") })),
    stash: (basePath, paths, message) => git.gitStash(basePath, paths, message, dev()),
    stashPop: (basePath) => git.gitStashPop(basePath, dev()),
    fetchRemote: (basePath) => git.gitFetch(basePath, dev()),
    ignore: (basePath, path) => git.gitIgnore(basePath, path, dev()),
    checkoutRef: (basePath, ref) => git.gitCheckout(basePath, ref, dev()),
    createBranch: (basePath, name, startPoint) => git.gitCreateBranch(basePath, name, startPoint, dev()),
    lastCommitMessage: (basePath) => git.gitLastCommitMessage(basePath, dev()),
  };
};
