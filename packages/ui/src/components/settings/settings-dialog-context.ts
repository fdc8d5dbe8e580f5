import { createContext, useContext } from "react";

// Lets a settings panel inside the dialog name the dialog with its title.
const SettingsDialogContext = createContext(false);

export const SettingsDialogProvider = SettingsDialogContext.Provider;

export function useInSettingsDialog(): boolean {
  return useContext(SettingsDialogContext);
}
