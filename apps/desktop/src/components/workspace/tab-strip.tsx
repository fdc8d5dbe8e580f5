// The strip of open tabs above the workspace's content area: Claude sessions, terminals, files and
// diffs, with the marks of a finished session and of an unsaved file.
import { cn } from "@quillbeck/ui";
import { Bell, Bot, File, GitBranch, Terminal, X, type LucideIcon } from "lucide-react";

export type WorkspaceTabKind = "claude" | "terminal" | "file" | "diff";

export interface WorkspaceTab {
  id: string;
  kind: WorkspaceTabKind;
  label: string;
  /** A file tab with unsaved changes. */
  modified: boolean;
}

const TAB_ICONS: Record<WorkspaceTabKind, LucideIcon> = {
  claude: Bot,
  terminal: Terminal,
  file: File,
  diff: GitBranch,
};

/** The mark colour of a finished session and of an unsaved file. */
const MARK = "text-[#D4930D]";

export interface TabStripProps {
  tabs: WorkspaceTab[];
  activeTabId: string;
  /** Sessions that finished while their tab was not looked at. */
  completedSessionIds: ReadonlySet<string> | readonly string[];
  onSelect(id: string): void;
  onClose(id: string): void;
}

/** The strip's warm grey has a dark counterpart so that the labels stay readable in the dark theme. */
export function TabStrip({ tabs, activeTabId, completedSessionIds, onSelect, onClose }: TabStripProps) {
  const completed = completedSessionIds instanceof Set ? completedSessionIds : new Set(completedSessionIds);
  return (
    <div
      role="tablist"
      aria-label="Open tabs"
      data-slot="tab-strip"
      className="scrollbar-hide flex h-9 shrink-0 items-stretch overflow-x-auto border-b border-border bg-[#F3F1ED] px-1 dark:bg-muted"
    >
      {tabs.map((tab) => {
        const Icon = TAB_ICONS[tab.kind];
        const active = tab.id === activeTabId;
        return (
          <div
            key={tab.id}
            role="tab"
            tabIndex={active ? 0 : -1}
            aria-selected={active}
            data-tab-id={tab.id}
            data-kind={tab.kind}
            className={cn(
              "group flex shrink-0 cursor-pointer select-none items-center gap-1.5 border-b-2 px-3.5 text-xs whitespace-nowrap",
              active
                ? "border-text-primary bg-surface font-medium text-text-primary"
                : "border-transparent text-text-secondary hover:text-text-primary",
            )}
            onClick={() => onSelect(tab.id)}
            onKeyDown={(event) => {
              if (event.key === "Enter" || event.key === " ") {
                event.preventDefault();
                onSelect(tab.id);
              }
            }}
          >
            <Icon aria-hidden="true" data-slot="tab-icon" className="size-3 shrink-0" />
            <span data-slot="tab-label">{tab.label}</span>
            {completed.has(tab.id) && (
              <Bell aria-label="Finished" role="img" data-slot="tab-completed" className={cn("size-2.5 shrink-0 animate-bounce", MARK)} />
            )}
            {tab.modified && (
              <span aria-label="Unsaved changes" data-slot="tab-modified" className={cn("text-[10px] leading-none", MARK)}>
                ●
              </span>
            )}
            <button
              type="button"
              aria-label={`Close ${tab.label}`}
              data-slot="tab-close"
              className="invisible flex shrink-0 items-center justify-center rounded-sm text-text-muted group-hover:visible hover:text-text-primary focus-visible:visible"
              onClick={(event) => {
                event.stopPropagation();
                onClose(tab.id);
              }}
              onKeyDown={(event) => event.stopPropagation()}
            >
              <X aria-hidden="true" className="size-3" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
