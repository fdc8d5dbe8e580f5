// The framework's updater and process plug-ins, as the update store uses them: ask the configured
// manifest for a newer version, download and verify it (with progress), install it into the install
// root and start the app afresh. The signature checks are the host's; nothing here goes around them.
import { isNative, listen, process as hostProcess, updater, type DownloadEvent, type UnlistenFn, type Update } from "@quillbeck/framework";

export type { DownloadEvent, Update };

/** Whether the page runs inside the host, the only place with an updater and a menu. */
export function updaterAvailable(): boolean {
  return isNative();
}

/** The update the manifest offers, or null when it offers nothing newer than the running version. */
export function checkForUpdate(): Promise<Update | null> {
  return updater.check();
}

/** Downloads and verifies `update`; `onEvent` sees Started, Progress… and Finished. */
export function downloadUpdate(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void> {
  return update.download(onEvent);
}

/** Installs a downloaded `update`; it runs from the next start. */
export function installUpdate(update: Update): Promise<void> {
  return update.install();
}

/** Re-executes the app, which then runs the installed update. */
export function relaunchApp(): Promise<void> {
  return hostProcess.relaunch();
}

/**
 * The text of a failure: an error's message, followed by " — cause: " and its cause (the cause's
 * message, or the cause as text) when it has one; anything else as text. The bridge rejects with
 * plain strings, which pass through unchanged.
 */
export function errorDetail(error: unknown): string {
  if (!(error instanceof Error)) return String(error);
  const cause = (error as { cause?: unknown }).cause;
  if (cause === undefined) return error.message;
  return `${error.message} — cause: ${cause instanceof Error ? cause.message : String(cause)}`;
}

/** Calls `onCheck` for each "Check for updates…" of the application menu. */
export function onCheckForUpdatesMenu(onCheck: () => void): Promise<UnlistenFn> {
  return listen("check-for-updates", () => onCheck());
}
