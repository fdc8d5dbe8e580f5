// Parsers of `git status` output into the records the Git sidebar and the deletion check read.
import type { GitChange, GitChangeStatus } from "@quillbeck/protocol";

const LETTERS: Record<string, GitChangeStatus> = {
  M: "modified",
  A: "added",
  D: "deleted",
  R: "renamed",
  C: "copied",
  T: "type_changed",
};

/** `status --porcelain=v2 -z`: a path changed on both sides gives the unstaged change first. */
export function parsePorcelainV2(out: string): GitChange[] {
  const fields = out.split("\0");
  const changes: GitChange[] = [];
  for (let i = 0; i < fields.length; i++) {
    const rec = fields[i];
    if (!rec) continue;
    const kind = rec[0];
    if (kind === "?") {
      changes.push({ path: rec.slice(2), status: "untracked", staged: false });
    } else if (kind === "u") {
      // u XY sub m1 m2 m3 mW h1 h2 h3 path
      changes.push({ path: nthRest(rec, 10), status: "conflict", staged: false });
    } else if (kind === "1" || kind === "2") {
      const xy = rec.slice(2, 4);
      // 1 XY sub mH mI mW hH hI path; 2 XY sub mH mI mW hH hI Xscore path, then the original.
      const path = nthRest(rec, kind === "1" ? 8 : 9);
      const originalPath = kind === "2" ? fields[++i] : undefined;
      const y = LETTERS[xy[1]];
      const x = LETTERS[xy[0]];
      if (y) changes.push({ path, status: y, staged: false });
      if (x) changes.push({ path, status: x, staged: true, ...(originalPath !== undefined && (xy[0] === "R" || xy[0] === "C") ? { originalPath } : {}) });
    }
  }
  return changes;
}

/** The text after the first `n` space-separated fields. */
function nthRest(rec: string, n: number): string {
  let at = 0;
  for (let k = 0; k < n; k++) at = rec.indexOf(" ", at) + 1;
  return rec.slice(at);
}

const CONFLICT_PAIRS = new Set(["DD", "AU", "UD", "UA", "DU", "AA", "UU"]);

/** `status --porcelain -z`: each side of a change one entry, untracked "?" unstaged. */
export function parsePorcelainV1(out: string): { path: string; status: string; staged: boolean }[] {
  const fields = out.split("\0");
  const entries: { path: string; status: string; staged: boolean }[] = [];
  for (let i = 0; i < fields.length; i++) {
    const rec = fields[i];
    if (rec.length < 4) continue;
    const x = rec[0];
    const y = rec[1];
    const path = rec.slice(3);
    if (x === "R" || x === "C") i++; // the original path follows
    if (x === "!") continue;
    if (x === "?") {
      entries.push({ path, status: "?", staged: false });
      continue;
    }
    if (CONFLICT_PAIRS.has(x + y)) {
      entries.push({ path, status: "U", staged: false });
      continue;
    }
    if (x !== " ") entries.push({ path, status: x, staged: true });
    if (y !== " ") entries.push({ path, status: y, staged: false });
  }
  return entries;
}
