// The commit graph of one project: the last 100 commits of HEAD or of all branches in coloured
// lanes, a filter bar, virtualised rows and a right-click menu. Loaded only by the Git sidebar's
// "Commit Graph" section, so its code stays in its own chunk.
import type { GraphCommit } from "@quillbeck/protocol";
import { cn } from "@quillbeck/ui";
import { useVirtualizer } from "@tanstack/react-virtual";
import { GitBranch } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { copyToClipboard } from "../../lib/clipboard";
import { gitLogGraph } from "../../lib/daemon-git-operations";
import { computeSwimlanes, headBranchName, LANE_HEIGHT, maxLaneCount } from "../../lib/git-swimlanes";
import { createLogger } from "../../lib/logger";
import { ContextMenu, type ContextMenuItem } from "./context-menu";
import { GitGraphRow } from "./git-graph-row";

const log = createLogger("git-graph");

export interface GitGraphProps {
  /** The project's folder name. */
  projectPath: string;
  /** The daemon's device when it is not this machine. */
  deviceId?: string;
  onCheckout?(ref: string): void;
  onCreateBranch?(name: string, startPoint: string): void;
}

type Filter = "HEAD" | "all";

export function GitGraph({ projectPath, deviceId, onCheckout, onCreateBranch }: GitGraphProps) {
  const [filter, setFilter] = useState<Filter>("HEAD");
  const [commits, setCommits] = useState<GraphCommit[]>([]);
  const [loading, setLoading] = useState(true);
  const [menu, setMenu] = useState<{ x: number; y: number; commit: GraphCommit } | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    // A reply for a filter (or project) no longer selected is dropped.
    let current = true;
    setLoading(true);
    gitLogGraph(projectPath, filter, 100, deviceId)
      .then((list) => current && setCommits(list))
      .catch((err: unknown) => current && log.error("log graph failed", err))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [projectPath, filter, deviceId]);

  const rows = useMemo(() => computeSwimlanes(commits), [commits]);
  const maxLanes = useMemo(() => maxLaneCount(rows), [rows]);
  const headIndex = commits.findIndex((c) => c.refs.some((r) => r.type === "HEAD"));
  const headRef = headIndex >= 0 ? commits[headIndex]!.refs.find((r) => r.type === "HEAD")! : undefined;
  const branch = (headRef && headBranchName(headRef.name)) || "HEAD";

  const virtualizer = useVirtualizer({ count: rows.length, getScrollElement: () => scrollRef.current, estimateSize: () => LANE_HEIGHT, overscan: 12 });

  const menuItems = (commit: GraphCommit): ContextMenuItem[] => [
    { label: "Copy Commit Hash", onClick: () => void copyToClipboard(commit.hash) },
    { label: "Copy Commit Message", onClick: () => void copyToClipboard(commit.subject) },
    { label: "Checkout (detached)", separator: true, disabled: !onCheckout, onClick: () => onCheckout?.(commit.hash) },
    {
      label: "Create Branch Here",
      disabled: !onCreateBranch,
      onClick: () => {
        const name = window.prompt("Branch name:");
        if (name) onCreateBranch?.(name, commit.hash);
      },
    },
    { label: "View Changes", separator: true, onClick: () => {} },
  ];

  const filterButton = (value: Filter, label: string, icon?: boolean) => (
    <button
      type="button"
      aria-pressed={filter === value}
      onClick={() => setFilter(value)}
      className={cn("flex items-center gap-1 rounded px-1.5 py-0.5 text-[10px] font-medium text-text-secondary", filter === value && "bg-black/[0.06]")}
    >
      {icon && <GitBranch aria-hidden="true" className="size-3" />}
      {label}
    </button>
  );

  return (
    <div data-slot="git-graph" className="flex h-full min-h-0 flex-col">
      <div data-slot="git-graph-filter" className="flex shrink-0 items-center gap-1 px-2 py-1">
        {filterButton("HEAD", branch, true)}
        {filterButton("all", "All Branches")}
      </div>
      {loading && rows.length === 0 ? (
        <div className="flex flex-1 items-center justify-center text-[12px] text-text-muted">Loading history...</div>
      ) : rows.length === 0 ? (
        <div className="flex flex-1 items-center justify-center text-[12px] text-text-muted">No commits found</div>
      ) : (
        <div ref={scrollRef} data-slot="git-graph-rows" className="min-h-0 flex-1 overflow-y-auto">
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((item) => {
              const row = rows[item.index]!;
              return (
                <div key={row.commit.hash} style={{ position: "absolute", top: 0, left: 0, right: 0, height: LANE_HEIGHT, transform: `translateY(${item.start}px)` }}>
                  <GitGraphRow
                    row={row}
                    maxLanes={maxLanes}
                    isHead={item.index === headIndex}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      setMenu({ x: e.clientX, y: e.clientY, commit: row.commit });
                    }}
                  />
                </div>
              );
            })}
          </div>
        </div>
      )}
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.commit)} onClose={() => setMenu(null)} />}
    </div>
  );
}
