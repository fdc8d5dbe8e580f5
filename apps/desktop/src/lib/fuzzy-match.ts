// The fuzzy scorer of the quick-open palette: ranks file paths against a typed query, the file
// name first, the whole path as the fallback.

export interface FuzzyResult {
  path: string;
  score: number;
  /** Positions in `path` (UTF-16 offsets) of the matched characters. */
  indices: number[];
}

export const LABEL_MATCH_THRESHOLD = 65536;
export const LABEL_PREFIX_THRESHOLD = 131072;
export const SEPARATORS: readonly string[] = ["/", ".", "-", "_", " "];
export const QUICK_OPEN_LIMIT = 50;

/**
 * Lower-cased one code unit at a time, keeping a unit whose lower case is longer ("İ" becomes
 * two units), so every position in the copy is the same position in the original.
 */
export function lowerKeepingIndices(text: string): string {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    const low = ch.toLowerCase();
    out += low.length === 1 ? low : ch;
  }
  return out;
}

const isUpper = (c: number) => c >= 65 && c <= 90;

function isWordStart(text: string, p: number): boolean {
  if (p === 0) return true;
  if (SEPARATORS.includes(text[p - 1]!)) return true;
  return isUpper(text.charCodeAt(p)) && !isUpper(text.charCodeAt(p - 1));
}

/**
 * Matches `query` (with its lower-cased copy) against `text` from `from` on; the score, or -1
 * when a character is missing. The matched positions land in `indices` (cleared first).
 */
function matchChars(query: string, lowQuery: string, text: string, lowText: string, from: number, indices: number[]): number {
  indices.length = 0;
  let score = 0;
  let prev = -1;
  for (let i = 0; i < lowQuery.length; i++) {
    const q = lowQuery[i]!;
    let first = -1;
    let pos = -1;
    for (let p = prev < 0 ? from : prev + 1; p < lowText.length; p++) {
      if (lowText[p] !== q) continue;
      if (first < 0) first = p;
      if (isWordStart(text, p)) {
        pos = p;
        break;
      }
    }
    if (pos < 0) pos = first;
    if (pos < 0) return -1;
    score += 1;
    if (query[i] === text[pos]) score += 1;
    if (isWordStart(text, pos)) {
      score += 8;
      if (pos > 0 && text[pos - 1] === "/") score += 5;
    }
    if (i > 0 && pos === prev + 1) score += i <= 3 ? 5 : 3;
    indices.push(pos - from);
    prev = pos;
  }
  return score;
}

/** The score of one path and its indices, or null when it does not match. */
function scorePath(query: string, lowQuery: string, path: string, lowPath: string): { score: number; indices: number[] } | null {
  const start = path.lastIndexOf("/") + 1;
  const indices: number[] = [];
  const name = path.slice(start);
  const lowName = lowPath.slice(start);
  const nameScore = matchChars(query, lowQuery, name, lowName, 0, indices);
  if (nameScore >= 0) {
    let base = LABEL_MATCH_THRESHOLD;
    if (lowName.startsWith(lowQuery)) base = LABEL_PREFIX_THRESHOLD + Math.floor((100 * lowQuery.length) / lowName.length + 0.5);
    const dot = lowName.lastIndexOf(".");
    const stem = dot > 0 ? lowName.slice(0, dot) : lowName;
    if (stem === lowQuery) base += 200;
    return { score: base + nameScore, indices: indices.map((i) => i + start) };
  }
  const pathScore = matchChars(query, lowQuery, path, lowPath, 0, indices);
  return pathScore >= 0 ? { score: pathScore, indices: indices.slice() } : null;
}

// Lower-cased copies are made once per loaded list, not on every keystroke.
const lowered = new WeakMap<readonly string[], string[]>();
function loweredList(candidates: readonly string[]): string[] {
  let low = lowered.get(candidates);
  if (!low) {
    low = candidates.map(lowerKeepingIndices);
    lowered.set(candidates, low);
  }
  return low;
}

interface Ranked extends FuzzyResult {
  order: number;
}

const before = (a: Ranked, b: Ranked) =>
  a.score !== b.score ? a.score > b.score : a.path.length !== b.path.length ? a.path.length < b.path.length : a.order < b.order;

/** The best `limit` candidates for `query`, best first. */
export function fuzzyMatch(query: string, candidates: readonly string[], limit = QUICK_OPEN_LIMIT): FuzzyResult[] {
  if (limit <= 0) return [];
  if (query === "") return candidates.slice(0, limit).map((path) => ({ path, score: 0, indices: [] }));
  const lowQuery = lowerKeepingIndices(query);
  const low = loweredList(candidates);
  // A bounded selection kept sorted: the best `limit` so far, worst last.
  const best: Ranked[] = [];
  for (let n = 0; n < candidates.length; n++) {
    const path = candidates[n]!;
    const hit = scorePath(query, lowQuery, path, low[n]!);
    if (!hit) continue;
    const item: Ranked = { path, score: hit.score, indices: hit.indices, order: n };
    if (best.length === limit && !before(item, best[best.length - 1]!)) continue;
    let at = best.length;
    while (at > 0 && before(item, best[at - 1]!)) at--;
    best.splice(at, 0, item);
    if (best.length > limit) best.pop();
  }
  return best.map(({ path, score, indices }) => ({ path, score, indices }));
}
