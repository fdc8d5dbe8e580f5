// The native commands and the event through which the host manages the daemon on this machine:
// one typed function each. A command's failure arrives as the host's error message string.
import { invoke, listen, type Channel } from "@quillbeck/framework";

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

export type InstallStep = "downloading" | "installing" | "starting";

/** One progress message of `daemon_install_with_progress`. */
export type InstallEvent =
  | { event: "stepChanged"; data: { step: InstallStep; status: "active" | "done" } }
  | { event: "failed"; data: { step: InstallStep; error: string } };

/** Downloads, installs and starts the daemon, reporting each step on `onEvent`. */
export const daemonInstallWithProgress = (onEvent: Channel<InstallEvent>): Promise<DaemonStatus> =>
  invoke<DaemonStatus>("daemon_install_with_progress", { onEvent });

/** Installs the daemon without its local server (the device's client mode). */
export async function daemonInstallClientMode(): Promise<void> {
  await invoke("daemon_install_client_mode");
}

/** Writes the identity file the daemon reads when it starts. */
export async function daemonWriteIdentity(identity: { deviceId: string; apiToken: string; apiBaseUrl: string }): Promise<void> {
  await invoke("daemon_write_identity", identity);
}

/** This machine's host name. */
export const getHostname = (): Promise<string> => invoke<string>("get_hostname");
