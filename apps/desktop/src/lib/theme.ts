// The page's theme: a dark effective theme is the class `dark` on the document's root element,
// which switches the design tokens.

export type Theme = "system" | "light" | "dark";
export type EffectiveTheme = "light" | "dark";

export const THEMES: readonly Theme[] = ["system", "light", "dark"];
export const APPEARANCE_STORAGE_KEY = "quillbeck:appearance";
export const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

export function isTheme(value: unknown): value is Theme {
  return typeof value === "string" && (THEMES as readonly string[]).includes(value);
}

export function systemPrefersDark(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(DARK_SCHEME_QUERY).matches
    : false;
}

export function effectiveTheme(theme: unknown, prefersDark = systemPrefersDark()): EffectiveTheme {
  return theme === "dark" || (theme === "system" && prefersDark) ? "dark" : "light";
}

export function applyTheme(theme: unknown, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("dark", effectiveTheme(theme) === "dark");
}

/**
 * Applies the stored theme before anything renders. Nothing stored: nothing is done (light until
 * a theme is chosen). Anything unreadable is ignored.
 */
export function applyStoredTheme(storage: Storage = window.localStorage): void {
  try {
    const raw = storage.getItem(APPEARANCE_STORAGE_KEY);
    if (raw === null) return;
    const stored = JSON.parse(raw) as { state?: { theme?: unknown } } | null;
    applyTheme(stored?.state?.theme ?? "system");
  } catch {
    // A broken stored value leaves the page light.
  }
}
