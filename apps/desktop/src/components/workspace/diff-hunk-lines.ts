// The line rules of the diff tab's hunks, free of the editor so they can be tested on their own.
import type { DiffHunk } from "@quillbeck/protocol";

/** `line` kept inside a document of `lines` lines (1-based): a hunk at line 0 or past the end never throws. */
export const clampLine = (line: number, lines: number) => Math.min(Math.max(1, Math.floor(line) || 1), Math.max(1, lines));

const holds = (hunk: DiffHunk, line: number) => {
  const start = hunk.newStart;
  const end = hunk.newStart + Math.max(hunk.newCount, 1) - 1;
  return line >= start && line <= end;
};

/**
 * The hunk "Stage/Unstage Selected Lines" acts on, or undefined. Staging takes the first hunk whose
 * new-side range holds the selection's first line, else the first holding its last line; unstaging
 * looks only at the first line. The lines are clamped to the document first, and a hunk with no
 * new-side lines counts as the single line it sits at (line 1 for `newStart` 0).
 */
export function hunkForSelection(hunks: readonly DiffHunk[], fromLine: number, toLine: number, staged: boolean, docLines: number): DiffHunk | undefined {
  const first = clampLine(Math.min(fromLine, toLine), docLines);
  const last = clampLine(Math.max(fromLine, toLine), docLines);
  const placed = hunks.map((h) => ({ hunk: h, at: { ...h, newStart: clampLine(h.newStart, docLines) } }));
  const byFirst = placed.find((p) => holds(p.at, first));
  if (byFirst || staged) return byFirst?.hunk;
  return placed.find((p) => holds(p.at, last))?.hunk;
}
