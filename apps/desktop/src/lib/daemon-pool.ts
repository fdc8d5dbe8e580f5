// The connection pool: at most one socket per device and at most MAX_REMOTE to other devices,
// the least recently active remote socket closed to make room. A dropped socket is opened again
// after RECONNECT_DELAY, unless its daemon closed it with 4401 (mesh authentication failed).
// Everything runs on the page's one event loop; each wait (token, remote open, timer) is followed
// by a re-check that the pool and the slot still exist.
import { useDevicesStore } from "../stores/devices";
import { connectDaemonSocket, type DaemonSocketHandle, type DaemonWsMessage } from "./daemon-socket";
import { createLogger } from "./logger";

const log = createLogger("daemon-pool");

export const MAX_REMOTE = 5;
export const RECONNECT_DELAY = 3000;

export interface PoolEntry {
  handle: DaemonSocketHandle | null;
  /** The access counter's value at the last use or message; larger is more recent. */
  lastActiveAt: number;
  connecting: boolean;
  reconnectTimer: ReturnType<typeof setTimeout> | null;
  /** Removes the pool's listeners from the current handle. */
  cleanups: (() => void)[];
}

export type PoolMessageListener = (message: DaemonWsMessage, deviceId: string) => void;
export type PoolConnectionListener = (deviceId: string, connected: boolean) => void;

export interface DaemonConnectionPool {
  /** Makes sure the device has a socket or one is being opened; marks it as used. */
  getOrConnect(deviceId: string): void;
  getHandle(deviceId: string): DaemonSocketHandle | null;
  onMessage(listener: PoolMessageListener): () => void;
  onConnectionChange(listener: PoolConnectionListener): () => void;
  isConnected(deviceId: string): boolean;
  /** Closes every socket and ends the pool for good. */
  disconnectAll(): void;
}

const live = (handle: DaemonSocketHandle | null) => handle !== null && (handle.readyState === 0 || handle.readyState === 1);
const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createDaemonPool(): DaemonConnectionPool {
  const slots = new Map<string, PoolEntry>();
  const messageListeners = new Set<PoolMessageListener>();
  const connectionListeners = new Set<PoolConnectionListener>();
  let destroyed = false;
  let accessCounter = 0;
  const next = () => ++accessCounter;
  const isLocal = (deviceId: string) => useDevicesStore.getState().isLocal(deviceId);

  function report(deviceId: string, connected: boolean): void {
    for (const l of [...connectionListeners]) l(deviceId, connected);
  }

  /** Connects again after the delay, while the pool and this very slot exist. */
  function scheduleReconnect(deviceId: string, slot: PoolEntry): void {
    if (slot.reconnectTimer !== null) clearTimeout(slot.reconnectTimer);
    slot.reconnectTimer = setTimeout(() => {
      slot.reconnectTimer = null;
      if (!destroyed && slots.get(deviceId) === slot) doConnect(deviceId);
    }, RECONNECT_DELAY);
  }

  function wireHandle(deviceId: string, slot: PoolEntry, handle: DaemonSocketHandle): void {
    slot.cleanups = [
      handle.onOpen(() => report(deviceId, true)),
      handle.onMessage((message) => {
        slot.lastActiveAt = next();
        // One listener that throws (a terminal whose write buffer is full, say) must not keep
        // the message from the others.
        for (const l of [...messageListeners]) {
          try {
            l(message, deviceId);
          } catch (e) {
            log.warn(`listener failed on "${String((message as { type?: unknown }).type)}":`, e instanceof Error ? e.message : String(e));
          }
        }
      }),
      handle.onClose(() => {
        slot.handle = null;
        const cleanups = slot.cleanups;
        slot.cleanups = [];
        for (const c of cleanups) c();
        report(deviceId, false);
        if (destroyed || slots.get(deviceId) !== slot || handle.authFailed) return;
        scheduleReconnect(deviceId, slot);
      }),
    ];
  }

  function disconnect(deviceId: string): void {
    const slot = slots.get(deviceId);
    if (!slot) return;
    if (slot.reconnectTimer !== null) clearTimeout(slot.reconnectTimer);
    slot.reconnectTimer = null;
    const cleanups = slot.cleanups;
    slot.cleanups = [];
    for (const c of cleanups) c();
    slot.handle?.close();
    slot.handle = null;
    slots.delete(deviceId);
  }

  function evictIfNeeded(): void {
    let oldest: [string, PoolEntry] | null = null;
    let remote = 0;
    for (const entry of slots) {
      if (isLocal(entry[0])) continue;
      remote++;
      if (oldest === null || entry[1].lastActiveAt < oldest[1].lastActiveAt) oldest = entry;
    }
    if (remote < MAX_REMOTE || oldest === null) return;
    disconnect(oldest[0]);
    report(oldest[0], false);
  }

  function doConnect(deviceId: string): void {
    if (destroyed) return;
    let slot = slots.get(deviceId);
    if (slot?.connecting) {
      log.debug("doConnect: already connecting", deviceId);
      return;
    }
    if (slot && live(slot.handle)) {
      slot.lastActiveAt = next();
      log.debug("doConnect: already connected", deviceId);
      return;
    }
    const local = isLocal(deviceId);
    log.info("doConnect: connecting", { deviceId, local });
    if (!local && !slot) evictIfNeeded();
    if (!slot) {
      slot = { handle: null, lastActiveAt: next(), connecting: false, reconnectTimer: null, cleanups: [] };
      slots.set(deviceId, slot);
    }
    const own = slot;
    if (own.reconnectTimer !== null) clearTimeout(own.reconnectTimer);
    own.reconnectTimer = null;
    own.connecting = true;

    let opened: DaemonSocketHandle | Promise<DaemonSocketHandle>;
    try {
      opened = connectDaemonSocket(deviceId);
    } catch (e) {
      log.error("doConnect: connection threw", deviceId, text(e));
      own.connecting = false;
      if (!destroyed) scheduleReconnect(deviceId, own);
      return;
    }
    if (!(opened instanceof Promise)) {
      own.handle = opened;
      own.connecting = false;
      own.lastActiveAt = next();
      wireHandle(deviceId, own, opened);
      return;
    }
    opened.then(
      (handle) => {
        if (destroyed || slots.get(deviceId) !== own) {
          handle.close();
          return;
        }
        own.handle = handle;
        own.connecting = false;
        own.lastActiveAt = next();
        wireHandle(deviceId, own, handle);
      },
      (e) => {
        log.error("doConnect: async connection failed", deviceId, text(e));
        own.connecting = false;
        if (destroyed || slots.get(deviceId) !== own) return;
        log.info("doConnect: scheduling reconnect in", RECONNECT_DELAY, "ms", deviceId);
        scheduleReconnect(deviceId, own);
      },
    );
  }

  return {
    getOrConnect(deviceId) {
      const slot = slots.get(deviceId);
      if (slot) {
        slot.lastActiveAt = next();
        if (live(slot.handle) || slot.connecting) return;
      }
      doConnect(deviceId);
    },
    getHandle: (deviceId) => slots.get(deviceId)?.handle ?? null,
    onMessage(listener) {
      messageListeners.add(listener);
      return () => void messageListeners.delete(listener);
    },
    onConnectionChange(listener) {
      connectionListeners.add(listener);
      return () => void connectionListeners.delete(listener);
    },
    isConnected: (deviceId) => slots.get(deviceId)?.handle?.readyState === 1,
    disconnectAll() {
      destroyed = true;
      for (const deviceId of [...slots.keys()]) disconnect(deviceId);
    },
  };
}
