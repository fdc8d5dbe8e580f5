// The daemon on this machine as the web UI sees it: its status record, kept current from the
// native status command, the native status event and the store's own health poll; the daemon's
// self-update state with the data of the restart confirmation; and the actions that install,
// uninstall and restart it. The boot waits for `hydrateDaemonStore` before it renders anything.
//
// Every request of this store goes straight to 127.0.0.1 on the record's port over plain HTTP,
// without routing, authorisation or retry.
import { create } from "zustand";
import {
  daemonInstall,
  daemonStart,
  daemonStatus,
  daemonUninstall,
  onDaemonStatus,
  type DaemonStatus,
} from "../lib/daemon-commands";
import {
  getActiveSessions,
  getDaemonHealth,
  getUpdateStatus,
  postUpdateCheck,
  postUpdateRestart,
  type ActiveSessionsByWorkspace,
  type DaemonUpdateStatus,
} from "../lib/daemon-local";
import { createDaemonSetupSlice, type DaemonSetupState } from "./daemon-setup";
import { useDaemonProvisioningStore } from "./daemon-provisioning";
import { useDevicesStore } from "./devices";
import { createLogger } from "../lib/logger";

const log = createLogger("daemon");

export type { ActiveSessionsByWorkspace, DaemonStatus, DaemonUpdateStatus };

export const HEALTH_POLL_MS = 10_000;
export const HEALTH_TIMEOUT_MS = 3_000;
export const UPDATE_RELOAD_DELAY_MS = 3_000;

export interface DaemonState extends DaemonSetupState {
  status: DaemonStatus | null;
  /** True once a `refresh` has succeeded; stays true. */
  ready: boolean;
  _pollTimer: ReturnType<typeof setInterval> | null;
  updateStatus: DaemonUpdateStatus | null;
  confirmRestartOpen: boolean;
  activeSessions: ActiveSessionsByWorkspace | null;

  refresh(): Promise<DaemonStatus>;
  install(): Promise<DaemonStatus>;
  uninstall(): Promise<DaemonStatus>;
  restart(): Promise<void>;
  startHealthPoll(): void;
  fetchUpdateStatus(): Promise<void>;
  checkForUpdate(): Promise<void>;
  applyUpdateRestart(): Promise<void>;
  setUpdateStatus(record: DaemonUpdateStatus): void;
  setConfirmRestartOpen(open: boolean): void;
  fetchActiveSessions(): Promise<void>;
  // The device set-up flow's fields and actions (./daemon-setup) join these.
}

/** A 2xx answer's JSON body, else null; every failure swallowed. */
async function okJson<T>(answer: Promise<Response>): Promise<T | null> {
  try {
    const res = await answer;
    if (!res.ok) {
      await res.body?.cancel().catch(() => {});
      return null;
    }
    return (await res.json()) as T;
  } catch {
    return null;
  }
}

const drained = (res: Response) => res.body?.cancel().catch(() => {});

export const useDaemonStore = create<DaemonState>()((set, get) => {
  const port = () => get().status?.port || null;

  async function healthTick(): Promise<void> {
    const p = port();
    if (p === null) {
      await get().refresh();
      return;
    }
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), HEALTH_TIMEOUT_MS);
    let res: Response;
    try {
      res = await getDaemonHealth(p, abort.signal);
    } catch {
      // Not answering (or too slow): the native reading replaces the record.
      await get().refresh();
      return;
    } finally {
      clearTimeout(timer);
    }
    void drained(res);
    const status = get().status;
    if (res.ok && status && !status.running) set({ status: { ...status, running: true } });
  }

  return {
    ...createDaemonSetupSlice(set, get),
    status: null,
    ready: false,
    _pollTimer: null,
    updateStatus: null,
    confirmRestartOpen: false,
    activeSessions: null,

    async refresh() {
      const status = await daemonStatus();
      set({ status, ready: true });
      return status;
    },

    async install() {
      const status = await daemonInstall();
      set({ status });
      return status;
    },

    async uninstall() {
      const status = await daemonUninstall();
      set({ status });
      return status;
    },

    async restart() {
      const p = port();
      if (p === null) {
        await daemonStart();
        return;
      }
      // The daemon may already be gone; its service manager brings it back.
      await postUpdateRestart(p).then(drained, () => {});
    },

    startHealthPoll() {
      if (get()._pollTimer !== null) return;
      const timer = setInterval(() => void healthTick().catch(() => {}), HEALTH_POLL_MS);
      set({ _pollTimer: timer });
    },

    async fetchUpdateStatus() {
      const p = port();
      if (p === null) return;
      const record = await okJson<DaemonUpdateStatus>(getUpdateStatus(p));
      if (record) set({ updateStatus: record });
    },

    async checkForUpdate() {
      const p = port();
      if (p === null) return;
      try {
        await drained(await postUpdateCheck(p));
      } catch {
        return;
      }
      setTimeout(() => void get().fetchUpdateStatus(), UPDATE_RELOAD_DELAY_MS);
    },

    async applyUpdateRestart() {
      const p = port();
      if (p === null) return;
      await postUpdateRestart(p).then(drained, () => {});
    },

    setUpdateStatus(updateStatus) {
      set({ updateStatus });
    },

    setConfirmRestartOpen(open) {
      set({ confirmRestartOpen: open });
      if (open) void get().fetchActiveSessions();
    },

    async fetchActiveSessions() {
      const p = port();
      if (p === null) return;
      const sessions = await okJson<ActiveSessionsByWorkspace>(getActiveSessions(p));
      if (sessions) set({ activeSessions: sessions });
    },
  };
});

/** Learns the local device's id from the daemon's provisioning, then reloads the device list. */
async function localDeviceStep(): Promise<void> {
  await useDaemonProvisioningStore
    .getState()
    .refreshStatus()
    .catch(() => {});
  useDevicesStore
    .getState()
    .refresh()
    .catch(() => {});
}

/** Boot step: first status read and the status-event subscription; no HTTP request is awaited. */
export async function hydrateDaemonStore(): Promise<void> {
  const store = useDaemonStore.getState();
  await store.refresh().catch(() => {});
  try {
    await onDaemonStatus((status) => useDaemonStore.setState({ status }));
  } catch (e) {
    // Without the host's events (a page outside the window) the health poll keeps the record.
    log.warn("daemon status events unavailable:", e);
  }
  if (useDaemonStore.getState().status?.running) void localDeviceStep();
  useDaemonStore.subscribe((state, previous) => {
    if (state.status?.running && !previous.status?.running) void localDeviceStep();
  });
  useDaemonStore.getState().startHealthPoll();
}
