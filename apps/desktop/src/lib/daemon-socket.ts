// One WebSocket to one device's daemon and its handle. The local daemon is reached at 127.0.0.1
// on the status record's port ("/ws"); another device's daemon through the local daemon's mesh
// proxy ("/mesh/proxy/ws"), which takes the ID token from the query (a page's WebSocket cannot
// send a header) and passes it on as the upgrade's Authorization header. Every text that holds a
// mesh socket's address goes through `redactToken`.
import { MESH_AUTH_FAILED_CODE } from "@quillbeck/protocol";
import { useAuthStore } from "../stores/auth";
import { useDaemonStore } from "../stores/daemon";
import { useDevicesStore } from "../stores/devices";
import type { DaemonClientMessage, DaemonWsMessage } from "./daemon-messages";
import { createLogger } from "./logger";

export type { DaemonClientMessage, DaemonWsMessage, DaemonWsMessageType } from "./daemon-messages";

const log = createLogger("daemon-socket");

/** The WebSocket state "open". */
export const WS_OPEN = 1;

export interface DaemonSocketHandle {
  /** Sends the record as JSON text when open; otherwise drops it with a warning. */
  send(message: DaemonClientMessage | { type: string }): void;
  /** Closes with code 1000, reason "client close". */
  close(): void;
  /** Each returns the listener's removal; a new open listener runs at once when already open. */
  onOpen(listener: () => void): () => void;
  onMessage(listener: (message: DaemonWsMessage) => void): () => void;
  onClose(listener: (event: CloseEvent) => void): () => void;
  readonly readyState: number;
  readonly deviceId: string;
  /** Closed with 4401 (mesh authentication failed): must not be reopened. */
  readonly authFailed: boolean;
}

/** The address with the value of its `token=` parameter written as "***". */
export function redactToken(url: string): string {
  return url.replace(/([?&]token=)[^&#]*/g, "$1***");
}

interface SocketState {
  ws: WebSocket;
  deviceId: string;
  open: Set<() => void>;
  message: Set<(message: DaemonWsMessage) => void>;
  close: Set<(event: CloseEvent) => void>;
  authFailed: boolean;
}

const adder =
  <T>(set: Set<T>) =>
  (listener: T) => {
    set.add(listener);
    return () => void set.delete(listener);
  };

function wire(state: SocketState): DaemonSocketHandle {
  const { ws } = state;
  ws.addEventListener("open", () => {
    for (const l of [...state.open]) l();
  });
  ws.addEventListener("message", (event: MessageEvent) => {
    if (typeof event.data !== "string") return;
    let message: unknown;
    try {
      message = JSON.parse(event.data);
    } catch {
      return;
    }
    if (typeof message !== "object" || message === null) return;
    for (const l of [...state.message]) l(message as DaemonWsMessage);
  });
  ws.addEventListener("close", (event: CloseEvent) => {
    if (event.code === MESH_AUTH_FAILED_CODE) state.authFailed = true;
    for (const l of [...state.close]) l(event);
  });
  const addOpen = adder(state.open);
  return {
    send(message) {
      if (ws.readyState !== WS_OPEN) {
        log.warn("send: message dropped (ws not open), readyState:", ws.readyState, message.type);
        return;
      }
      ws.send(JSON.stringify(message));
    },
    close: () => ws.close(1000, "client close"),
    onOpen(listener) {
      const remove = addOpen(listener);
      if (ws.readyState === WS_OPEN) listener();
      return remove;
    },
    onMessage: adder(state.message),
    onClose: adder(state.close),
    get readyState() {
      return ws.readyState;
    },
    deviceId: state.deviceId,
    get authFailed() {
      return state.authFailed;
    },
  };
}

const newState = (ws: WebSocket, deviceId: string): SocketState => ({
  ws,
  deviceId,
  open: new Set(),
  message: new Set(),
  close: new Set(),
  authFailed: false,
});

async function connectRemote(deviceId: string, meshIp: string): Promise<DaemonSocketHandle> {
  const port = useDaemonStore.getState().status?.port;
  if (!port) throw new Error("daemon not running \u2014 cannot proxy to remote device");
  const token = await useAuthStore.getState().getIdToken();
  const url = `ws://127.0.0.1:${port}/mesh/proxy/ws?target=${encodeURIComponent(meshIp)}&token=${encodeURIComponent(token)}`;
  const shown = redactToken(url);
  log.info("connectRemote: trying mesh proxy WS", shown);
  const ws = new WebSocket(url);
  return new Promise((resolve, reject) => {
    const fail = () => {
      ws.removeEventListener("open", opened);
      ws.removeEventListener("error", fail);
      ws.removeEventListener("close", fail);
      log.warn("connectRemote: mesh proxy WS error", shown);
      reject(new Error(`mesh ws error opening ${shown}`));
    };
    const opened = () => {
      ws.removeEventListener("error", fail);
      ws.removeEventListener("close", fail);
      log.info("connectRemote: mesh proxy WS opened successfully", shown);
      resolve(wire(newState(ws, deviceId)));
    };
    ws.addEventListener("open", opened, { once: true });
    ws.addEventListener("error", fail);
    ws.addEventListener("close", fail);
  });
}

/**
 * Opens a socket to the device's daemon: the handle at once for the local device (still
 * opening), a promise of it for another device. Failures known before any waiting (no port for
 * the local daemon, a device not listed or without a mesh address) are thrown at once.
 */
export function connectDaemonSocket(deviceId: string): DaemonSocketHandle | Promise<DaemonSocketHandle> {
  const devices = useDevicesStore.getState();
  if (devices.isLocal(deviceId)) {
    const port = useDaemonStore.getState().status?.port;
    if (!port) throw new Error("daemon not running");
    return wire(newState(new WebSocket(`ws://127.0.0.1:${port}/ws`), deviceId));
  }
  const device = devices.getEntry(deviceId);
  if (!device) throw new Error(`unknown device: ${deviceId}`);
  if (!device.tailscaleIp) throw new Error(`no mesh IP for device: ${deviceId}`);
  return connectRemote(deviceId, device.tailscaleIp);
}
