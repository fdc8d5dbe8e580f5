// Registering this machine again from the daemon's description of it, and handing the new
// identity to the daemon. The device token goes only into the provisioning call.
import { API_URL, DeviceRequestError, registrationFor, type RegisterDeviceInput } from "../../lib/api";
import { waitForDaemonReady } from "../../lib/daemon-health";
import type { SystemInfo } from "../../lib/daemon-system-info";
import { useDaemonStore } from "../../stores/daemon";
import { useDaemonProvisioningStore } from "../../stores/daemon-provisioning";
import { useDevicesStore } from "../../stores/devices";

/** The registration record of this machine under `name`, with the installed daemon's version. */
export const registrationInput = (info: SystemInfo, name: string, discoverable: boolean): RegisterDeviceInput =>
  registrationFor(info, name, useDaemonStore.getState().status?.installedVersion || "0.0.0", discoverable);

/** Registers with `input` and provisions the daemon with the new identity; gives the device id. */
export async function registerAndProvision(input: RegisterDeviceInput, opts: { waitForDaemon: boolean }): Promise<string> {
  const { deviceId, deviceToken } = await useDevicesStore.getState().register(input);
  if (opts.waitForDaemon) await waitForDaemonReady();
  await useDaemonProvisioningStore.getState().provision({ deviceId, apiToken: deviceToken, apiBaseUrl: API_URL });
  return deviceId;
}

/**
 * The local daemon page's re-registration of a device whose token the cloud service rejects: the
 * old record goes first (the service recognises the machine by its fingerprint and gives the
 * same id back), a record already gone counting as removed, then a fresh registration and
 * provisioning. Any failure stops the run and rejects with its own message.
 */
export async function reregisterDevice(info: SystemInfo, oldDeviceId: string): Promise<void> {
  try {
    await useDevicesStore.getState().remove(oldDeviceId);
  } catch (e) {
    if (!(e instanceof DeviceRequestError && e.status === 404)) throw e;
  }
  await registerAndProvision(registrationInput(info, info.hostname, true), { waitForDaemon: true });
  await useDaemonProvisioningStore.getState().refreshStatus();
}
