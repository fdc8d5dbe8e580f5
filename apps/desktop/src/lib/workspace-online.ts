// Whether a workspace on the dashboard can be opened right now.
import type { WorkspaceSummary } from "@quillbeck/protocol";

export interface OnlineFacts {
  /** The id of this machine's device, when registered. */
  localDeviceId: string | null;
  /** Whether the daemon on this machine runs. */
  daemonRunning: boolean;
  /** The listed devices by id. */
  devices: Readonly<Record<string, { isOnline: boolean } | undefined>>;
}

/**
 * A workspace on this machine is online exactly while the local daemon runs, whatever the cloud
 * service says; one elsewhere follows its listed device, else its own flag.
 */
export function isWorkspaceOnline(workspace: Pick<WorkspaceSummary, "deviceId" | "isOnline">, facts: OnlineFacts): boolean {
  if (facts.localDeviceId !== null && workspace.deviceId === facts.localDeviceId) return facts.daemonRunning;
  return facts.devices[workspace.deviceId]?.isOnline ?? workspace.isOnline;
}
