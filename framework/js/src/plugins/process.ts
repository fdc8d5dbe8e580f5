// The app's process.
import { invoke } from "../index.ts";

/** Starts the app afresh (an installed update runs from then on). The promise never settles. */
export function relaunch(): Promise<void> {
  return invoke("process.restart");
}
