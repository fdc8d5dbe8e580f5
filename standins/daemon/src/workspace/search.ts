// Full-text search with rg: its JSON records turned into matches with UTF-16 offsets, ordered by
// file, line and column, kept per workspace for a minute so every page comes from one rg run.
import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { HttpError } from "../server/http.ts";

export const MAX_KEPT_MATCHES = 20_000;
export const MAX_LINE_CHARS = 2_000;
const CACHE_MS = 60_000;
const RG_TIMEOUT_MS = 30_000;

/** rg from <state>/bin/, then <state>/bin/sidecar/, then PATH. */
export function findRg(stateRoot: string): string {
  for (const p of [join(stateRoot, "bin", "rg"), join(stateRoot, "bin", "sidecar", "rg")]) {
    try {
      accessSync(p, constants.X_OK);
      return p;
    } catch {
      /* next */
    }
  }
  return "rg";
}

export interface SearchQuery {
  query: string;
  path: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export interface Match {
  file: string;
  line: number;
  text: string;
  matchStart: number;
  matchEnd: number;
}

export interface SearchRun {
  matches: Match[];
  totalMatches: number;
  totalFiles: number;
}

/**
 * Decodes UTF-8 (invalid bytes become U+FFFD, one per byte) and maps every byte offset to the
 * UTF-16 offset of the text decoded so far.
 */
export function decodeWithIndex(bytes: Buffer): { text: string; at: Uint32Array } {
  const at = new Uint32Array(bytes.length + 1);
  let text = "";
  let units = 0;
  let i = 0;
  while (i < bytes.length) {
    const b = bytes[i];
    let len = 0;
    let cp = 0;
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if (b >= 0xc2 && b <= 0xdf) {
      len = 2;
      cp = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
      len = 3;
      cp = b & 0x0f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      len = 4;
      cp = b & 0x07;
    }
    let ok = len > 0 && i + len <= bytes.length;
    for (let k = 1; ok && k < len; k++) {
      const c = bytes[i + k];
      if ((c & 0xc0) !== 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3f);
    }
    if (ok && ((len === 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len === 4 && (cp < 0x10000 || cp > 0x10ffff)))) ok = false;
    if (!ok) {
      len = 1;
      cp = 0xfffd;
    }
    for (let k = 0; k < len; k++) at[i + k] = units;
    const ch = String.fromCodePoint(cp);
    text += ch;
    units += ch.length;
    i += len;
  }
  at[bytes.length] = units;
  return { text, at };
}

function field(v: { text?: string; bytes?: string } | undefined): Buffer {
  if (!v) return Buffer.alloc(0);
  return v.text !== undefined ? Buffer.from(v.text, "utf8") : Buffer.from(v.bytes ?? "", "base64");
}

/** One rg "match" record as the page's matches: one per submatch. */
export function recordMatches(data: {
  path: { text?: string; bytes?: string };
  lines: { text?: string; bytes?: string };
  line_number: number;
  submatches: { start: number; end: number }[];
}): Match[] {
  let file = field(data.path).toString("utf8");
  if (file.startsWith("./")) file = file.slice(2);
  let bytes = field(data.lines);
  if (bytes[bytes.length - 1] === 0x0a) bytes = bytes.subarray(0, bytes.length - (bytes[bytes.length - 2] === 0x0d ? 2 : 1));
  const { text, at } = decodeWithIndex(bytes);
  const clamp = (n: number) => at[Math.min(n, bytes.length)];
  const subs = data.submatches.map((s) => ({ start: clamp(s.start), end: clamp(s.end) }));
  let shown = text;
  let shift = 0;
  if (text.length > MAX_LINE_CHARS && subs.length) {
    // A long line is cut to a window around its first match.
    let start = Math.max(0, Math.min(subs[0].start - 200, text.length - MAX_LINE_CHARS));
    if (start > 0 && isLowSurrogate(text.charCodeAt(start))) start--;
    let end = Math.min(text.length, start + MAX_LINE_CHARS);
    if (end < text.length && isLowSurrogate(text.charCodeAt(end))) end++;
    shown = text.slice(start, end);
    shift = start;
  }
  return subs.map((s) => ({
    file,
    line: data.line_number,
    text: shown,
    matchStart: Math.max(0, Math.min(shown.length, s.start - shift)),
    matchEnd: Math.max(0, Math.min(shown.length, s.end - shift)),
  }));
}

const isLowSurrogate = (c: number) => c >= 0xdc00 && c <= 0xdfff;

export function rgArgs(q: SearchQuery, target: string, excludes: string[]): string[] {
  return [
    "--json",
    "--no-config",
    "--hidden",
    q.caseSensitive ? "-s" : "-i",
    ...(q.wholeWord ? ["-w"] : []),
    ...(q.regex ? [] : ["-F"]),
    ...excludes,
    "-e",
    q.query,
    "--",
    target,
  ];
}

/** Runs rg to the end (or until `signal` aborts it, or 30 s pass) and orders its matches. */
export function runSearch(rg: string, cwd: string, args: string[], signal: AbortSignal): Promise<SearchRun> {
  return new Promise((ok, fail) => {
    const child = spawn(rg, args, { cwd, stdio: ["ignore", "pipe", "pipe"] });
    const perFile = new Map<string, Match[]>();
    let totalMatches = 0;
    let kept = 0;
    let stderr = "";
    const kill = () => child.kill("SIGKILL");
    const timer = setTimeout(kill, RG_TIMEOUT_MS);
    signal.addEventListener("abort", kill, { once: true });
    child.stderr.on("data", (b: Buffer) => {
      if (stderr.length < 16_384) stderr += b.toString("utf8");
    });
    const lines = createInterface({ input: child.stdout, crlfDelay: Infinity });
    lines.on("line", (line) => {
      if (!line.startsWith('{"type":"match"')) return;
      try {
        const rec = JSON.parse(line) as { data: Parameters<typeof recordMatches>[0] };
        const n = rec.data.submatches.length;
        totalMatches += n;
        if (kept >= MAX_KEPT_MATCHES * 4) {
          // rg's order across files is not path order: keep enough to sort, count the rest.
          const file = field(rec.data.path).toString("utf8");
          if (!perFile.has(file.startsWith("./") ? file.slice(2) : file)) perFile.set(file, []);
          return;
        }
        const ms = recordMatches(rec.data);
        kept += ms.length;
        const list = perFile.get(ms[0]?.file ?? "") ?? [];
        list.push(...ms);
        if (ms.length) perFile.set(ms[0].file, list);
      } catch {
        /* a record rg did not finish */
      }
    });
    child.on("error", (e) => {
      clearTimeout(timer);
      fail(new HttpError(500, `rg: ${e.message}`));
    });
    child.on("close", (code) => {
      clearTimeout(timer);
      signal.removeEventListener("abort", kill);
      if (signal.aborted) return fail(new HttpError(499, "search cancelled"));
      if (code === 2 && totalMatches === 0) {
        const first = stderr.split("\n").find((l) => l.trim() !== "") ?? "rg failed";
        return fail(new HttpError(400, first.replace(/^rg: /, "").trim() === "regex parse error:" ? stderr.trim().slice(0, 2000) : first.trim()));
      }
      if (code !== 0 && code !== 1 && code !== 2) return fail(new HttpError(500, `rg exited with status ${code}`));
      const files = [...perFile.keys()].sort();
      const matches: Match[] = [];
      for (const f of files) {
        for (const m of perFile.get(f)!) {
          if (matches.length >= MAX_KEPT_MATCHES) break;
          matches.push(m);
        }
      }
      ok({ matches, totalMatches, totalFiles: perFile.size });
    });
  });
}

/** Runs kept per workspace for a minute; a change to the workspace drops them. */
export class SearchCache {
  private readonly entries = new Map<string, { at: number; generation: number; run: Promise<SearchRun> }>();

  get(workspaceId: string, generation: number, key: string, start: () => Promise<SearchRun>): Promise<SearchRun> {
    const now = Date.now();
    for (const [k, e] of this.entries) if (now - e.at > CACHE_MS) this.entries.delete(k);
    const id = `${workspaceId}\0${key}`;
    const hit = this.entries.get(id);
    if (hit && hit.generation === generation) return hit.run;
    const run = start();
    this.entries.set(id, { at: now, generation, run });
    run.catch(() => this.entries.delete(id));
    return run;
  }
}

export function page(run: SearchRun, offset: number, limit: number) {
  const slice = run.matches.slice(offset, offset + limit);
  const results: { file: string; matches: { line: number; text: string; matchStart: number; matchEnd: number }[] }[] = [];
  for (const m of slice) {
    let last = results[results.length - 1];
    if (!last || last.file !== m.file) results.push((last = { file: m.file, matches: [] }));
    last.matches.push({ line: m.line, text: m.text, matchStart: m.matchStart, matchEnd: m.matchEnd });
  }
  return { results, totalMatches: run.totalMatches, totalFiles: run.totalFiles, hasMore: offset + limit < run.matches.length };
}
