// Lanes of the commit graph: which column each commit sits in and which lines pass through its row.
import type { GraphCommit } from "@quillbeck/protocol";

/** Width of one lane in px. */
export const LANE_WIDTH = 11;
/** Height of one graph row in px. */
export const LANE_HEIGHT = 22;
/** Lane colours, used in turn as lanes open; the ninth lane takes the first again. */
export const LANE_COLORS = ["#0078D4", "#C239B3", "#16825D", "#CB4B16", "#6F42C1", "#E36209", "#0E8A16", "#D73A49"] as const;

/** A lane waiting for the commit `id`, drawn in `color`. */
export interface Swimlane {
  id: string;
  color: string;
}

export interface SwimlaneRow {
  commit: GraphCommit;
  /** The commit's column. */
  lane: number;
  /** Lanes entering the row from above. */
  inputLanes: Swimlane[];
  /** Lanes leaving the row below. */
  outputLanes: Swimlane[];
}

/**
 * One pass over the commits, newest first (each commit after all of its children). A parent that is
 * not in the list keeps its lane open to the bottom.
 */
export function computeSwimlanes(commits: readonly GraphCommit[]): SwimlaneRow[] {
  let lanes: Swimlane[] = [];
  let colorCounter = 0;
  const nextColor = () => LANE_COLORS[colorCounter++ % LANE_COLORS.length]!;
  const rows: SwimlaneRow[] = [];
  for (const commit of commits) {
    const inputLanes = lanes.slice();
    let lane = lanes.findIndex((l) => l.id === commit.hash);
    let working = lanes;
    if (lane < 0) {
      working = [...lanes, { id: commit.hash, color: nextColor() }];
      lane = working.length - 1;
    }
    const color = working[lane]!.color;
    const [first, ...rest] = commit.parentIds;
    const outputLanes: Swimlane[] = [];
    working.forEach((l, i) => {
      if (i !== lane) outputLanes.push(l);
      else if (first !== undefined) outputLanes.push({ id: first, color });
    });
    for (const parent of rest) {
      if (!outputLanes.some((l) => l.id === parent)) outputLanes.push({ id: parent, color: nextColor() });
    }
    rows.push({ commit, lane, inputLanes, outputLanes });
    lanes = outputLanes;
  }
  return rows;
}

/** The widest row's lane count (input or output), at least 1. */
export function maxLaneCount(rows: readonly SwimlaneRow[]): number {
  let max = 1;
  for (const r of rows) max = Math.max(max, r.inputLanes.length, r.outputLanes.length);
  return max;
}

/** The branch a HEAD ref names: "HEAD -> main" gives "main"; a lone "HEAD" gives "". */
export function headBranchName(refName: string): string {
  return refName.replace(/^HEAD\s*(->\s*)?/, "");
}
