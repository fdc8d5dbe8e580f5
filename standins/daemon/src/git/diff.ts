// `git diff` output cut into hunks, each with a patch that applies exactly that hunk.
import type { DiffHunk } from "@quillbeck/protocol";

const HUNK = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/;

export function parseHunks(diff: string): DiffHunk[] {
  if (!diff) return [];
  const lines = diff.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  const first = lines.findIndex((l) => l.startsWith("@@ "));
  if (first < 0) return [];
  const header = lines.slice(0, first).join("\n") + "\n";
  const hunks: DiffHunk[] = [];
  let cur: (DiffHunk & { raw: string[] }) | null = null;
  let oldLine = 0;
  let newLine = 0;
  const flush = () => {
    if (!cur) return;
    const { raw, ...h } = cur;
    hunks.push({ ...h, patch: header + raw.join("\n") + "\n" });
  };
  for (let i = first; i < lines.length; i++) {
    const l = lines[i];
    const m = HUNK.exec(l);
    if (m) {
      flush();
      const oldStart = Number(m[1]);
      const newStart = Number(m[3]);
      cur = { oldStart, oldCount: m[2] === undefined ? 1 : Number(m[2]), newStart, newCount: m[4] === undefined ? 1 : Number(m[4]), header: l, lines: [], patch: "", raw: [l] };
      oldLine = oldStart;
      newLine = newStart;
      continue;
    }
    if (!cur) continue;
    if (l.startsWith("diff --git ")) break; // a second file: never part of one file's hunks
    cur.raw.push(l);
    const content = l.slice(1).replace(/\r$/, "");
    if (l[0] === "+") cur.lines.push({ type: "add", content, oldLine: 0, newLine: newLine++ });
    else if (l[0] === "-") cur.lines.push({ type: "remove", content, oldLine: oldLine++, newLine: 0 });
    else if (l[0] === " ") cur.lines.push({ type: "context", content, oldLine: oldLine++, newLine: newLine++ });
  }
  flush();
  return hunks;
}

/**
 * The file paths a hunk patch touches, or an error text: exactly one file, a plain
 * modification (no renames, copies or mode games), paths given as a/<path> and b/<path>.
 */
export function patchPaths(patch: string): { paths: string[] } | { error: string } {
  const lines = patch.split("\n");
  let diffLines = 0;
  const paths: string[] = [];
  for (const l of lines) {
    if (l.startsWith("diff ")) diffLines++;
    if (/^(rename|copy) (from|to) /.test(l) || l.startsWith("similarity index")) return { error: "a hunk patch may not rename or copy files" };
    if (l.startsWith("--- ") || l.startsWith("+++ ")) {
      const name = l.slice(4).replace(/\t$/, "");
      if (name === "/dev/null") continue;
      if (name.startsWith('"')) return { error: "quoted paths are not accepted in a hunk patch" };
      if (!name.startsWith("a/") && !name.startsWith("b/")) return { error: "a hunk patch names its files as a/<path> and b/<path>" };
      paths.push(name.slice(2));
    }
  }
  if (diffLines !== 1) return { error: "a hunk patch must touch exactly one file" };
  if (paths.length === 0) return { error: "the patch names no file" };
  if (new Set(paths).size !== 1) return { error: "a hunk patch must touch exactly one file" };
  return { paths: [paths[0]] };
}
