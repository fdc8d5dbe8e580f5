// The daemon connection pool's store: the boot calls `subscribe` at sign-in and the function it
// returns at sign-out. It opens the local device's socket as soon as both the pool and the local
// device id exist, and turns the daemons' update messages and USB-device lists into store state.
import { toast } from "@quillbeck/ui";
import { create } from "zustand";
import { createDaemonPool, type DaemonConnectionPool } from "../lib/daemon-pool";
import type { DaemonWsMessage } from "../lib/daemon-socket";
import { createLogger } from "../lib/logger";
import { useConnectedDevicesStore } from "./connected-devices";
import { useDaemonStore } from "./daemon";
import { useDevicesStore } from "./devices";

const log = createLogger("daemon-pool");

export interface DaemonPoolState {
  _pool: DaemonConnectionPool | null;
  /** Devices whose socket is open. */
  connectedDevices: Set<string>;
  daemonConnected: boolean;
  /** How many times each device's socket opened again after a disconnection. */
  generation: Record<string, number>;
  /** Creates the pool and its listeners; returns the function that ends them. */
  subscribe(): () => void;
  ensureDeviceConnected(deviceId: string): void;
}

function onMessage(message: DaemonWsMessage, deviceId: string): void {
  switch (message.type) {
    case "daemon:update-status": {
      // The update status is the local daemon's own: another device's is not this machine's.
      if (deviceId !== useDevicesStore.getState().localDeviceId) return;
      const { currentVersion, latestVersion, state, readyVersion, blockedReason, error, minDesktopVersion } = message;
      useDaemonStore.getState().setUpdateStatus({ currentVersion, latestVersion, state, readyVersion, blockedReason, error, minDesktopVersion });
      return;
    }
    case "daemon:restarting": {
      if (deviceId !== useDevicesStore.getState().localDeviceId) return;
      const held = useDaemonStore.getState().updateStatus;
      if (held) useDaemonStore.getState().setUpdateStatus({ ...held, state: "applying" });
      return;
    }
    case "devices:list":
    case "devices:updated":
      useConnectedDevicesStore.getState().onDevicesUpdated(message.devices);
      return;
  }
}

export const useDaemonPoolStore = create<DaemonPoolState>()((set, get) => ({
  _pool: null,
  connectedDevices: new Set(),
  daemonConnected: false,
  generation: {},

  subscribe() {
    if (get()._pool) return () => {};
    const pool = createDaemonPool();
    set({ _pool: pool });

    // Reconnections under this pool: reported connected before, and disconnected since.
    const everConnected = new Set<string>();
    const droppedSince = new Set<string>();

    const offMessage = pool.onMessage(onMessage);
    const offConnection = pool.onConnectionChange((deviceId, connected) => {
      if (!connected) {
        log.info("device disconnected:", deviceId);
        if (everConnected.has(deviceId)) droppedSince.add(deviceId);
        const connectedDevices = new Set(get().connectedDevices);
        connectedDevices.delete(deviceId);
        set({ connectedDevices, daemonConnected: connectedDevices.size > 0 });
        return;
      }
      log.info("device connected:", deviceId);
      const reconnection = everConnected.has(deviceId) && droppedSince.has(deviceId);
      everConnected.add(deviceId);
      droppedSince.delete(deviceId);
      const connectedDevices = new Set(get().connectedDevices).add(deviceId);
      const generation = reconnection ? { ...get().generation, [deviceId]: (get().generation[deviceId] ?? 0) + 1 } : get().generation;
      set({ connectedDevices, daemonConnected: true, generation });

      if (deviceId !== useDevicesStore.getState().localDeviceId) return;
      const held = useDaemonStore.getState().updateStatus;
      const pending = held?.readyVersion ?? null;
      const wasApplying = held?.state === "applying";
      const fetched = useDaemonStore.getState().fetchUpdateStatus();
      pool.getHandle(deviceId)?.send({ type: "devices:list" });
      void fetched.then(() => {
        const now = useDaemonStore.getState().updateStatus;
        if (pending && (wasApplying || reconnection) && now?.currentVersion === pending && now.state === "idle") {
          toast.success(`Daemon updated to v${pending}`);
        }
      });
    });

    const local = useDevicesStore.getState().localDeviceId;
    if (local) pool.getOrConnect(local);
    const stopWatching = useDevicesStore.subscribe((state, previous) => {
      if (state.localDeviceId && state.localDeviceId !== previous.localDeviceId) pool.getOrConnect(state.localDeviceId);
    });

    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      offMessage();
      offConnection();
      stopWatching();
      pool.disconnectAll();
      if (get()._pool === pool) set({ _pool: null, connectedDevices: new Set(), daemonConnected: false });
    };
  },

  ensureDeviceConnected(deviceId) {
    get()._pool?.getOrConnect(deviceId);
  },
}));
