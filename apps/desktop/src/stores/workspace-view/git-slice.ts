// The Git slice: every project's Git status and the calls that change what is staged. `gitProjects`
// starts empty and follows the daemon's order; `updateChanges` (the daemon's "git:status:changed")
// is the point the live status fills in, and does nothing until then.
import type { GitChange, GitChangeStatus } from "@quillbeck/protocol";
import { fetchGitStatusMulti, revertGitChange, stageGitPaths, unstageGitPaths } from "../../lib/daemon-git";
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
  updateChanges(changes: Record<string, GitChange[]>): void;
  stage(basePath: string, paths: string[]): Promise<void>;
  unstage(basePath: string, paths: string[]): Promise<void>;
  stageAll(basePath: string): Promise<void>;
  unstageAll(basePath: string): Promise<void>;
  revert(basePath: string, filePath: string, status: GitChangeStatus, originalPath?: string): Promise<void>;
}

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
  updateChanges() {},
  stage: (basePath, paths) => stageGitPaths(basePath, paths, get().deviceId),
  unstage: (basePath, paths) => unstageGitPaths(basePath, paths, get().deviceId),
  stageAll: (basePath) => stageGitPaths(basePath, ["."], get().deviceId),
  unstageAll: (basePath) => unstageGitPaths(basePath, ["."], get().deviceId),
  revert: (basePath, filePath, status, originalPath) => revertGitChange(basePath, filePath, status, originalPath, get().deviceId),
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
