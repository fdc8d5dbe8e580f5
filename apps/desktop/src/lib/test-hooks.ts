// Hooks for journeys, present only in builds whose `testHooks` setting is on (dev and test
// builds): a WebDriver script can drive the stores the way the screens will.
import { useAppearanceStore } from "../stores/appearance";
import { useGlobalDialogsStore } from "../stores/global-dialogs";
import type { Theme } from "./theme";
import { settings } from "./config";
import { authTestHooks, type AuthTestHooks } from "./auth-test-hooks";
import { claudeTestHooks, type ClaudeTestHooks } from "./claude-test-hooks";
import { listTestHooks, type ListTestHooks } from "./list-test-hooks";
import { daemonTestHooks, type DaemonTestHooks } from "./daemon-test-hooks";
import { deviceTestHooks, type DeviceTestHooks } from "./device-test-hooks";

export interface TestHooks extends AuthTestHooks, ListTestHooks, ClaudeTestHooks, DaemonTestHooks, DeviceTestHooks {
  setTheme(theme: Theme): void;
  appearance(): { theme: Theme; editorFontSize: number };
  /** Whether the key-opened dialogs of the signed-in area are open. */
  globalDialogs(): { searchOpen: boolean; addProjectOpen: boolean };
}

export function installTestHooks(): void {
  if (!settings.testHooks || "__QB_TEST_HOOKS__" in window) return;
  const hooks: TestHooks = {
    ...authTestHooks(),
    ...listTestHooks(),
    ...claudeTestHooks(),
    ...daemonTestHooks(),
    ...deviceTestHooks(),
    setTheme: (theme) => useAppearanceStore.getState().setTheme(theme),
    appearance: () => {
      const { theme, editorFontSize } = useAppearanceStore.getState();
      return { theme, editorFontSize };
    },
    globalDialogs: () => {
      const { searchOpen, addProjectOpen } = useGlobalDialogsStore.getState();
      return { searchOpen, addProjectOpen };
    },
  };
  Object.defineProperty(window, "__QB_TEST_HOOKS__", { value: Object.freeze(hooks) });
}
