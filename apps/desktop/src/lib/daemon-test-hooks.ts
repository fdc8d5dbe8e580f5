// Journey hooks of the daemon link, present only in builds whose `testHooks` setting is on: a
// WebDriver script calls the daemon HTTP client, the readiness wait and the daemon stores the way
// the screens will, and reads what the stores hold. Failures come back as `{error}` records.
import { useConnectedDevicesStore } from "../stores/connected-devices";
import { useDaemonStore, type DaemonState } from "../stores/daemon";
import { useDaemonPoolStore } from "../stores/daemon-pool";
import { useDaemonProvisioningStore, type ProvisionInput } from "../stores/daemon-provisioning";
import { useDevicesStore } from "../stores/devices";
import { daemonDelete, daemonGet, daemonGetText, daemonPost, daemonPut, type CallOpts } from "./daemon";
import { waitForDaemonReady } from "./daemon-health";
import { API_URL, type RegisterDeviceInput, type RegisterDeviceResult } from "./api";

/** The outcome of one call, in a form a WebDriver script can carry. */
export type HookResult<T = unknown> = { ok: true; value: T } | { ok: false; error: { name: string; message: string; status?: number } };

async function outcome<T>(run: () => Promise<T>): Promise<HookResult<T>> {
  try {
    return { ok: true, value: await run() };
  } catch (e) {
    const err = e as { name?: unknown; message?: unknown; status?: unknown };
    return {
      ok: false,
      error: {
        name: typeof err?.name === "string" ? err.name : "Error",
        message: typeof err?.message === "string" ? err.message : String(e),
        ...(typeof err?.status === "number" ? { status: err.status } : {}),
      },
    };
  }
}

type DaemonAction = "refresh" | "install" | "uninstall" | "restart" | "fetchUpdateStatus" | "checkForUpdate" | "applyUpdateRestart" | "fetchActiveSessions";

export interface DaemonTestHooks {
  daemonCall(method: "GET" | "GET_TEXT" | "POST" | "PUT" | "DELETE", path: string, body?: unknown, deviceId?: string): Promise<HookResult>;
  waitForDaemonReady(timeoutMs?: number, intervalMs?: number): Promise<HookResult<void>>;
  daemonAction(action: DaemonAction): Promise<HookResult>;
  daemonState(): Pick<DaemonState, "status" | "ready" | "updateStatus" | "activeSessions" | "confirmRestartOpen"> & { polling: boolean };
  provision(input: ProvisionInput): Promise<HookResult<void>>;
  refreshProvisioning(): Promise<HookResult<void>>;
  provisioningState(): { status: string; upstreamState: string | null; provisionedDeviceId: string | null; lastSyncedAt: string | null; error: string | null };
  createVmConfig(deviceId: string, data: { name: string; vcpus: number; memoryMb: number; diskGb: number }): Promise<HookResult>;
  refreshDevices(): Promise<void>;
  /** Registers this machine's device through the devices store. */
  registerDevice(input: RegisterDeviceInput): Promise<HookResult<RegisterDeviceResult>>;
  /** The cloud service's base address the build uses (what provisioning hands the daemon). */
  apiUrl(): string;
  /** The pool store's state, and each slot's socket as `getHandle` gives it. */
  poolState(deviceIds?: string[]): {
    pool: boolean;
    connectedDevices: string[];
    daemonConnected: boolean;
    generation: Record<string, number>;
    handles: Record<string, { readyState: number; authFailed: boolean } | null>;
  };
  ensureDeviceConnected(deviceId: string): void;
  /** Messages the current pool's listeners received since its creation, with their device. */
  poolMessages(): { deviceId: string; message: unknown }[];
  connectedDevices(): unknown[];
}

export function daemonTestHooks(): DaemonTestHooks {
  // Listens to every pool as it is created (at each sign-in).
  let received: { deviceId: string; message: unknown }[] = [];
  const watch = (pool: ReturnType<typeof useDaemonPoolStore.getState>["_pool"]) => {
    if (!pool) return;
    received = [];
    pool.onMessage((message, deviceId) => void received.push({ deviceId, message }));
  };
  watch(useDaemonPoolStore.getState()._pool);
  useDaemonPoolStore.subscribe((state, previous) => {
    if (state._pool !== previous._pool) watch(state._pool);
  });
  return {
    daemonCall(method, path, body, deviceId) {
      const opts: CallOpts = deviceId ? { workspaceDeviceId: deviceId } : {};
      return outcome<unknown>(() => {
        switch (method) {
          case "GET":
            return daemonGet(path, opts);
          case "GET_TEXT":
            return daemonGetText(path, opts);
          case "POST":
            return daemonPost(path, body, opts);
          case "PUT":
            return daemonPut(path, body, opts);
          case "DELETE":
            return daemonDelete(path, opts);
        }
      });
    },
    waitForDaemonReady: (timeoutMs, intervalMs) => outcome(() => waitForDaemonReady(timeoutMs, intervalMs)),
    daemonAction: (action) => outcome<unknown>(() => useDaemonStore.getState()[action]()),
    daemonState() {
      const { status, ready, updateStatus, activeSessions, confirmRestartOpen, _pollTimer } = useDaemonStore.getState();
      return { status, ready, updateStatus, activeSessions, confirmRestartOpen, polling: _pollTimer !== null };
    },
    provision: (input) => outcome(() => useDaemonProvisioningStore.getState().provision(input)),
    refreshProvisioning: () => outcome(() => useDaemonProvisioningStore.getState().refreshStatus()),
    provisioningState() {
      const { status, upstreamState, provisionedDeviceId, lastSyncedAt, error } = useDaemonProvisioningStore.getState();
      return { status, upstreamState, provisionedDeviceId, lastSyncedAt, error };
    },
    createVmConfig: (deviceId, data) => outcome(() => useDevicesStore.getState().createVmConfig(deviceId, data)),
    refreshDevices: () => useDevicesStore.getState().refresh(),
    registerDevice: (input) => outcome(() => useDevicesStore.getState().register(input)),
    apiUrl: () => API_URL,
    poolState(deviceIds = []) {
      const { _pool, connectedDevices, daemonConnected, generation } = useDaemonPoolStore.getState();
      const handles = Object.fromEntries(
        deviceIds.map((id) => {
          const h = _pool?.getHandle(id) ?? null;
          return [id, h && { readyState: h.readyState, authFailed: h.authFailed }];
        }),
      );
      return { pool: _pool !== null, connectedDevices: [...connectedDevices], daemonConnected, generation, handles };
    },
    ensureDeviceConnected: (deviceId) => useDaemonPoolStore.getState().ensureDeviceConnected(deviceId),
    poolMessages: () => [...received],
    connectedDevices: () => useConnectedDevicesStore.getState().devices,
  };
}
