// Appearance preferences of this machine, kept in local storage under "quillbeck:appearance" as
// `{ state: { theme, editorFontSize }, version: 0 }`. The store loads when it is created, before
// the boot runs, and writes the whole state back on every change.
import { invoke } from "@quillbeck/framework";
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { APPEARANCE_STORAGE_KEY, DARK_SCHEME_QUERY, applyTheme, isTheme, type Theme } from "../lib/theme";

export const DEFAULT_EDITOR_FONT_SIZE = 13;

export interface AppearanceState {
  theme: Theme;
  editorFontSize: number;
  setTheme(theme: Theme): void;
  setEditorFontSize(size: number): void;
}

function storedAppearance(): string | null {
  try {
    return window.localStorage.getItem(APPEARANCE_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** Asks the main window to follow the theme; the window may refuse, and only the page follows. */
function requestWindowTheme(theme: Theme): void {
  try {
    invoke("window.set_theme", { theme: theme === "system" ? null : theme }).catch(() => {});
  } catch {
    // No bridge here (a plain browser): nothing to ask.
  }
}

export const useAppearanceStore = create<AppearanceState>()(
  persist(
    (set) => ({
      theme: "system",
      editorFontSize: DEFAULT_EDITOR_FONT_SIZE,
      setTheme(theme) {
        set({ theme });
        applyTheme(theme);
        requestWindowTheme(theme);
      },
      setEditorFontSize(size) {
        set({ editorFontSize: size });
      },
    }),
    {
      name: APPEARANCE_STORAGE_KEY,
      version: 0,
      storage: createJSONStorage(() => window.localStorage),
      partialize: ({ theme, editorFontSize }) => ({ theme, editorFontSize }),
      // Only well-formed stored fields are taken; anything else keeps its default.
      merge(persisted, current) {
        const p = (persisted ?? {}) as Partial<Record<"theme" | "editorFontSize", unknown>>;
        return {
          ...current,
          ...(isTheme(p.theme) ? { theme: p.theme } : {}),
          ...(typeof p.editorFontSize === "number" && Number.isFinite(p.editorFontSize)
            ? { editorFontSize: p.editorFontSize }
            : {}),
        };
      },
      // Nothing stored leaves the page as it is (light until a theme is chosen).
      onRehydrateStorage: () => (state, error) => {
        if (state && !error && storedAppearance() !== null) applyTheme(state.theme);
      },
    },
  ),
);

// The system appearance changing re-applies a "system" theme.
if (typeof window !== "undefined" && typeof window.matchMedia === "function") {
  window.matchMedia(DARK_SCHEME_QUERY).addEventListener?.("change", () => {
    if (useAppearanceStore.getState().theme === "system") applyTheme("system");
  });
}
