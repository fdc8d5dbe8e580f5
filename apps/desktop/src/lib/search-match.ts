// Matching of the search dialog: a literal, case-insensitive search for the query, never a
// regular expression built from it.

/**
 * `text` lower-cased one character at a time, with `origin[i]` the offset in `text` of the
 * character that lowered code unit `i` came from (and `origin[length]` the end of `text`).
 * Per character, so the query and every text fold the same way (no context rules such as the
 * final sigma), and a length-changing character ("İ" becomes two code units) maps back whole.
 */
function fold(text: string): { lowered: string; origin: number[] } {
  let lowered = "";
  const origin: number[] = [];
  for (let i = 0; i < text.length; ) {
    const ch = String.fromCodePoint(text.codePointAt(i)!);
    const low = ch.toLowerCase();
    for (let k = 0; k < low.length; k++) origin.push(i);
    lowered += low;
    i += ch.length;
  }
  origin.push(text.length);
  return { lowered, origin };
}

const foldQuery = (query: string) => fold(query).lowered;

/** Whether `text` contains `query`, ignoring case; the empty query matches everything. */
export function matchesQuery(text: string, query: string): boolean {
  return query === "" || fold(text).lowered.includes(foldQuery(query));
}

export interface HighlightRange {
  start: number;
  end: number;
}

/**
 * The occurrences of `query` in `text`, ignoring case, as ranges of `text` itself (UTF-16
 * offsets, left to right, never overlapping). A range covers whole characters of `text`: a match
 * that begins or ends inside the lower-cased form of one character takes in that character.
 */
export function highlightRanges(text: string, query: string): HighlightRange[] {
  if (query === "" || text === "") return [];
  const needle = foldQuery(query);
  const { lowered, origin } = fold(text);
  const ranges: HighlightRange[] = [];
  for (let at = lowered.indexOf(needle); at >= 0; at = lowered.indexOf(needle, at + needle.length)) {
    const start = origin[at]!;
    const lastChar = origin[at + needle.length - 1]!;
    const end = lastChar + String.fromCodePoint(text.codePointAt(lastChar)!).length;
    const last = ranges[ranges.length - 1];
    if (last && start < last.end) last.end = Math.max(last.end, end);
    else ranges.push({ start, end });
  }
  return ranges;
}
