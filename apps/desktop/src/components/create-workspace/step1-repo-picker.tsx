// Step 1 of the wizard: the team's repositories with a base branch each. Cmd+R (Ctrl+R elsewhere)
// reloads the list while the step shows.
import { RepoPickerList, type RepoOption } from "@quillbeck/ui";
import { useEffect, useMemo, useState } from "react";
import { useCreateWorkspaceStore } from "../../stores/create-workspace";
import { useReposStore } from "../../stores/repositories";

const isMac = () => /Mac/i.test(navigator.platform);

export function Step1RepoPicker() {
  const repos = useReposStore((s) => s.repos);
  const loading = useReposStore((s) => s.loading);
  const branchesMap = useReposStore((s) => s.branchesMap);
  const projects = useCreateWorkspaceStore((s) => s.projects);
  const [search, setSearch] = useState("");

  useEffect(() => {
    void useReposStore.getState().hydrate();
    const onKey = (e: KeyboardEvent) => {
      const mod = isMac() ? e.metaKey : e.ctrlKey;
      if (mod && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "r") {
        e.preventDefault();
        void useReposStore.getState().refresh();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const options = useMemo<RepoOption[]>(
    () =>
      repos.map((r) => {
        const entry = branchesMap[r.id];
        return {
          id: r.id,
          name: r.name,
          fullName: r.fullName,
          defaultBranch: r.defaultBranch,
          branches: entry && entry.items.length > 0 ? entry.items : [r.defaultBranch],
          branchesLoading: entry?.loading ?? false,
          branchesError: entry?.error ?? null,
        };
      }),
    [repos, branchesMap],
  );
  const selected = useMemo(() => new Set(projects.map((p) => p.repoId)), [projects]);
  const branchByRepo = useMemo(() => Object.fromEntries(projects.map((p) => [p.repoId, p.branch])), [projects]);

  const toggle = (id: string, select: boolean) => {
    const repo = useReposStore.getState().repos.find((r) => r.id === id);
    if (!repo || select === selected.has(id)) return;
    useCreateWorkspaceStore.getState().toggleProject(repo);
    if (select) void useReposStore.getState().fetchBranches(id);
  };

  return (
    <RepoPickerList
      repos={options}
      selected={selected}
      branchByRepo={branchByRepo}
      onToggle={toggle}
      onBranchChange={(id, branch) => useCreateWorkspaceStore.getState().setProject(id, { branch })}
      onLoadBranches={(id) => void useReposStore.getState().fetchBranches(id)}
      onRefresh={() => void useReposStore.getState().refresh()}
      refreshing={loading}
      search={search}
      onSearchChange={setSearch}
    />
  );
}
