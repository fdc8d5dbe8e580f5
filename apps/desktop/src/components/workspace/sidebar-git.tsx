// The Git sidebar: the merged change list of every project (staged and unstaged), the header
// counts and "more" menu, the change rows with their right-click menus, the commit graph of the
// first project (its own lazy chunk), and the commit box with the operations across projects.
import type { GitChange, GitChangeStatus } from "@quillbeck/protocol";
import { cn, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger, toast } from "@quillbeck/ui";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ChevronUp, Minus, MoreHorizontal, Plus, RefreshCw } from "lucide-react";
import { lazy, Suspense, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { copyToClipboard } from "../../lib/clipboard";
import type { GitCommitReply, GitRemoteReply, GitSyncReply } from "../../lib/daemon-git-operations";
import type { GitProject } from "../../stores/workspace-view/git-slice";
import { CollapsibleSection } from "./collapsible-section";
import { ContextMenu, type ContextMenuItem } from "./context-menu";

const GitGraph = lazy(() => import("./git-graph").then((m) => ({ default: m.GitGraph })));

/** The letter and colour of each change kind; any other status shows as "modified". */
export const STATUS_BADGE: Record<GitChangeStatus, { letter: string; color: string }> = {
  modified: { letter: "M", color: "#D4930D" },
  added: { letter: "A", color: "#2EA043" },
  deleted: { letter: "D", color: "#C94040" },
  renamed: { letter: "R", color: "#8839EF" },
  copied: { letter: "C", color: "#2EA043" },
  untracked: { letter: "U", color: "#6B6560" },
  conflict: { letter: "!", color: "#E5534B" },
  type_changed: { letter: "T", color: "#D4930D" },
  ignored: { letter: "I", color: "#6E7681" },
};

export interface SidebarGitProps {
  projects: GitProject[];
  /** One folder name per project of the workspace. */
  projectPaths: string[];
  selectedFile: string | null;
  deviceId?: string;
  onSelectChange(project: string, path: string): void;
  onStage(basePath: string, paths: string[]): void;
  onUnstage(basePath: string, paths: string[]): void;
  onStageAll(basePath: string): void;
  onUnstageAll(basePath: string): void;
  onCommit(basePath: string, message: string): Promise<GitCommitReply>;
  onAmend(basePath: string, message: string): Promise<GitCommitReply>;
  onPush(basePath: string): Promise<GitRemoteReply>;
  onPull(basePath: string): Promise<GitRemoteReply>;
  onStash(basePath: string, paths?: string[], message?: string): Promise<void>;
  onStashPop(basePath: string): Promise<void>;
  onUndoCommit(basePath: string): Promise<{ error?: string }>;
  onFetch(basePath: string): Promise<void>;
  onSync(basePath: string): Promise<GitSyncReply>;
  onLastCommitMessage(basePath: string): Promise<string>;
  onRefresh(): void | Promise<void>;
  onRevert(basePath: string, path: string, status: GitChangeStatus, originalPath?: string): void;
  onIgnore(basePath: string, path: string): void;
  onOpenFile(project: string, path: string): void;
  onCheckout(basePath: string, ref: string): void;
  onCreateBranch(basePath: string, name: string, startPoint: string): void;
}

export interface MergedChange extends GitChange {
  project: string;
  basePath: string;
}

const ROW_HEIGHT = 22;
const firstLine = (message: string) => message.split(/\r?\n/, 1)[0]!;
const failure = (err: unknown) => (err instanceof Error && err.message ? err.message : "unknown error");
const distinct = (list: string[]) => [...new Set(list)];

/** Every change of every project in project order, tagged with its project. */
export function mergeChanges(projects: GitProject[]): MergedChange[] {
  return projects.flatMap((p) => p.changes.map((c) => ({ ...c, project: p.name, basePath: p.path })));
}

function ChangeList({ changes, selectedFile, onRow, onAction, onMenu }: {
  changes: MergedChange[];
  selectedFile: string | null;
  onRow(c: MergedChange): void;
  onAction(c: MergedChange): void;
  onMenu(e: ReactMouseEvent, c: MergedChange): void;
}) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({ count: changes.length, getScrollElement: () => scrollRef.current, estimateSize: () => ROW_HEIGHT, overscan: 12 });
  return (
    <div ref={scrollRef} className="max-h-[200px] overflow-y-auto" data-slot="change-list">
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((item) => {
          const c = changes[item.index]!;
          const badge = STATUS_BADGE[c.status] ?? STATUS_BADGE.modified;
          const Icon = c.staged ? Minus : Plus;
          return (
            <div
              key={`${c.project}/${c.path}/${item.index}`}
              data-slot="change-row"
              data-path={`${c.project}/${c.path}`}
              data-selected={selectedFile === `${c.project}/${c.path}` || undefined}
              className={cn("group absolute inset-x-0 flex cursor-pointer items-center gap-1.5 pr-2 pl-5", selectedFile === `${c.project}/${c.path}` ? "bg-black/[0.04]" : "hover:bg-black/5")}
              style={{ height: ROW_HEIGHT, transform: `translateY(${item.start}px)` }}
              onClick={() => onRow(c)}
              onContextMenu={(e) => onMenu(e, c)}
            >
              <span className="w-3 shrink-0 font-mono text-[11px] font-semibold" style={{ color: badge.color }}>
                {badge.letter}
              </span>
              <span className="min-w-0 flex-1 truncate text-[13px] text-text-primary">{c.path}</span>
              <button
                type="button"
                aria-label={c.staged ? "Unstage" : "Stage"}
                className="hidden shrink-0 text-text-muted group-hover:block hover:text-text-primary"
                onClick={(e) => {
                  e.stopPropagation();
                  onAction(c);
                }}
              >
                <Icon aria-hidden="true" className="size-3" />
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function SidebarGit(props: SidebarGitProps) {
  const { projects } = props;
  const [message, setMessage] = useState("");
  const [amend, setAmend] = useState(false);
  const [committing, setCommitting] = useState(false);
  const [pushing, setPushing] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number; change: MergedChange } | null>(null);

  const merged = useMemo(() => mergeChanges(projects), [projects]);
  const staged = useMemo(() => merged.filter((c) => c.staged), [merged]);
  const unstaged = useMemo(() => merged.filter((c) => !c.staged), [merged]);
  const additions = merged.filter((c) => c.status === "added" || c.status === "untracked").length;
  const deletions = merged.filter((c) => c.status === "deleted").length;
  const paths = distinct(projects.map((p) => p.path));
  const graphProject = props.projectPaths[0];

  const runCommit = async () => {
    if (!message.trim() || (!amend && staged.length === 0) || committing) return;
    setCommitting(true);
    try {
      const targets = amend ? paths : distinct(staged.map((c) => c.basePath));
      let failed = false;
      for (const base of targets) {
        const r = await (amend ? props.onAmend(base, message) : props.onCommit(base, message));
        if (r.error) {
          failed = true;
          toast.error(`${amend ? "Amend" : "Commit"} failed: ${r.error}`);
        }
      }
      if (!failed) {
        toast.success(`${amend ? "Amended" : "Committed"}: ${firstLine(message)}`);
        setMessage("");
        if (amend) setAmend(false);
      }
      await props.onRefresh();
    } finally {
      setCommitting(false);
    }
  };

  const runRemote = async (kind: "Push" | "Pull") => {
    if (kind === "Push") setPushing(true);
    try {
      let failed = false;
      for (const base of paths) {
        const r = await (kind === "Push" ? props.onPush(base) : props.onPull(base));
        // A reply of `success: false` is a failure even without an error text.
        if (r.error || !r.success) {
          failed = true;
          toast.error(`${kind} failed: ${r.error ?? `${kind.toLowerCase()} failed`}`);
        }
      }
      if (!failed) toast.success(kind === "Push" ? "Pushed to remote" : "Pulled from remote");
      if (kind === "Pull") await props.onRefresh();
    } finally {
      if (kind === "Push") setPushing(false);
    }
  };

  const runUndo = async () => {
    for (const base of paths) {
      const r = await props.onUndoCommit(base);
      if (r.error) return void toast.error(`Undo failed: ${r.error}`);
    }
    toast.success("Last commit undone. Changes are now staged.");
    await props.onRefresh();
  };

  const runSync = async () => {
    for (const base of paths) {
      const r = await props.onSync(base);
      if (r.error) return void toast.error(r.failedStep ? `Sync failed at ${r.failedStep}: ${r.error}` : `Sync failed: ${r.error}`);
    }
    toast.success("Synced with remote");
    await props.onRefresh();
  };

  /** Fetch over the distinct projects; stash and pop over every status entry as listed. */
  const runSimple = async (targets: string[], run: (base: string) => Promise<void>, failText: string, doneText: string, reload: boolean) => {
    for (const base of targets) {
      try {
        await run(base);
      } catch (err) {
        return void toast.error(`${failText}: ${failure(err)}`);
      }
    }
    toast.success(doneText);
    if (reload) await props.onRefresh();
  };

  const toggleAmend = (on: boolean) => {
    setAmend(on);
    const first = paths[0];
    if (on && !message.trim() && first !== undefined) {
      props.onLastCommitMessage(first).then(
        (m) => setMessage((current) => (current.trim() ? current : m)),
        () => {},
      );
    }
  };

  const menuItems = (c: MergedChange): ContextMenuItem[] => {
    const copy: ContextMenuItem[] = [
      { label: "Copy Path", separator: true, onClick: () => void copyToClipboard(`${c.basePath}/${c.path}`) },
      { label: "Copy Relative Path", onClick: () => void copyToClipboard(c.path) },
    ];
    const openFile = { label: "Open File", onClick: () => props.onOpenFile(c.project, c.path) };
    const openChanges = { label: "Open Changes", onClick: () => props.onSelectChange(c.project, c.path) };
    const ignore = { label: "Add to .gitignore", separator: true, onClick: () => props.onIgnore(c.basePath, c.path) };
    if (c.staged) return [{ label: "Unstage", onClick: () => props.onUnstage(c.basePath, [c.path]) }, { ...openChanges, separator: true }, openFile, ...copy];
    const stage = { label: "Stage", onClick: () => props.onStage(c.basePath, [c.path]) };
    if (c.status === "untracked") return [stage, ignore, { ...openFile, separator: true }, ...copy];
    return [
      stage,
      { label: "Discard Changes", danger: true, onClick: () => props.onRevert(c.basePath, c.path, c.status, c.originalPath) },
      ignore,
      { ...openChanges, separator: true },
      openFile,
      ...copy,
    ];
  };

  const openMenu = (e: ReactMouseEvent, change: MergedChange) => {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, change });
  };
  const listProps = {
    selectedFile: props.selectedFile,
    onRow: (c: MergedChange) => props.onSelectChange(c.project, c.path),
    onAction: (c: MergedChange) => (c.staged ? props.onUnstage(c.basePath, [c.path]) : props.onStage(c.basePath, [c.path])),
    onMenu: openMenu,
  };
  const canCommit = message.trim() !== "" && (amend || staged.length > 0) && !committing;
  const iconButton = "flex size-[22px] items-center justify-center rounded text-text-muted hover:bg-black/5 hover:text-text-primary";

  return (
    <div data-slot="sidebar-git" className="flex h-full min-h-0 flex-col">
      <div className="flex shrink-0 items-center gap-1.5 px-3.5 pt-3 pb-1">
        <span className="text-[11px] font-semibold tracking-wider text-text-muted uppercase">Source Control</span>
        <span data-slot="git-counts" className="text-[11px]">
          {additions > 0 && <span style={{ color: "#2EA043" }}>+{additions}</span>}
          {additions > 0 && deletions > 0 && " "}
          {deletions > 0 && <span style={{ color: "#C94040" }}>-{deletions}</span>}
        </span>
        <span className="flex-1" />
        <button type="button" aria-label="Refresh" title="Refresh" className={iconButton} onClick={() => void props.onRefresh()}>
          <RefreshCw aria-hidden="true" className="size-3.5" />
        </button>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <button type="button" aria-label="More" title="More" className={iconButton}>
              <MoreHorizontal aria-hidden="true" className="size-3.5" />
            </button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end" className="w-[176px]">
            {projects.flatMap((p) => [
              <DropdownMenuItem key={`s:${p.path}`} onSelect={() => props.onStageAll(p.path)}>{`Stage All (${p.name})`}</DropdownMenuItem>,
              <DropdownMenuItem key={`u:${p.path}`} onSelect={() => props.onUnstageAll(p.path)}>{`Unstage All (${p.name})`}</DropdownMenuItem>,
            ])}
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      <CollapsibleSection label={`Staged Changes (${staged.length})`}>
        <ChangeList changes={staged} {...listProps} />
      </CollapsibleSection>
      <CollapsibleSection label={`Changes (${unstaged.length})`}>
        <ChangeList changes={unstaged} {...listProps} />
      </CollapsibleSection>
      <CollapsibleSection label="Commit Graph" defaultCollapsed fill separator>
        {graphProject !== undefined && (
          <Suspense fallback={null}>
            <GitGraph
              projectPath={graphProject}
              deviceId={props.deviceId}
              onCheckout={(ref) => props.onCheckout(graphProject, ref)}
              onCreateBranch={(name, start) => props.onCreateBranch(graphProject, name, start)}
            />
          </Suspense>
        )}
      </CollapsibleSection>
      <div className="mt-auto flex shrink-0 flex-col gap-1.5 border-t border-border p-2.5">
        <textarea
          rows={3}
          value={message}
          placeholder="Commit message..."
          aria-label="Commit message"
          onChange={(e) => setMessage(e.target.value)}
          className="resize-none rounded border border-border bg-white px-2 py-1 text-[12px] outline-none focus:border-text-muted"
        />
        <label className="flex items-center gap-1.5 text-[12px] text-text-secondary">
          <input type="checkbox" checked={amend} onChange={(e) => toggleAmend(e.target.checked)} />
          Amend
        </label>
        <div className="flex items-center gap-1.5">
          <div className="flex flex-1">
            <button
              type="button"
              disabled={!canCommit}
              onClick={() => void runCommit()}
              className="flex-1 rounded-l bg-text-primary px-2 py-1 text-[12px] text-white disabled:opacity-40"
            >
              {committing ? (amend ? "Amending..." : "Committing...") : amend ? "Amend" : "Commit"}
            </button>
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <button type="button" aria-label="More actions" className="rounded-r border-l border-white/20 bg-text-primary px-1.5 text-white">
                  <ChevronUp aria-hidden="true" className="size-3" />
                </button>
              </DropdownMenuTrigger>
              <DropdownMenuContent side="top" align="end" className="w-[144px] min-w-0">
                <DropdownMenuItem disabled={pushing} onSelect={() => void runRemote("Push")}>
                  {pushing ? "Pushing..." : "Push"}
                </DropdownMenuItem>
                <DropdownMenuItem onSelect={() => void runRemote("Pull")}>Pull</DropdownMenuItem>
                <DropdownMenuSeparator />
                <DropdownMenuItem onSelect={() => void runSimple(projects.map((p) => p.path), (b) => props.onStash(b), "Stash failed", "Changes stashed", true)}>Stash</DropdownMenuItem>
                <DropdownMenuItem onSelect={() => void runSimple(projects.map((p) => p.path), props.onStashPop, "Stash pop failed", "Stash popped", true)}>Pop Stash</DropdownMenuItem>
                <DropdownMenuSeparator />
                <DropdownMenuItem onSelect={() => void runSimple(paths, props.onFetch, "Fetch failed", "Fetched from remote", false)}>Fetch</DropdownMenuItem>
                <DropdownMenuSeparator />
                <DropdownMenuItem onSelect={() => void runUndo()} style={{ color: "#C94040" }}>
                  Undo Last Commit
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </div>
          <button type="button" onClick={() => void runSync()} className="rounded border border-border px-2 py-1 text-[12px] text-text-primary hover:bg-black/5">
            Sync
          </button>
        </div>
      </div>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.change)} onClose={() => setMenu(null)} />}
    </div>
  );
}
