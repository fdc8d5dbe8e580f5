// The signed-in area's command palette over the team's workspaces and projects (Cmd/Ctrl+K).
// Filtering is a literal, case-insensitive "contains" over each item's match text, with every hit
// marked in what the item shows. The list is virtualised (a team may hold a thousand items), so
// the selection, the arrow keys and Enter are kept here over the whole list, not over the rows
// that happen to be in the document.
import type { UnifiedRepo, WorkspaceSummary } from "@quillbeck/protocol";
import { Dialog, DialogContent, DialogTitle, KbdHint, cn } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useVirtualizer } from "@tanstack/react-virtual";
import { CornerDownLeft, RefreshCw, Search, Star } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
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
  const listId = useId();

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
  const workspaceItems = useMemo<WorkspaceItem[]>(
    () =>
      workspaces.map((w) => ({
        workspace: w,
        match: `workspace ${w.name} ${w.branch} ${w.projects.map((p) => p.fullName).join(" ")}`,
        projectLine: w.projects.map((p) => p.fullName).join(", "),
      })),
    [workspaces],
  );
  const repoItems = useMemo<ProjectItem[]>(() => {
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

  // One flat list of group headings and items, in display order; a group without a match is left out.
  const rows = useMemo<Row[]>(() => {
    const out: Row[] = [];
    if (shownWorkspaces.length > 0) {
      out.push({ kind: "heading", key: "h:workspaces", label: `Workspaces · ${workspaces.length}` });
      for (const item of shownWorkspaces) {
        out.push({ kind: "workspace", key: `workspace:${item.workspace.id}`, item, disabled: !item.workspace.isOnline });
      }
    }
    if (shownRepos.length > 0) {
      out.push({ kind: "heading", key: "h:projects", label: `Projects · ${repos.length}` });
      for (const item of shownRepos) out.push({ kind: "project", key: `project:${item.repo.id}`, item, disabled: false });
    }
    return out;
  }, [shownWorkspaces, shownRepos, workspaces.length, repos.length]);

  // The selection follows the query: the first enabled item whenever the list changes.
  const [selected, setSelected] = useState<string | null>(null);
  const firstEnabled = useMemo(() => rows.findIndex(isSelectable), [rows]);
  useEffect(() => {
    setSelected(firstEnabled >= 0 ? rows[firstEnabled]!.key : null);
  }, [rows, firstEnabled]);
  const selectedIndex = useMemo(() => rows.findIndex((r) => r.key === selected), [rows, selected]);

  const listRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => listRef.current,
    estimateSize: (i) => ROW_HEIGHT[rows[i]!.kind],
    getItemKey: (i) => rows[i]!.key,
    overscan: 8,
    initialRect: { width: 520, height: 400 },
  });

  const close = () => onOpenChange(false);
  const openRow = (row: Row | undefined) => {
    if (!row || !isSelectable(row)) return;
    close();
    if (row.kind === "workspace") {
      void navigate({ to: `/workspaces/${row.item.workspace.id}` });
    } else if (row.kind === "project") {
      const id = row.item.repo.id;
      void navigate({
        to: "/",
        search: ((prev: Record<string, unknown>) => ({ ...prev, dialog: "create-workspace", repo: id })) as never,
      });
    }
  };

  const move = (step: 1 | -1) => {
    for (let i = selectedIndex + step; i >= 0 && i < rows.length; i += step) {
      if (isSelectable(rows[i]!)) {
        setSelected(rows[i]!.key);
        virtualizer.scrollToIndex(i, { align: "auto" });
        return;
      }
    }
  };
  const onInputKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      move(e.key === "ArrowDown" ? 1 : -1);
    } else if (e.key === "Enter") {
      e.preventDefault();
      openRow(rows[selectedIndex]);
    }
  };

  const optionId = (key: string) => `${listId}-${key}`;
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
        <div className="flex items-center gap-2 border-b border-border px-3 py-2.5">
          <Search aria-hidden="true" className="size-4 shrink-0 text-text-muted" />
          <input
            ref={inputRef}
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-autocomplete="list"
            aria-activedescendant={selected !== null ? optionId(selected) : undefined}
            autoComplete="off"
            spellCheck={false}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onInputKeyDown}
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
        {rows.length === 0 ? (
          <div className="flex flex-col items-center gap-1 px-4 py-10 text-center" data-testid="search-empty">
            <p className="text-sm font-medium text-text-primary">No results found</p>
            <p className="text-xs text-text-secondary">No projects or workspaces match “{query}”.</p>
          </div>
        ) : null}
        <div
          ref={listRef}
          id={listId}
          role="listbox"
          aria-label="Projects and workspaces"
          className={cn("min-h-0 flex-1 overflow-y-auto p-1.5", rows.length === 0 && "hidden")}
          style={{ maxHeight: 400 }}
        >
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((v) => {
              const row = rows[v.index]!;
              const style = { transform: `translateY(${v.start}px)`, height: v.size };
              if (row.kind === "heading") {
                return (
                  <div
                    key={row.key}
                    role="presentation"
                    className="absolute inset-x-0 top-0 flex items-end px-2 pb-1.5 text-[11px] font-medium uppercase tracking-[.05em] text-text-secondary"
                    style={style}
                  >
                    {row.label}
                  </div>
                );
              }
              const isSelected = row.key === selected;
              return (
                <div
                  key={row.key}
                  id={optionId(row.key)}
                  role="option"
                  aria-selected={isSelected}
                  aria-disabled={row.disabled || undefined}
                  data-value={row.key}
                  data-selected={isSelected || undefined}
                  className={cn(
                    "absolute inset-x-0 top-0 flex cursor-pointer items-center gap-2.5 rounded-md px-2",
                    isSelected && "bg-accent",
                    row.disabled && "cursor-not-allowed opacity-60",
                  )}
                  style={style}
                  onPointerMove={() => !row.disabled && !isSelected && setSelected(row.key)}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => openRow(row)}
                >
                  {row.kind === "workspace" ? (
                    <WorkspaceOption item={row.item} query={query} />
                  ) : (
                    <ProjectOption item={row.item} query={query} />
                  )}
                  {isSelected && <CornerDownLeft aria-hidden="true" className="size-3.5 shrink-0 text-text-muted" />}
                </div>
              );
            })}
          </div>
        </div>
        <div className="flex items-center gap-4 border-t border-border px-3 py-2 text-[11px] text-text-muted">
          <FooterHint keys="↑↓" label="navigate" />
          <FooterHint keys="↵" label="open" />
          <FooterHint keys="⌘R" label="refresh" />
          <FooterHint keys="esc" label="close" />
        </div>
      </DialogContent>
    </Dialog>
  );
}

interface WorkspaceItem {
  workspace: WorkspaceSummary;
  match: string;
  projectLine: string;
}
interface ProjectItem {
  repo: UnifiedRepo;
  match: string;
  starred: boolean;
  active: number;
}
type Row =
  | { kind: "heading"; key: string; label: string }
  | { kind: "workspace"; key: string; item: WorkspaceItem; disabled: boolean }
  | { kind: "project"; key: string; item: ProjectItem; disabled: boolean };

const ROW_HEIGHT: Record<Row["kind"], number> = { heading: 30, workspace: 48, project: 34 };
const isSelectable = (row: Row) => row.kind !== "heading" && !row.disabled;

function WorkspaceOption({ item: { workspace: w, projectLine }, query }: { item: WorkspaceItem; query: string }) {
  return (
    <>
      <span aria-hidden="true" className={cn("size-2 shrink-0 rounded-full", w.isOnline ? "bg-[#2EA043]" : "bg-[#9C9792]")} />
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
    </>
  );
}

function ProjectOption({ item: { repo, starred, active }, query }: { item: ProjectItem; query: string }) {
  return (
    <>
      <Star
        aria-label={starred ? "Starred" : undefined}
        aria-hidden={starred ? undefined : true}
        className={cn("size-3.5 shrink-0", starred ? "fill-[#D4A017] text-[#D4A017]" : "text-text-muted")}
      />
      <span className="min-w-0 flex-1 truncate text-[13px] text-text-primary">
        <Highlight text={repo.fullName} query={query} />
      </span>
      <span className="flex shrink-0 items-center gap-1.5 text-[11px] text-text-muted">
        <span aria-hidden="true" className={cn("size-1.5 rounded-full", active > 0 ? "bg-[#2EA043]" : "bg-[#9C9792]")} />
        {active > 0 ? `${active} active` : "Idle"}
      </span>
    </>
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
