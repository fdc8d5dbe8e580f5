// Helpers of the plug-in journeys.
import { waitFor } from "../lib/processes.ts";
import { appOnBus, type Desktop, type Host } from "./harness.ts";

export { appOnBus };

/**
 * Stops a host and waits until it has left the bus, so that the next launch on the same desktop
 * starts a new instance instead of handing its arguments to the one that is still ending.
 */
export async function stopHost(desktop: Desktop, host: Host | undefined): Promise<void> {
  if (!host) return;
  await host.stop();
  await waitFor("the host to leave the bus", () => !appOnBus(desktop));
}
