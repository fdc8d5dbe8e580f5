// The cloud WebSocket "/ws/client": one socket while a user is signed in (the boot's identity
// subscription calls `connect` at sign-in and `disconnect` at sign-out). The first frame on every
// socket is "auth" with the user's ID token; the service answers "auth:result" and then pushes
// workspace, activity and device frames, which go to the handlers the list stores register. A
// closed socket is reopened after a back-off of 1 s doubling up to 30 s, reset to 1 s by each
// successful authentication.
import { WsFrameSchema, type WsFrame } from "@quillbeck/protocol";
import { create } from "zustand";
import { cloudWsUrl } from "../lib/api";
import { getIdentityAuth } from "../lib/identity";
import { createLogger } from "../lib/logger";
import { useOnboardingStore } from "./onboarding";

const log = createLogger("ws");

export const MIN_RECONNECT_MS = 1000;
export const MAX_RECONNECT_MS = 30000;

export type CloudFrame = WsFrame;
export type CloudFrameHandler = (frame: CloudFrame) => void;

export interface CloudWsState {
  /** True from a successful authentication until the socket closes. */
  connected: boolean;
  _ws: WebSocket | null;
  _backoff: number;
  _listeners: Set<CloudFrameHandler>;
  connect(): void;
  disconnect(): void;
  /** Receives every pushed frame but "auth:result"; returns the function that unsubscribes. */
  addListener(handler: CloudFrameHandler): () => void;
}

// What an "auth:result" with success starts besides the onboarding fetch: the device and
// workspace list refreshes and the silent update check register here.
const onAuthenticated = new Set<() => unknown>();

/** Runs `action` (not awaited) after each successful authentication; returns the unsubscribe. */
export function addAuthenticatedListener(action: () => unknown): () => void {
  onAuthenticated.add(action);
  return () => void onAuthenticated.delete(action);
}

// Set by `disconnect`, cleared by `connect`: a reconnection that falls due in between opens nothing.
let stopped = true;
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function startQuietly(action: () => unknown): void {
  try {
    Promise.resolve(action()).catch((e) => log.warn("after authentication:", errorText(e)));
  } catch (e) {
    log.warn("after authentication:", errorText(e));
  }
}

export const useCloudWsStore = create<CloudWsState>()((set, get) => {
  const isCurrent = (ws: WebSocket) => get()._ws === ws;

  async function authenticate(ws: WebSocket): Promise<void> {
    log.info("socket opened, authenticating\u2026");
    const user = getIdentityAuth().currentUser;
    if (!user) {
      log.warn("no current user, closing");
      ws.close();
      return;
    }
    try {
      const token = await user.getIdToken();
      if (!isCurrent(ws) || ws.readyState !== 1 /* OPEN */) return;
      ws.send(JSON.stringify({ type: "auth", token }));
      log.info("auth token sent");
    } catch (e) {
      log.warn("auth failed:", errorText(e));
      ws.close();
    }
  }

  function receive(data: unknown): void {
    let parsed: unknown;
    try {
      parsed = JSON.parse(typeof data === "string" ? data : String(data));
    } catch {
      return;
    }
    const frame = WsFrameSchema.safeParse(parsed);
    if (!frame.success) return;
    const f = frame.data;
    if (f.type === "auth:result") {
      if (f.success === true) {
        set({ connected: true, _backoff: MIN_RECONNECT_MS });
        log.info("authenticated successfully");
        startQuietly(() => useOnboardingStore.getState().fetch());
        for (const action of [...onAuthenticated]) startQuietly(action);
      } else {
        log.warn("auth rejected:", typeof f.error === "string" && f.error ? f.error : "unknown");
      }
      return;
    }
    for (const handler of [...get()._listeners]) {
      try {
        handler(f);
      } catch (e) {
        log.warn(`handler failed on "${f.type}":`, errorText(e));
      }
    }
  }

  function closed(ws: WebSocket, code: number, reason: string): void {
    // The socket `disconnect` closed (or one already replaced) changes nothing.
    if (!isCurrent(ws)) return;
    const d = get()._backoff;
    log.info("socket closed, code:", code, "reason:", reason || "(none)", `\u2014 reconnecting in ${d}ms`);
    set({ connected: false, _ws: null, _backoff: Math.min(2 * d, MAX_RECONNECT_MS) });
    if (reconnectTimer !== null) clearTimeout(reconnectTimer);
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      if (!stopped && get()._ws === null) get().connect();
    }, d);
  }

  return {
    connected: false,
    _ws: null,
    _backoff: MIN_RECONNECT_MS,
    _listeners: new Set(),

    connect() {
      stopped = false;
      if (get()._ws) return;
      const url = cloudWsUrl();
      log.info("connecting to", url);
      const ws = new WebSocket(url);
      set({ _ws: ws });
      ws.onopen = () => void authenticate(ws);
      ws.onmessage = (e) => {
        if (isCurrent(ws)) receive(e.data);
      };
      ws.onerror = () => {
        if (isCurrent(ws)) log.warn("socket error:", url);
      };
      ws.onclose = (e) => closed(ws, e.code, e.reason);
    },

    disconnect() {
      stopped = true;
      if (reconnectTimer !== null) clearTimeout(reconnectTimer);
      reconnectTimer = null;
      const ws = get()._ws;
      // Also while waiting to reconnect: the next sign-in starts again from the shortest wait.
      set({ _ws: null, connected: false, _backoff: MIN_RECONNECT_MS });
      if (!ws) return;
      log.info("disconnecting (client-initiated)");
      ws.close(1000, "client disconnect");
    },

    addListener(handler) {
      get()._listeners.add(handler);
      return () => void get()._listeners.delete(handler);
    },
  };
});
