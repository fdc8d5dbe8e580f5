// Plugs the daemon HTTP client into the devices store: its virtual-machine configuration calls go
// to the device's own daemon (locally, or through the mesh proxy). Installed once at start-up.
import { setDeviceDaemonClient } from "../stores/devices";
import { daemonDelete, daemonPost, daemonPut } from "./daemon";

export function installDeviceDaemonClient(): void {
  setDeviceDaemonClient({
    post: (deviceId, path, body) => daemonPost(path, body, { workspaceDeviceId: deviceId }),
    put: (deviceId, path, body) => daemonPut(path, body, { workspaceDeviceId: deviceId }),
    delete: (deviceId, path) => daemonDelete(path, { workspaceDeviceId: deviceId }),
  });
}
