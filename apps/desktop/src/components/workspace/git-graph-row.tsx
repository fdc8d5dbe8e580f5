// One row of the commit graph: the lanes drawn as an inline SVG, then the subject, the author and
// the ref badges.
import type { Ref } from "@quillbeck/protocol";
import { GitBranch, Globe, Tag } from "lucide-react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { headBranchName, LANE_HEIGHT, LANE_WIDTH, type SwimlaneRow } from "../../lib/git-swimlanes";

export interface GitGraphRowProps {
  row: SwimlaneRow;
  maxLanes: number;
  isHead: boolean;
  onClick?(): void;
  onContextMenu?(e: ReactMouseEvent): void;
}

const MID = LANE_HEIGHT / 2;
const STROKE = 1.5;
const centre = (lane: number) => lane * LANE_WIDTH + LANE_WIDTH / 2;

/** The straight line or the cubic curve from (x1, y1) down to (x2, LANE_HEIGHT), bending at `bendY`. */
function lanePath(x1: number, y1: number, x2: number, bendY: number): string {
  if (x1 === x2) return `M ${x1} ${y1} L ${x2} ${LANE_HEIGHT}`;
  return `M ${x1} ${y1} C ${x1} ${bendY} ${x2} ${bendY} ${x2} ${LANE_HEIGHT}`;
}

/** The commit's colour: its input lane's, else the output lane's at its index, else grey. */
export function commitColor(row: SwimlaneRow): string {
  const hash = row.commit.hash;
  return row.inputLanes.find((l) => l.id === hash)?.color ?? row.outputLanes[row.lane]?.color ?? "#888";
}

function RefBadge({ gitRef }: { gitRef: Ref }) {
  const { Icon, background, opacity, name } =
    gitRef.type === "HEAD"
      ? { Icon: GitBranch, background: "#0078D4", opacity: 1, name: headBranchName(gitRef.name) || "HEAD" }
      : gitRef.type === "remote"
        ? { Icon: Globe, background: "#16825D", opacity: 1, name: gitRef.name }
        : gitRef.type === "tag"
          ? { Icon: Tag, background: "#CB4B16", opacity: 1, name: gitRef.name }
          : { Icon: GitBranch, background: "#0078D4", opacity: 0.8, name: gitRef.name };
  return (
    <span
      data-slot="ref-badge"
      data-ref-type={gitRef.type}
      className="flex shrink-0 items-center gap-0.5 rounded-sm px-1 text-[9px] font-medium leading-[14px] text-white"
      style={{ background, opacity }}
    >
      <Icon aria-hidden="true" className="size-2.5" />
      {name}
    </span>
  );
}

export function GitGraphRow({ row, maxLanes, isHead, onClick, onContextMenu }: GitGraphRowProps) {
  const { commit, lane, inputLanes, outputLanes } = row;
  const width = (Math.max(maxLanes, 1) + 1) * LANE_WIDTH;
  const r = isHead ? 4 : 2.5;
  const color = commitColor(row);
  const x = centre(lane);
  const lines: { d: string; color: string }[] = [];
  inputLanes.forEach((input, i) => {
    if (input.id === commit.hash && i === inputLanes.findIndex((l) => l.id === commit.hash)) return;
    const out = outputLanes.findIndex((l) => l.id === input.id);
    if (out < 0) return;
    lines.push({ d: lanePath(centre(i), 0, centre(out), MID), color: input.color });
  });
  if (inputLanes.some((l) => l.id === commit.hash)) lines.push({ d: `M ${x} 0 L ${x} ${MID - r}`, color });
  for (const parent of commit.parentIds) {
    const out = outputLanes.findIndex((l) => l.id === parent);
    if (out < 0) continue;
    lines.push({ d: lanePath(x, MID + r, centre(out), (MID + r + LANE_HEIGHT) / 2), color: outputLanes[out]!.color });
  }
  return (
    <div
      data-slot="git-graph-row"
      data-hash={commit.hash}
      className="flex cursor-default items-center gap-1.5 pr-2 hover:bg-black/[0.03]"
      style={{ height: LANE_HEIGHT }}
      onClick={onClick}
      onContextMenu={onContextMenu}
    >
      <svg width={width} height={LANE_HEIGHT} className="shrink-0" aria-hidden="true">
        {lines.map((l, i) => (
          <path key={i} d={l.d} stroke={l.color} strokeWidth={STROKE} fill="none" />
        ))}
        <circle
          data-slot="commit-dot"
          cx={x}
          cy={MID}
          r={r}
          fill={isHead ? "var(--color-surface, #fff)" : color}
          stroke={color}
          strokeWidth={isHead ? 2 : STROKE}
        />
      </svg>
      <span className="min-w-0 flex-1 truncate text-[12px]">
        <span className="text-text-primary">{commit.subject}</span>
        <span className="ml-2 text-text-muted">{commit.author}</span>
      </span>
      {commit.refs.map((ref) => (
        <RefBadge key={`${ref.type}:${ref.name}`} gitRef={ref} />
      ))}
    </div>
  );
}
