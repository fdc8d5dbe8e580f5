// The starred repositories: a JSON array of repository ids in local storage, per machine.
export const STARRED_KEY = "quillbeck:starred";

/** The stored set; a missing or unreadable value gives an empty set. */
export function readStarred(): Set<string> {
  try {
    const raw = globalThis.localStorage?.getItem(STARRED_KEY);
    if (!raw) return new Set();
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? new Set(parsed.filter((id): id is string => typeof id === "string")) : new Set();
  } catch {
    return new Set();
  }
}

export function writeStarred(ids: ReadonlySet<string>): void {
  try {
    globalThis.localStorage?.setItem(STARRED_KEY, JSON.stringify([...ids]));
  } catch {
    // Storage full or unavailable: the stars last for this page only.
  }
}
