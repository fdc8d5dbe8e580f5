// The diff tab's line rules: which hunk "Stage/Unstage Selected Lines" picks, and the clamping
// that keeps a hunk at line 0 or past the document's end from throwing.
import { describe, expect, it } from "vitest";
import type { DiffHunk } from "@quillbeck/protocol";
import { clampLine, hunkForSelection } from "../../src/components/workspace/diff-hunk-lines";

const hunk = (newStart: number, newCount: number): DiffHunk => ({ oldStart: newStart, oldCount: 1, newStart, newCount, header: `@@ ${newStart} @@`, lines: [], patch: `p${newStart}` });
const hunks = [hunk(3, 2), hunk(10, 3), hunk(20, 1)];

describe("hunkForSelection", () => {
  it.each([
    ["inside a hunk", 11, 12, false, "p10"],
    ["inside a hunk, staged", 11, 12, true, "p10"],
    ["from outside into a hunk, working tree", 6, 11, false, "p10"],
    ["from outside into a hunk, staged", 6, 11, true, undefined],
    ["outside every hunk", 6, 8, false, undefined],
    ["the first line wins over the last", 4, 21, false, "p3"],
    ["reversed selection", 12, 6, false, "p10"],
  ])("%s", (_, from, to, staged, patch) => {
    expect(hunkForSelection(hunks, from, to, staged, 30)?.patch).toBe(patch);
  });

  it("places a zero-count hunk at newStart 0 (a deleted file) on line 1", () => {
    expect(hunkForSelection([hunk(0, 0)], 1, 1, false, 1)?.patch).toBe("p0");
    expect(hunkForSelection([hunk(0, 0)], 1, 1, true, 1)?.patch).toBe("p0");
  });

  it("clamps a hunk past the document's end to its last line", () => {
    expect(hunkForSelection([hunk(50, 2)], 5, 5, false, 5)?.patch).toBe("p50");
  });
});

describe("clampLine", () => {
  it.each([
    [0, 10, 1],
    [-3, 10, 1],
    [5, 10, 5],
    [11, 10, 10],
    [3, 0, 1],
    [Number.NaN, 4, 1],
  ])("clamps %d in %d lines to %d", (line, lines, out) => {
    expect(clampLine(line, lines)).toBe(out);
  });
});
