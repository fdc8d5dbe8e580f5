// Open state of the signed-in area's dialogs that are opened by keys rather than by the address:
// the search dialog (Cmd/Ctrl+K, or the window event "beck:cmd-k") and the add-project dialog
// (Cmd/Ctrl+N).
import { create } from "zustand";

export interface GlobalDialogsState {
  searchOpen: boolean;
  addProjectOpen: boolean;
  setSearchOpen(open: boolean): void;
  toggleSearch(): void;
  setAddProjectOpen(open: boolean): void;
}

export const useGlobalDialogsStore = create<GlobalDialogsState>()((set) => ({
  searchOpen: false,
  addProjectOpen: false,
  setSearchOpen: (searchOpen) => set({ searchOpen }),
  toggleSearch: () => set((s) => ({ searchOpen: !s.searchOpen })),
  setAddProjectOpen: (addProjectOpen) => set({ addProjectOpen }),
}));
