// The devices of the signed-in user's team as the cloud service lists them, this machine's own
// device id, and the virtual-machine configurations of a device (which live on that device's
// daemon). The cloud WebSocket keeps the list fresh; the list reloads after each authentication
// of the socket.
import { DeviceSchema, VmConfigHostSchema, VmConfigSchema, type Device } from "@quillbeck/protocol";
import { z } from "zod";
import { create } from "zustand";
import {
  deleteDevice,
  listDevices,
  registerDevice,
  renameDevice,
  type RegisterDeviceInput,
  type RegisterDeviceResult,
} from "../lib/api";
import { addAuthenticatedListener, useCloudWsStore, type CloudFrame } from "./cloud-ws";
import { failureText, onUserChange, sameUser, userScope } from "./user-scope";

/** What a virtual-machine configuration form sends to a daemon. */
export interface VmConfigData {
  name: string;
  vcpus: number;
  memoryMb: number;
  diskGb: number;
}

/**
 * The daemon HTTP client the configuration calls go through, addressed by device: the local
 * daemon directly, another device through the mesh proxy. The daemon link installs it.
 */
export interface DeviceDaemonClient {
  post(deviceId: string, path: string, body?: unknown): Promise<unknown>;
  put(deviceId: string, path: string, body?: unknown): Promise<unknown>;
  delete(deviceId: string, path: string): Promise<unknown>;
}

const unavailable = async (): Promise<never> => {
  throw new Error("daemon link unavailable");
};
let daemon: DeviceDaemonClient = { post: unavailable, put: unavailable, delete: unavailable };

export function setDeviceDaemonClient(client: DeviceDaemonClient): void {
  daemon = client;
}

export interface DevicesState {
  devices: Device[];
  entries: Record<string, Device>;
  loading: boolean;
  error: string | null;
  loadedAt: number | null;
  localDeviceId: string | null;
  hydrate(): Promise<void>;
  refresh(): Promise<void>;
  setLocalDeviceId(id: string | null): void;
  getEntry(deviceId: string): Device | undefined;
  isLocal(deviceId: string): boolean;
  register(input: RegisterDeviceInput): Promise<RegisterDeviceResult>;
  remove(deviceId: string): Promise<void>;
  rename(deviceId: string, name: string): Promise<void>;
  createVmConfig(deviceId: string, data: VmConfigData): Promise<unknown>;
  updateVmConfig(deviceId: string, id: string, data: VmConfigData): Promise<unknown>;
  removeVmConfig(deviceId: string, id: string): Promise<unknown>;
  setDefaultVmConfig(deviceId: string, id: string): Promise<unknown>;
}

/** `devices` and the `entries` built from it, always together. */
function withDevices(devices: Device[]): Pick<DevicesState, "devices" | "entries"> {
  return { devices, entries: Object.fromEntries(devices.map((d) => [d.id, d])) };
}

const lists = () => ({ ...withDevices([]), loading: false, error: null as string | null, loadedAt: null as number | null });

const seg = encodeURIComponent;

export const useDevicesStore = create<DevicesState>()((set, get) => {
  async function load(fallback: string): Promise<void> {
    const scope = userScope();
    set({ loading: true, error: null });
    try {
      const { devices } = await listDevices();
      if (sameUser(scope)) set({ ...withDevices(devices), loading: false, loadedAt: Date.now() });
    } catch (e) {
      if (sameUser(scope)) set({ loading: false, error: failureText(e, fallback) });
    }
  }

  return {
    ...lists(),
    localDeviceId: null,

    async hydrate() {
      const { loading, loadedAt } = get();
      if (loading || loadedAt !== null) return;
      await load("load failed");
    },

    refresh: () => load("refresh failed"),

    setLocalDeviceId(localDeviceId) {
      set({ localDeviceId });
    },

    getEntry: (deviceId) => get().entries[deviceId],

    isLocal: (deviceId) => get().localDeviceId !== null && get().localDeviceId === deviceId,

    async register(input) {
      const result = await registerDevice(input);
      await get().refresh();
      return result;
    },

    async remove(deviceId) {
      const scope = userScope();
      await deleteDevice(deviceId);
      if (sameUser(scope)) set(withDevices(get().devices.filter((d) => d.id !== deviceId)));
    },

    async rename(deviceId, name) {
      const scope = userScope();
      await renameDevice(deviceId, name);
      if (sameUser(scope)) set(withDevices(get().devices.map((d) => (d.id === deviceId ? { ...d, name } : d))));
    },

    createVmConfig: (deviceId, data) => daemon.post(deviceId, "/vm-configs", data),
    updateVmConfig: (deviceId, id, data) => daemon.put(deviceId, `/vm-configs/${seg(id)}`, data),
    removeVmConfig: (deviceId, id) => daemon.delete(deviceId, `/vm-configs/${seg(id)}`),
    setDefaultVmConfig: (deviceId, id) => daemon.put(deviceId, `/vm-configs/${seg(id)}/default`),
  };
});

// Nothing of the previous user stays but this machine's own device id.
onUserChange(() => useDevicesStore.setState(lists()));

const DeviceAddedSchema = z.object({
  device: DeviceSchema.pick({ id: true, name: true, os: true, arch: true, isOnline: true }),
});
const DeviceStatusSchema = z.object({ deviceId: z.string(), isOnline: z.boolean() });
const DeviceRemovedSchema = z.object({ deviceId: z.string() });
const VmConfigsUpdatedSchema = z.object({
  deviceId: z.string(),
  configs: z.array(VmConfigSchema),
  host: VmConfigHostSchema.nullable(),
});

function update(deviceId: string, change: (d: Device) => Device): void {
  const { devices } = useDevicesStore.getState();
  if (!devices.some((d) => d.id === deviceId)) return;
  useDevicesStore.setState(withDevices(devices.map((d) => (d.id === deviceId ? change(d) : d))));
}

function onFrame(frame: CloudFrame): void {
  const store = useDevicesStore.getState();
  switch (frame.type) {
    case "device:status": {
      const f = DeviceStatusSchema.safeParse(frame);
      if (f.success && store.loadedAt !== null) update(f.data.deviceId, (d) => ({ ...d, isOnline: f.data.isOnline }));
      return;
    }
    case "device:added": {
      const f = DeviceAddedSchema.safeParse(frame);
      if (!f.success) return;
      const { id, name, os, arch, isOnline } = f.data.device;
      if (store.entries[id]) {
        update(id, (d) => ({ ...d, name, os, arch, isOnline }));
        useDevicesStore.setState({ loadedAt: Date.now() });
      } else {
        void store.refresh();
      }
      return;
    }
    case "device:removed": {
      const f = DeviceRemovedSchema.safeParse(frame);
      if (f.success) useDevicesStore.setState(withDevices(store.devices.filter((d) => d.id !== f.data.deviceId)));
      return;
    }
    case "device:vm-configs:updated": {
      const f = VmConfigsUpdatedSchema.safeParse(frame);
      if (f.success && store.loadedAt !== null)
        update(f.data.deviceId, (d) => ({ ...d, vmConfigs: f.data.configs, vmConfigHost: f.data.host }));
      return;
    }
    case "workspace:sync":
    case "workspace:deleted":
      void store.refresh();
      return;
  }
}

useCloudWsStore.getState().addListener(onFrame);
addAuthenticatedListener(() => useDevicesStore.getState().refresh());
