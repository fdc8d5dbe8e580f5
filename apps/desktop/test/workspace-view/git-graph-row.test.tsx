import type { GraphCommit } from "@quillbeck/protocol";
import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { GitGraphRow } from "../../src/components/workspace/git-graph-row";
import { computeSwimlanes, LANE_COLORS } from "../../src/lib/git-swimlanes";

const c = (hash: string, ...parentIds: string[]): GraphCommit => ({ hash, shortHash: hash, parentIds, subject: `s ${hash}`, author: "Ann", email: "", timestamp: 0, refs: [] });

const draw = (commits: GraphCommit[], index: number, maxLanes: number, isHead = false) => {
  const rows = computeSwimlanes(commits);
  const { container } = render(<GitGraphRow row={rows[index]!} maxLanes={maxLanes} isHead={isHead} />);
  const svg = container.querySelector("svg")!;
  return { svg, dot: svg.querySelector("circle")!, paths: [...svg.querySelectorAll("path")].map((p) => p.getAttribute("d")!) };
};

describe("GitGraphRow", () => {
  it("sizes the drawing by the lane count plus one", () => {
    const { svg } = draw([c("a")], 0, 3);
    expect(svg.getAttribute("width")).toBe("44");
    expect(svg.getAttribute("height")).toBe("22");
    expect(draw([c("a")], 0, 0).svg.getAttribute("width")).toBe("22");
  });

  it.each([
    [true, "4", "2"],
    [false, "2.5", "1.5"],
  ])("head %s: dot radius %s, outline %s", (isHead, r, stroke) => {
    const { dot } = draw([c("b", "a"), c("a")], 0, 1, isHead);
    expect(dot.getAttribute("r")).toBe(r);
    expect(dot.getAttribute("stroke-width")).toBe(stroke);
  });

  it("curves a shifted pass-through through the row's middle and starts parent lines below the dot", () => {
    // R is a root in lane 0, so the lane waiting for S shifts left in R's row.
    const rootRow = draw([c("A", "R"), c("B", "S"), c("R")], 2, 2).paths;
    expect(rootRow).toEqual(["M 16.5 0 C 16.5 11 5.5 11 5.5 22", "M 5.5 0 L 5.5 8.5"]);
    // a merge: the first parent straight down from below the dot, the second curving at (13.5 + 22) / 2
    const merge = draw([c("M", "A", "B"), c("A"), c("B")], 0, 2).paths;
    expect(merge).toEqual(["M 5.5 13.5 L 5.5 22", "M 5.5 13.5 C 5.5 17.75 16.5 17.75 16.5 22"]);
  });

  it("draws a root commit nobody waited for in grey, and a merge's first colour", () => {
    expect(draw([c("r")], 0, 1).dot.getAttribute("stroke")).toBe("#888");
    expect(draw([c("m", "a", "b"), c("a"), c("b")], 0, 2).dot.getAttribute("stroke")).toBe(LANE_COLORS[0]);
  });
});
