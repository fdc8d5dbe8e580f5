// Helpers of the plug-in journeys.
import { execFileSync } from "node:child_process";
import { waitFor } from "../lib/processes.ts";
import type { Desktop, Host } from "./harness.ts";

const APP_ID = "dev.quillbeck.desktop";

/** Whether a host holds the app's name on the desktop's session bus. */
export function appOnBus(desktop: Desktop): boolean {
  const out = execFileSync(
    "dbus-send",
    ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", `string:${APP_ID}`],
    { env: desktop.env, encoding: "utf8" },
  );
  return /boolean true/.test(out);
}

/**
 * Stops a host and waits until it has left the bus, so that the next launch on the same desktop
 * starts a new instance instead of handing its arguments to the one that is still ending.
 */
export async function stopHost(desktop: Desktop, host: Host | undefined): Promise<void> {
  if (!host) return;
  await host.stop();
  await waitFor("the host to leave the bus", () => !appOnBus(desktop));
}
