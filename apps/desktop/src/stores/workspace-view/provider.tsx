// The workspace page's store, created once per page and shared through React context. The
// provider connects the workspace's device in the daemon pool, routes the pool's messages to the
// store, reloads the view's data whenever the device (re)connects, and attaches the daemon's
// forwarded USB devices to the workspace while the page is open.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { createLogger } from "../../lib/logger";
import { useClaudeSetupStore } from "../claude-setup";
import { useDaemonPoolStore } from "../daemon-pool";
import { useDevicesStore } from "../devices";
import { routeWorkspaceMessage } from "./routing";
import type { SetupStatus } from "./setup-progress";
import { createWorkspaceViewStore } from "./store";
import type { WorkspaceViewState, WorkspaceViewStore } from "./types";

const log = createLogger("workspace-view");

/** The window event fired after every file save. */
export const FILE_SAVED_EVENT = "beck:file-saved";
/** Time for the cloud service to hand new Claude credentials to the daemon. */
export const REAUTH_RESTART_DELAY = 1500;

const WorkspaceViewContext = createContext<WorkspaceViewStore | null>(null);

export interface WorkspaceViewProviderProps {
  workspaceId: string;
  deviceId?: string;
  initialSetupStatus?: SetupStatus | null;
  children?: ReactNode;
}

function sendDeviceMessage(deviceId: string, type: "devices:connect" | "devices:disconnect", workspaceId: string): void {
  useDaemonPoolStore.getState()._pool?.getHandle(deviceId)?.send({ type, workspaceId });
}

export function WorkspaceViewProvider({ workspaceId, deviceId, initialSetupStatus, children }: WorkspaceViewProviderProps) {
  const [store] = useState(() => createWorkspaceViewStore(workspaceId, deviceId, initialSetupStatus));

  // Messages, connection changes, saved files and Claude re-authentication, for the page's life.
  useEffect(() => {
    const pool = useDaemonPoolStore.getState()._pool;
    const own = store.getState();
    const offMessage = pool?.onMessage((message, fromDeviceId) => {
      const ownDevice = own.deviceId ?? useDevicesStore.getState().localDeviceId;
      routeWorkspaceMessage(store.getState(), message, fromDeviceId, ownDevice);
    });
    const offConnection = pool?.onConnectionChange((changed, connected) => {
      if (!connected || changed !== own.deviceId) return;
      const s = store.getState();
      void s.loadSessions();
      void s.loadTunnels();
      void s.loadGit();
      void s.loadFileTree();
      sendDeviceMessage(changed, "devices:connect", own.workspaceId);
    });
    const onFileSaved = () => void store.getState().loadGit();
    window.addEventListener(FILE_SAVED_EVENT, onFileSaved);
    const offAuth = useClaudeSetupStore.subscribe((now, before) => {
      if (now.authStatus !== "authenticated" || before.authStatus === "authenticated") return;
      // Not cancelled at unmount: the restart goes to the daemon, whatever the page does.
      setTimeout(() => void store.getState().restartFailedSessions(), REAUTH_RESTART_DELAY);
    });
    return () => {
      offMessage?.();
      offConnection?.();
      window.removeEventListener(FILE_SAVED_EVENT, onFileSaved);
      offAuth();
    };
  }, [store]);

  // The mount sequence, again whenever the device changes.
  useEffect(() => {
    if (!deviceId) {
      log.warn("mount: no deviceId");
      return;
    }
    let ended = false;
    const connect = () => {
      if (ended) return;
      const poolStore = useDaemonPoolStore.getState();
      poolStore.ensureDeviceConnected(deviceId);
      if (!poolStore._pool?.isConnected(deviceId)) return; // the connection listener loads on open
      const s = store.getState();
      void s.loadSessions();
      void s.loadTunnels();
      void s.loadGit();
      void s.refreshFileTree();
      sendDeviceMessage(deviceId, "devices:connect", workspaceId);
    };
    const devices = useDevicesStore.getState();
    if (devices.isLocal(deviceId)) connect();
    // A remote device's mesh address must be current; connect once the refresh ended, however.
    else
      devices.refresh().then(connect, (e: unknown) => {
        log.warn("device list refresh failed:", e instanceof Error ? e.message : String(e));
        connect();
      });
    return () => {
      ended = true;
      sendDeviceMessage(deviceId, "devices:disconnect", workspaceId);
    };
    // The workspace id is fixed for the store's life.
  }, [deviceId, store]);

  return <WorkspaceViewContext.Provider value={store}>{children}</WorkspaceViewContext.Provider>;
}

/** The page's store itself, for actions that read state when they run. */
export function useWorkspaceViewStore(): WorkspaceViewStore {
  const store = useContext(WorkspaceViewContext);
  if (!store) throw new Error("useWorkspaceView must be used within WorkspaceViewProvider");
  return store;
}

/** The selected part of the page's store; re-renders when it changes. */
export function useWorkspaceView<T>(selector: (state: WorkspaceViewState) => T): T {
  return useStore(useWorkspaceViewStore(), selector);
}
