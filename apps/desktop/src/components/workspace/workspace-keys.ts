// Which keys the workspace page and the application layout act on. The page's modifier is Command
// on macOS and Control elsewhere; a key pressed inside a session terminal with Control held and
// Shift not held belongs to the shell (^W, ^P, ^K, ^N), on every system, so no listener acts on it.

/** Marks the element that holds a session's terminal. */
export const SESSION_TERMINAL_ATTR = "data-session-terminal";

export const QUICK_OPEN_EVENT = "beck:quick-open";
export const CLOSE_TAB_EVENT = "beck:close-tab";
export const OPEN_SEARCH_EVENT = "beck:open-search";
export const FOCUS_SEARCH_INPUT_EVENT = "beck:focus-search-input";

export function isMacPlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return /mac/i.test(data?.platform ?? navigator.platform ?? "");
}

function insideTerminal(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return el?.closest(`[${SESSION_TERMINAL_ATTR}]`) != null;
}

/** A key the terminal's shell receives untouched: Control without Shift, inside a session terminal. */
export function shellOwnsKey(e: KeyboardEvent): boolean {
  return e.ctrlKey && !e.shiftKey && insideTerminal(e.target);
}

/** The page's modifier held (Command on macOS, Control elsewhere), the shell's keys left alone. */
export function pageCommand(e: KeyboardEvent, mac = isMacPlatform()): boolean {
  if (shellOwnsKey(e)) return false;
  return mac ? e.metaKey : e.ctrlKey;
}

/** Command or Control on every system (the application layout's keys), the shell's keys left alone. */
export function anyCommand(e: KeyboardEvent): boolean {
  if (shellOwnsKey(e)) return false;
  return e.metaKey || e.ctrlKey;
}

export type PageKeyAction = "close-tab" | "quick-open" | "open-search";

/** The page's action for a key, if any. */
export function pageKeyAction(e: KeyboardEvent, mac = isMacPlatform()): PageKeyAction | null {
  if (!pageCommand(e, mac)) return null;
  const key = e.key.toLowerCase();
  if (e.shiftKey) return key === "f" ? "open-search" : null;
  if (key === "w") return "close-tab";
  if (key === "p") return "quick-open";
  return null;
}
