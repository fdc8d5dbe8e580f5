// The Git slice: every project's Git status. `gitProjects` starts empty; `loadGit` and
// `updateChanges` (the daemon's "git:status:changed") are the points the Git work fills in, and
// do nothing until then.
import type { GitChange } from "@quillbeck/protocol";
import type { WorkspaceViewSlice } from "./types";

export interface GitSlice {
  gitProjects: unknown[];
  loadGit(): Promise<void>;
  updateChanges(changes: Record<string, GitChange[]>): void;
}

export const createGitSlice: WorkspaceViewSlice<GitSlice> = () => ({
  gitProjects: [],
  loadGit: async () => {},
  updateChanges() {},
});
