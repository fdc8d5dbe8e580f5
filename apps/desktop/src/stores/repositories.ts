// The repositories the signed-in user reaches, with their branches and environment files loaded
// per repository on demand, and the machine's starred repositories.
import type { UnifiedRepo } from "@quillbeck/protocol";
import { create } from "zustand";
import { listBranches, listProjectFiles, listRepos } from "../lib/api";
import { readStarred, writeStarred } from "./starred";
import { failureText, onUserChange, sameUser, userScope } from "./user-scope";

export interface BranchesEntry {
  items: string[];
  loading: boolean;
  error: string | null;
}

export interface EnvFilesEntry {
  files: string[];
  loading: boolean;
}

export interface ReposState {
  repos: UnifiedRepo[];
  loading: boolean;
  error: string | null;
  starred: Set<string>;
  branchesMap: Record<string, BranchesEntry>;
  envFilesMap: Record<string, EnvFilesEntry>;
  hydrate(): Promise<void>;
  refresh(): Promise<void>;
  toggleStar(repoId: string): void;
  fetchBranches(repoId: string): Promise<void>;
  fetchEnvFiles(repoId: string, branch?: string): Promise<void>;
}

const lists = () => ({
  repos: [] as UnifiedRepo[],
  loading: false,
  error: null as string | null,
  branchesMap: {} as Record<string, BranchesEntry>,
  envFilesMap: {} as Record<string, EnvFilesEntry>,
});

/** Environment-file listings under way, by user scope and repository. */
const envFilesInFlight = new Map<string, Promise<void>>();

export const useReposStore = create<ReposState>()((set, get) => {
  async function load(refresh: boolean, fallback: string): Promise<void> {
    const scope = userScope();
    set({ loading: true, error: null });
    try {
      const repos = await listRepos(refresh);
      if (sameUser(scope)) set({ repos, loading: false });
    } catch (e) {
      if (sameUser(scope)) set({ loading: false, error: failureText(e, fallback) });
    }
  }

  const setBranches = (repoId: string, entry: BranchesEntry) =>
    set({ branchesMap: { ...get().branchesMap, [repoId]: entry } });
  const setEnvFiles = (repoId: string, entry: EnvFilesEntry) =>
    set({ envFilesMap: { ...get().envFilesMap, [repoId]: entry } });

  return {
    ...lists(),
    starred: readStarred(),

    async hydrate() {
      if (get().loading) return;
      await load(false, "load failed");
    },

    refresh: () => load(true, "refresh failed"),

    toggleStar(repoId) {
      const starred = new Set(get().starred);
      if (starred.has(repoId)) starred.delete(repoId);
      else starred.add(repoId);
      set({ starred });
      writeStarred(starred);
    },

    async fetchBranches(repoId) {
      const entry = get().branchesMap[repoId];
      if (entry && (entry.items.length > 0 || entry.loading)) return;
      const repo = get().repos.find((r) => r.id === repoId);
      if (!repo) return;
      const scope = userScope();
      setBranches(repoId, { items: [], loading: true, error: null });
      try {
        const items = await listBranches(repoId, repo.fullName);
        if (sameUser(scope)) setBranches(repoId, { items, loading: false, error: null });
      } catch (e) {
        if (sameUser(scope)) setBranches(repoId, { items: [], loading: false, error: failureText(e, "failed") });
      }
    },

    fetchEnvFiles(repoId, branch) {
      // A second caller while the listing runs waits for it, rather than reading the empty entry.
      const scope = userScope();
      const key = `${scope}:${repoId}`;
      const pending = envFilesInFlight.get(key);
      if (pending) return pending;
      if (get().envFilesMap[repoId]) return Promise.resolve();
      const repo = get().repos.find((r) => r.id === repoId);
      if (!repo) return Promise.resolve();
      setEnvFiles(repoId, { files: [], loading: true });
      const run = (async () => {
        let files: string[] = [];
        try {
          files = await listProjectFiles(repoId, repo.fullName, branch ? { pattern: ".env", ref: branch } : { pattern: ".env" });
        } catch {
          files = [];
        }
        if (sameUser(scope)) setEnvFiles(repoId, { files, loading: false });
      })().finally(() => envFilesInFlight.delete(key));
      envFilesInFlight.set(key, run);
      return run;
    },
  };
});

// The stars are the machine's, not the user's: they stay.
onUserChange(() => useReposStore.setState(lists()));
