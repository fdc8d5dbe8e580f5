// The application's self-update checks, started by the boot once the stores are up.
//
// This build has no update checks yet: both entry points do nothing. The self-update work fills
// this module in under the same names.

/** Starts the background update checks; not awaited by the boot. */
export function startUpdaterBackground(): void {}

/** Subscribes to the menu's "check-for-updates" event. */
export async function registerUpdaterMenuListener(): Promise<void> {}
