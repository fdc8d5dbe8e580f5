import type { GraphCommit } from "@quillbeck/protocol";
import { describe, expect, it } from "vitest";
import { computeSwimlanes, headBranchName, LANE_COLORS, maxLaneCount } from "../../src/lib/git-swimlanes";

const c = (hash: string, ...parentIds: string[]): GraphCommit => ({
  hash,
  shortHash: hash.slice(0, 7),
  parentIds,
  subject: `commit ${hash}`,
  author: "A",
  email: "a@example.test",
  timestamp: 0,
  refs: [],
});
const ids = (lanes: { id: string }[]) => lanes.map((l) => l.id);

describe("computeSwimlanes", () => {
  it("keeps a linear history in one lane", () => {
    const rows = computeSwimlanes([c("c3", "c2"), c("c2", "c1"), c("c1")]);
    expect(rows.map((r) => r.lane)).toEqual([0, 0, 0]);
    expect(rows[0]!.inputLanes).toEqual([]);
    expect(rows[2]!.outputLanes).toEqual([]);
    expect(maxLaneCount(rows)).toBe(1);
  });

  it("opens a lane in the next colour for a merge's second parent", () => {
    const rows = computeSwimlanes([c("M", "A", "B"), c("A", "R"), c("B", "R"), c("R")]);
    expect(rows[0]!.lane).toBe(0);
    expect(rows[0]!.outputLanes).toEqual([
      { id: "A", color: LANE_COLORS[0] },
      { id: "B", color: LANE_COLORS[1] },
    ]);
    expect(rows[1]!.lane).toBe(0);
    expect(rows[1]!.outputLanes[0]).toEqual({ id: "R", color: LANE_COLORS[0] });
  });

  it("puts a second branch tip in a new lane at the right and cycles the colours", () => {
    const tips = Array.from({ length: 9 }, (_, i) => c(`t${i}`, `p${i}`));
    const rows = computeSwimlanes(tips);
    expect(rows.map((r) => r.lane)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(rows[8]!.outputLanes[8]!.color).toBe("#0078D4");
    // parents outside the list stay open to the bottom
    expect(ids(rows[8]!.outputLanes)).toEqual(tips.map((t) => t.parentIds[0]));
  });

  it("lets a second lane waiting for the same commit pass through and stay open", () => {
    const rows = computeSwimlanes([c("X", "P"), c("Y", "P"), c("P")]);
    expect(ids(rows[2]!.inputLanes)).toEqual(["P", "P"]);
    expect(rows[2]!.lane).toBe(0);
    expect(ids(rows[2]!.outputLanes)).toEqual(["P"]);
    expect(rows[2]!.outputLanes[0]!.color).toBe(LANE_COLORS[1]);
  });

  it("counts at least one lane for an empty history", () => {
    expect(maxLaneCount(computeSwimlanes([]))).toBe(1);
  });
});

describe("headBranchName", () => {
  it.each([
    ["HEAD -> main", "main"],
    ["HEAD->feat/x", "feat/x"],
    ["HEAD", ""],
  ])("%s gives %j", (ref, name) => expect(headBranchName(ref)).toBe(name));
});
