// The set-up slice: the workspace's set-up state and the handlers of the daemon's set-up messages.
import { createLogger } from "../../lib/logger";
import { failedSetupProgress, nextSetupProgress, type SetupStatus, type WorkspaceSetupProgressState } from "./setup-progress";
import type { WorkspaceViewSlice } from "./types";

const log = createLogger("workspace-view");

type Message = Record<string, unknown>;

export interface SetupSlice {
  setupStatus: SetupStatus | null;
  setupProgress: WorkspaceSetupProgressState | null;
  setupError: string | null;
  onSetupProgress(message: Message): void;
  onSetupReady(message: Message): void;
  onSetupFailed(message: Message): void;
}

export const createSetupSlice =
  (initialSetupStatus: SetupStatus | null): WorkspaceViewSlice<SetupSlice> =>
  (set, get) => ({
    setupStatus: initialSetupStatus,
    setupProgress: null,
    setupError: null,

    onSetupProgress(message) {
      const next = nextSetupProgress(get().setupProgress, message);
      if ("invalid" in next) {
        log.warn("setup progress ignored:", next.invalid);
        return;
      }
      set({ setupStatus: "setting_up", setupProgress: next.record });
    },

    onSetupReady() {
      set({ setupStatus: "ready", setupProgress: null, setupError: null });
      const s = get();
      void s.loadFileTree();
      void s.loadSessions();
      void s.loadGit();
      void s.loadTunnels();
    },

    onSetupFailed(message) {
      const { error, phase } = message;
      if (phase !== undefined && !failedSetupProgress(null, phase)) log.warn("setup failure names an unknown phase:", phase);
      set({
        setupStatus: "failed",
        setupProgress: failedSetupProgress(get().setupProgress, phase),
        setupError: typeof error === "string" && error !== "" ? error : "Unknown error",
      });
    },
  });
