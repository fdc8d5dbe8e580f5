// The application's self-update: when to look for an update, and the flow from the offer to the
// restart. Checks run silently at start, every five minutes, when the window gains focus or becomes
// visible and after each authentication of the cloud socket; "Check for updates…" in the menu runs
// a visible one. The state guard of `checkForUpdates` absorbs triggers that coincide.
//
// The pending update (the plug-in's handle) and the background timer live beside the store: the
// handle is not plain data. Like `failedVersion`, they are forgotten on restart.
import { create } from "zustand";
import { crashReporter } from "../lib/crash-reporting";
import { createLogger } from "../lib/logger";
import {
  checkForUpdate,
  downloadUpdate as downloadWithPlugin,
  errorDetail,
  installUpdate,
  onCheckForUpdatesMenu,
  relaunchApp,
  updaterAvailable,
  type Update,
} from "../lib/updater";
import { addAuthenticatedListener } from "./cloud-ws";

const log = createLogger("updater");

export const CHECK_INTERVAL_MS = 300_000;

export const LATEST_VERSION_TEXT = "You are on the latest version.";

export type AppUpdateStatus = "idle" | "checking" | "available" | "downloading" | "ready" | "installing" | "error";

export interface AppUpdateState {
  state: AppUpdateStatus;
  /** Download progress in per cent; null while the total size is unknown. */
  progress: number | null;
  /** The text shown in the "error" state. */
  error: string | null;
  /** The version offered by the last successful check. */
  availableVersion: string | null;
  /** The version whose download failed: silent checks skip it until a visible check or a restart. */
  failedVersion: string | null;
  checkForUpdates(silent: boolean): Promise<void>;
  downloadUpdate(): Promise<void>;
  applyUpdate(): Promise<void>;
  dismiss(): void;
}

let pending: Update | null = null;
let backgroundTimer: ReturnType<typeof setInterval> | null = null;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The per-cent value of `received` bytes out of `length`: null unless the length is known and positive. */
export function downloadPercent(received: number, length: number | null): number | null {
  return length !== null && length > 0 ? Math.min(100, (received / length) * 100) : null;
}

export const useAppUpdateStore = create<AppUpdateState>()((set, get) => ({
  state: "idle",
  progress: null,
  error: null,
  availableVersion: null,
  failedVersion: null,

  async checkForUpdates(silent) {
    const { state } = get();
    if (state !== "idle" && state !== "error") return;
    set({ state: "checking", error: null });
    log.info("checking for updates…");
    let update: Update | null;
    try {
      update = await checkForUpdate();
    } catch (e) {
      if (silent) {
        log.warn("silent check failed:", messageOf(e));
        set({ state: "idle" });
      } else {
        log.error("check failed:", messageOf(e));
        set({ state: "error", error: messageOf(e) });
      }
      return;
    }
    if (!update) {
      log.info("no update available");
      set(silent ? { state: "idle" } : { state: "error", error: LATEST_VERSION_TEXT });
      return;
    }
    if (silent && update.version === get().failedVersion) {
      log.info("skipping", update.version, "— previously failed, waiting for manual retry or restart");
      set({ state: "idle" });
      return;
    }
    log.info("update found:", update.version);
    pending = update;
    set({ state: "available", availableVersion: update.version });
  },

  async downloadUpdate() {
    const update = pending;
    if (!update || get().state !== "available") return;
    const version = get().availableVersion;
    log.info("starting download:", version);
    set({ state: "downloading", progress: 0 });
    let length: number | null = null;
    let received = 0;
    try {
      await downloadWithPlugin(update, (event) => {
        switch (event.event) {
          case "Started":
            length = event.data.contentLength ?? null;
            log.info("download started, content-length:", length);
            // Without a known size the bar turns indeterminate at once, not at the first chunk.
            set({ progress: downloadPercent(received, length) });
            break;
          case "Progress":
            received += event.data.chunkLength;
            set({ progress: downloadPercent(received, length) });
            break;
          case "Finished":
            set({ progress: 100 });
            break;
        }
      });
    } catch (e) {
      const detail = errorDetail(e);
      log.error("download failed:", detail);
      crashReporter.captureException(e, version ? { context: "updater-download", version } : { context: "updater-download" });
      if (pending === update) pending = null;
      set({ state: "error", error: `Download failed: ${detail}`, failedVersion: version });
      return;
    }
    log.info("download complete — ready to install");
    set({ state: "ready", failedVersion: null });
  },

  async applyUpdate() {
    const update = pending;
    // A second "Restart" while the first installs would install twice.
    if (!update || get().state === "installing") return;
    log.info("installing update…");
    set({ state: "installing" });
    try {
      await installUpdate(update);
      log.info("install complete, relaunching");
      await relaunchApp();
    } catch (e) {
      const detail = errorDetail(e);
      log.error("install failed:", detail);
      const version = get().availableVersion;
      crashReporter.captureException(e, version ? { context: "updater-install", version } : { context: "updater-install" });
      set({ state: "error", error: `Install failed: ${detail}` });
    }
  },

  dismiss() {
    set({ state: "idle", error: null });
  },
}));

/** Starts a silent check without waiting for it. */
export function checkNow(): void {
  void useAppUpdateStore.getState().checkForUpdates(true);
}

function onVisibilityChange(): void {
  if (document.visibilityState === "visible") checkNow();
}

/**
 * Starts the background checks: one at once, then every five minutes, on focus and visibility. A
 * second call does nothing, and so does a call outside the host.
 */
export function startUpdaterBackground(): void {
  // A page outside the host (the browser journeys, a dev server) has nothing to update.
  if (backgroundTimer !== null || !updaterAvailable()) return;
  backgroundTimer = setInterval(checkNow, CHECK_INTERVAL_MS);
  document.addEventListener("visibilitychange", onVisibilityChange);
  window.addEventListener("focus", checkNow);
  addAuthenticatedListener(checkNow);
  checkNow();
}

/** Subscribes to the menu's "check-for-updates" event: each one starts a visible check. */
export async function registerUpdaterMenuListener(): Promise<void> {
  if (!updaterAvailable()) return;
  await onCheckForUpdatesMenu(() => void useAppUpdateStore.getState().checkForUpdates(false));
}
