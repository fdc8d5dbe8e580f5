// Confinement of the paths that callers name: workspace-relative (or project-relative) with "/",
// no absolute paths, no "." / ".." / empty segments, no NUL, and nothing that resolves (links
// followed) outside the folder's real path.
import { lstatSync, realpathSync } from "node:fs";
import { dirname, join, sep } from "node:path";
import { HttpError } from "../server/http.ts";

export const OUTSIDE_WORKSPACE = "path outside the workspace";
export const OUTSIDE_PROJECT = "path outside the project";

/** The segments of a relative path, or null when its form is refused. */
export function pathSegments(rel: string): string[] | null {
  if (rel === "") return [];
  if (rel.includes("\0") || rel.startsWith("/")) return null;
  const parts = rel.split("/");
  for (const p of parts) if (p === "" || p === "." || p === "..") return null;
  return parts;
}

export function isInside(root: string, p: string): boolean {
  return p === root || p.startsWith(root.endsWith(sep) ? root : root + sep);
}

/** The real path of the deepest part of `abs` that exists (links followed). */
function deepestReal(abs: string): string {
  let p = abs;
  const rest: string[] = [];
  for (;;) {
    try {
      lstatSync(p);
      const real = realpathSync(p);
      return rest.length ? join(real, ...rest.reverse()) : real;
    } catch (err) {
      const code = (err as NodeJS.ErrnoException).code;
      // A dangling link exists but has no real path: its target decides, and it is outside.
      if (code !== "ENOENT" && code !== "ENOTDIR") throw new HttpError(400, OUTSIDE_WORKSPACE);
      try {
        lstatSync(p);
        return "\0dangling";
      } catch {
        /* missing: look at the parent */
      }
      const parent = dirname(p);
      if (parent === p) return p;
      rest.push(p.slice(parent.length + (parent.endsWith(sep) ? 0 : 1)));
      p = parent;
    }
  }
}

/**
 * The absolute path for `rel` under `realRoot` (already a real path), or a 400 with `message`.
 * `rel` itself is returned joined, not resolved: a link inside stays a link for delete and rename.
 */
export function confine(realRoot: string, rel: string, message = OUTSIDE_WORKSPACE): { abs: string; segments: string[] } {
  const segments = pathSegments(rel);
  if (!segments) throw new HttpError(400, message);
  const abs = segments.length ? join(realRoot, ...segments) : realRoot;
  let real: string;
  try {
    real = deepestReal(abs);
  } catch {
    throw new HttpError(400, message);
  }
  if (!isInside(realRoot, real)) throw new HttpError(400, message);
  return { abs, segments };
}
