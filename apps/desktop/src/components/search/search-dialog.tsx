// The signed-in area's command palette over the team's workspaces and projects (Cmd/Ctrl+K).
// Filtering is ours, not the list component's: a literal, case-insensitive "contains" over each
// item's match text, with every hit marked in what the item shows.
import { CommandPrimitive, Dialog, DialogContent, DialogTitle, KbdHint, cn } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { CornerDownLeft, RefreshCw, Search, Star } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { activityCounts } from "../../lib/activity-count";
import { matchesQuery } from "../../lib/search-match";
import { starredFirst } from "../../lib/starred-order";
import { useReposStore } from "../../stores/repositories";
import { useWorkspacesStore } from "../../stores/workspaces";
import { Highlight } from "./highlight";

export interface SearchDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

const withCommand = (e: KeyboardEvent) => e.metaKey || e.ctrlKey;

export function SearchDialog({ open, onOpenChange }: SearchDialogProps) {
  const [query, setQuery] = useState("");
  const inputRef = useRef<HTMLInputElement>(null);
  const navigate = useNavigate();
  const repos = useReposStore((s) => s.repos);
  const starred = useReposStore((s) => s.starred);
  const reposLoading = useReposStore((s) => s.loading);
  const workspaces = useWorkspacesStore((s) => s.workspaces);

  // Opening: fresh lists, an empty query, and the focus in the input once the dialog is painted.
  useEffect(() => {
    if (!open) return;
    void useReposStore.getState().hydrate();
    void useWorkspacesStore.getState().hydrate();
    setQuery("");
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);

  // Cmd/Ctrl+R reloads the repositories, not the window.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() === "r" && withCommand(e)) {
        e.preventDefault();
        void useReposStore.getState().refresh();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  // Match texts, order and activity counts: once per change of the lists, not per keystroke.
  const workspaceItems = useMemo(
    () =>
      workspaces.map((w) => ({
        workspace: w,
        match: `workspace ${w.name} ${w.branch} ${w.projects.map((p) => p.fullName).join(" ")}`,
        projectLine: w.projects.map((p) => p.fullName).join(", "),
      })),
    [workspaces],
  );
  const repoItems = useMemo(() => {
    const counts = activityCounts(workspaces);
    return starredFirst(repos, starred).map((repo) => ({
      repo,
      match: `project ${repo.fullName}`,
      starred: starred.has(repo.id),
      active: counts.get(repo.id) ?? 0,
    }));
  }, [repos, starred, workspaces]);

  const shownWorkspaces = useMemo(() => workspaceItems.filter((i) => matchesQuery(i.match, query)), [workspaceItems, query]);
  const shownRepos = useMemo(() => repoItems.filter((i) => matchesQuery(i.match, query)), [repoItems, query]);

  const close = () => onOpenChange(false);
  const openWorkspace = (id: string) => {
    close();
    void navigate({ to: `/workspaces/${id}` });
  };
  const openRepo = (id: string) => {
    close();
    void navigate({
      to: "/",
      search: ((prev: Record<string, unknown>) => ({ ...prev, dialog: "create-workspace", repo: id })) as never,
    });
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        hideClose
        trapFocus={false}
        aria-label="Search projects and workspaces"
        aria-describedby={undefined}
        className="flex max-h-[520px] w-[520px] max-w-[calc(100vw-32px)] flex-col gap-0 overflow-hidden rounded-xl p-0"
      >
        <DialogTitle className="sr-only">Search projects and workspaces</DialogTitle>
        <CommandPrimitive shouldFilter={false} loop={false} className="flex min-h-0 flex-1 flex-col" label="Search projects and workspaces">
          <div className="flex items-center gap-2 border-b border-border px-3 py-2.5">
            <Search aria-hidden="true" className="size-4 shrink-0 text-text-muted" />
            <CommandPrimitive.Input
              ref={inputRef}
              value={query}
              onValueChange={setQuery}
              placeholder="Search projects & workspaces..."
              className="min-w-0 flex-1 bg-transparent text-sm text-text-primary outline-none placeholder:text-text-muted"
            />
            <button
              type="button"
              title="Refresh repositories (⌘R)"
              aria-label="Refresh repositories (⌘R)"
              disabled={reposLoading}
              className="rounded-md p-1 text-text-muted hover:text-text-primary disabled:opacity-50"
              onClick={() => void useReposStore.getState().refresh()}
            >
              <RefreshCw aria-hidden="true" className={cn("size-3.5", reposLoading && "animate-spin")} />
            </button>
            <KbdHint>esc</KbdHint>
          </div>
          <CommandPrimitive.List className="min-h-0 flex-1 overflow-y-auto p-1.5">
            {shownWorkspaces.length === 0 && shownRepos.length === 0 && (
              <div className="flex flex-col items-center gap-1 px-4 py-10 text-center" data-testid="search-empty">
                <p className="text-sm font-medium text-text-primary">No results found</p>
                <p className="text-xs text-text-secondary">No projects or workspaces match “{query}”.</p>
              </div>
            )}
            {shownWorkspaces.length > 0 && (
              <CommandPrimitive.Group heading={`Workspaces · ${workspaces.length}`} className={groupClass}>
                {shownWorkspaces.map(({ workspace: w, projectLine }) => (
                  <CommandPrimitive.Item
                    key={w.id}
                    value={`workspace:${w.id}`}
                    disabled={!w.isOnline}
                    onSelect={() => openWorkspace(w.id)}
                    className={itemClass}
                  >
                    <span
                      aria-hidden="true"
                      className={cn("size-2 shrink-0 rounded-full", w.isOnline ? "bg-[#2EA043]" : "bg-[#9C9792]")}
                    />
                    <div className="flex min-w-0 flex-1 flex-col">
                      <span className="truncate text-[13px] font-medium text-text-primary">
                        <Highlight text={w.name} query={query} />
                      </span>
                      <span className="truncate text-[11px] text-text-muted">
                        <Highlight text={projectLine} query={query} />
                        {` · ${w.deviceName}`}
                      </span>
                    </div>
                    {!w.isOnline && <span className="text-[11px] font-medium text-[#E5484D]">Offline</span>}
                    <span className="rounded-sm border border-border px-1.5 text-[10px] text-text-secondary">Workspace</span>
                    <EnterHint />
                  </CommandPrimitive.Item>
                ))}
              </CommandPrimitive.Group>
            )}
            {shownRepos.length > 0 && (
              <CommandPrimitive.Group heading={`Projects · ${repos.length}`} className={groupClass}>
                {shownRepos.map(({ repo, starred: isStarred, active }) => (
                  <CommandPrimitive.Item
                    key={repo.id}
                    value={`project:${repo.id}`}
                    onSelect={() => openRepo(repo.id)}
                    className={itemClass}
                  >
                    <Star
                      aria-label={isStarred ? "Starred" : undefined}
                      aria-hidden={isStarred ? undefined : true}
                      className={cn("size-3.5 shrink-0", isStarred ? "fill-[#D4A017] text-[#D4A017]" : "text-text-muted")}
                    />
                    <span className="min-w-0 flex-1 truncate text-[13px] text-text-primary">
                      <Highlight text={repo.fullName} query={query} />
                    </span>
                    <span className="flex shrink-0 items-center gap-1.5 text-[11px] text-text-muted">
                      <span
                        aria-hidden="true"
                        className={cn("size-1.5 rounded-full", active > 0 ? "bg-[#2EA043]" : "bg-[#9C9792]")}
                      />
                      {active > 0 ? `${active} active` : "Idle"}
                    </span>
                    <EnterHint />
                  </CommandPrimitive.Item>
                ))}
              </CommandPrimitive.Group>
            )}
          </CommandPrimitive.List>
          <div className="flex items-center gap-4 border-t border-border px-3 py-2 text-[11px] text-text-muted">
            <FooterHint keys="↑↓" label="navigate" />
            <FooterHint keys="↵" label="open" />
            <FooterHint keys="⌘R" label="refresh" />
            <FooterHint keys="esc" label="close" />
          </div>
        </CommandPrimitive>
      </DialogContent>
    </Dialog>
  );
}

const groupClass =
  "[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1.5 [&_[cmdk-group-heading]]:text-[11px] [&_[cmdk-group-heading]]:font-medium [&_[cmdk-group-heading]]:uppercase [&_[cmdk-group-heading]]:tracking-[.05em] [&_[cmdk-group-heading]]:text-text-secondary";
const itemClass =
  "group flex cursor-pointer items-center gap-2.5 rounded-md px-2 py-1.5 data-[selected=true]:bg-accent data-[disabled=true]:cursor-not-allowed data-[disabled=true]:opacity-60";

function EnterHint() {
  return (
    <CornerDownLeft aria-hidden="true" className="hidden size-3.5 shrink-0 text-text-muted group-data-[selected=true]:block" />
  );
}

function FooterHint({ keys, label }: { keys: string; label: string }) {
  return (
    <span className="flex items-center gap-1.5">
      <KbdHint>{keys}</KbdHint>
      {label}
    </span>
  );
}
