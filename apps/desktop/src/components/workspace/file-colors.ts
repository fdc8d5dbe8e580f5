// Tree colours from the Git changes of the workspace, keyed by workspace-relative path.
import type { GitChange } from "@quillbeck/protocol";

export const STATUS_COLORS: Readonly<Record<string, string>> = {
  modified: "#D4930D",
  added: "#2EA043",
  untracked: "#2EA043",
  deleted: "#C94040",
  renamed: "#8839EF",
  copied: "#2EA043",
  conflict: "#E5534B",
  type_changed: "#D4930D",
  ignored: "#6E7681",
};

export function fileColor(change: GitChange | undefined): string | undefined {
  return change ? STATUS_COLORS[change.status] : undefined;
}

interface Tally {
  conflict: boolean;
  deleted: boolean;
  additions: number;
  modifications: number;
}

const ADDITIONS = new Set(["added", "untracked", "copied"]);
const MODIFICATIONS = new Set(["modified", "renamed", "type_changed"]);

/**
 * Every folder's colour, computed once per decorations map: each change counts for all the
 * folders above its path. A conflict wins, then a deletion, then more additions than
 * modifications (green), then any addition or modification (amber); "ignored" counts for nothing.
 */
export function folderColors(decorations: ReadonlyMap<string, GitChange> | Record<string, GitChange>): Map<string, string> {
  const tallies = new Map<string, Tally>();
  const entries = decorations instanceof Map ? decorations.entries() : Object.entries(decorations);
  for (const [path, change] of entries) {
    const s = change.status;
    if (s !== "conflict" && s !== "deleted" && !ADDITIONS.has(s) && !MODIFICATIONS.has(s)) continue;
    for (let slash = path.indexOf("/"); slash !== -1; slash = path.indexOf("/", slash + 1)) {
      const folder = path.slice(0, slash);
      let t = tallies.get(folder);
      if (!t) tallies.set(folder, (t = { conflict: false, deleted: false, additions: 0, modifications: 0 }));
      if (s === "conflict") t.conflict = true;
      else if (s === "deleted") t.deleted = true;
      else if (ADDITIONS.has(s)) t.additions++;
      else t.modifications++;
    }
  }
  const colors = new Map<string, string>();
  for (const [folder, t] of tallies) {
    if (t.conflict) colors.set(folder, "#E5534B");
    else if (t.deleted) colors.set(folder, "#C94040");
    else if (t.additions > t.modifications) colors.set(folder, "#2EA043");
    else if (t.additions + t.modifications > 0) colors.set(folder, "#D4930D");
  }
  return colors;
}

/** The part of a name the rename input selects: up to its last "." unless that is its first character. */
export function renameSelectionEnd(name: string): number {
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? name.length : dot;
}

/** The new path of a rename, or null when it cancels (blank) or changes nothing. */
export function renameTarget(oldPath: string, typed: string): string | null {
  if (typed.trim() === "") return null;
  const slash = oldPath.lastIndexOf("/");
  const next = slash === -1 ? typed : `${oldPath.slice(0, slash + 1)}${typed}`;
  return next === oldPath ? null : next;
}

/** The path an inline create makes inside `folder` ("" the top level), or null when it cancels. */
export function createTarget(folder: string, typed: string): string | null {
  if (typed.trim() === "") return null;
  return folder ? `${folder}/${typed}` : typed;
}
