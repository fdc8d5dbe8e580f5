// The native commands and the event through which the host manages the daemon on this machine:
// one typed function each. A command's failure arrives as the host's error message string.
import { invoke, listen } from "@quillbeck/framework";

/** The daemon's status record, exactly as the host reports it. */
export interface DaemonStatus {
  installed: boolean;
  running: boolean;
  /** Null whenever the daemon is not running. */
  port: number | null;
  installedVersion: string | null;
}

export const daemonStatus = (): Promise<DaemonStatus> => invoke<DaemonStatus>("daemon_status");

/** Downloads, installs and starts the daemon; resolves with the new status record. */
export const daemonInstall = (): Promise<DaemonStatus> => invoke<DaemonStatus>("daemon_install");

export const daemonUninstall = (): Promise<DaemonStatus> => invoke<DaemonStatus>("daemon_uninstall");

/** Has the service manager start the daemon's per-user service again. */
export async function daemonStart(): Promise<void> {
  await invoke("daemon_start");
}

/** Every "daemon://status" payload (a complete status record); resolves with the removal. */
export function onDaemonStatus(listener: (status: DaemonStatus) => void): Promise<() => Promise<void>> {
  return listen<DaemonStatus>("daemon://status", (event) => listener(event.payload));
}
