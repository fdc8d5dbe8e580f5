// The signed-in area's own keys, Command or Control on every system: K toggles the search dialog
// (also the window event "beck:cmd-k", sent by the editors), N opens the add-project dialog. A
// Control key pressed inside a session terminal stays with its shell (kill-line, next-history).
import { useEffect } from "react";
import { anyCommand } from "../components/workspace/workspace-keys";
import { useGlobalDialogsStore } from "../stores/global-dialogs";

/** Window event that toggles the search dialog (sent by the file and diff editors). */
export const CMD_K_EVENT = "beck:cmd-k";

export function useAppLayoutKeys(): void {
  useEffect(() => {
    const dialogs = useGlobalDialogsStore.getState();
    const onDocumentKey = (e: KeyboardEvent) => {
      if (e.key === "k" && anyCommand(e)) {
        e.preventDefault();
        dialogs.toggleSearch();
      }
    };
    const onWindowKey = (e: KeyboardEvent) => {
      if (e.key === "n" && anyCommand(e)) {
        e.preventDefault();
        dialogs.setAddProjectOpen(true);
      }
    };
    const onCmdK = () => dialogs.toggleSearch();
    document.addEventListener("keydown", onDocumentKey);
    window.addEventListener("keydown", onWindowKey);
    window.addEventListener(CMD_K_EVENT, onCmdK);
    return () => {
      document.removeEventListener("keydown", onDocumentKey);
      window.removeEventListener("keydown", onWindowKey);
      window.removeEventListener(CMD_K_EVENT, onCmdK);
    };
  }, []);
}
