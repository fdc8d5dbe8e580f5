// The pool store with a fake WebSocket class: connection state and generations, the daemon's
// update messages (only the local daemon's count), the "Daemon updated" toast, the local socket
// opened once the local device id is known, and the end of the pool at sign-out.
import type { Device } from "@quillbeck/protocol";
import { toast } from "@quillbeck/ui";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLogAdapter } from "../../src/lib/logger";
import { useAuthStore } from "../../src/stores/auth";
import { useConnectedDevicesStore } from "../../src/stores/connected-devices";
import { useDaemonStore, type DaemonUpdateStatus } from "../../src/stores/daemon";
import { useDaemonPoolStore } from "../../src/stores/daemon-pool";
import { useDevicesStore } from "../../src/stores/devices";
import { FakeWebSocket, lastSocket, sockets } from "./fake-websocket";

const remote = { id: "remote", name: "remote", tailscaleIp: "100.64.0.7" } as unknown as Device;
const pool = () => useDaemonPoolStore.getState();
const status = (over: Partial<DaemonUpdateStatus> = {}): DaemonUpdateStatus => ({
  currentVersion: "1.3.0",
  latestVersion: "1.4.0",
  state: "idle",
  readyVersion: null,
  blockedReason: null,
  error: null,
  minDesktopVersion: null,
  ...over,
});
const flush = () => vi.advanceTimersByTimeAsync(0);
const localSocket = () => [...sockets()].reverse().find((s) => s.url.endsWith("/ws"))!;
const remoteSocket = () => [...sockets()].reverse().find((s) => s.url.includes("/mesh/proxy/ws"))!;

let events: string[];
let fresh: DaemonUpdateStatus | null;
let end: () => void;
let toasts: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  FakeWebSocket.reset();
  setLogAdapter(() => {});
  events = [];
  fresh = null;
  toasts = vi.spyOn(toast, "success").mockImplementation(() => "");
  useAuthStore.setState({ getIdToken: async () => "tok" });
  useDevicesStore.setState({ devices: [remote], entries: { remote }, localDeviceId: "local" });
  useConnectedDevicesStore.setState({ devices: [] });
  useDaemonPoolStore.setState({ generation: {} });
  useDaemonStore.setState({
    status: { installed: true, running: true, port: 19999, installedVersion: "1.3.0" },
    updateStatus: null,
    fetchUpdateStatus: async () => {
      events.push("fetch started");
      await Promise.resolve();
      if (fresh) useDaemonStore.setState({ updateStatus: fresh });
      events.push("fetch done");
    },
  });
  end = pool().subscribe();
});
afterEach(() => {
  end();
  toasts.mockRestore();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("connection state", () => {
  it("counts reconnections in generation, follows the reports in connectedDevices and daemonConnected", async () => {
    expect(sockets()).toHaveLength(1);
    localSocket().open();
    expect(pool()).toMatchObject({ daemonConnected: true, generation: {} });
    expect([...pool().connectedDevices]).toEqual(["local"]);

    pool().ensureDeviceConnected("remote");
    await flush();
    remoteSocket().open();
    await flush();
    expect([...pool().connectedDevices].sort()).toEqual(["local", "remote"]);
    expect(pool().generation).toEqual({});

    localSocket().drop(1006);
    expect([...pool().connectedDevices]).toEqual(["remote"]);
    expect(pool().daemonConnected).toBe(true);
    remoteSocket().drop(4401);
    expect(pool().daemonConnected).toBe(false);
    await vi.advanceTimersByTimeAsync(3000);
    localSocket().open();
    expect(pool().generation).toEqual({ local: 1 });
    localSocket().drop(1006);
    await vi.advanceTimersByTimeAsync(3000);
    localSocket().open();
    expect(pool().generation).toEqual({ local: 2 });
  });

  it("sends devices:list right after the update-status fetch starts", async () => {
    localSocket().open();
    events.push(...localSocket().sent.map((s) => `sent ${s}`));
    await flush();
    expect(events).toEqual(["fetch started", 'sent {"type":"devices:list"}', "fetch done"]);
  });

  it("creates nothing on a second subscribe; after the end no slots and no timers, and a new subscribe makes a new pool", async () => {
    const first = pool()._pool;
    const noop = pool().subscribe();
    noop();
    expect(pool()._pool).toBe(first);
    expect(sockets()).toHaveLength(1);
    localSocket().open();
    localSocket().drop(1006);
    localSocket().open();
    end();
    expect(pool()).toMatchObject({ _pool: null, daemonConnected: false });
    expect(pool().connectedDevices.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(first?.getHandle("local")).toBeNull();
    end = pool().subscribe();
    expect(pool()._pool).not.toBe(first);
    expect(sockets()).toHaveLength(2);
  });

  it("opens the local socket once the local device id is learned after subscribe", () => {
    end();
    useDevicesStore.setState({ localDeviceId: null });
    end = pool().subscribe();
    expect(sockets()).toHaveLength(1); // from the first subscribe
    useDevicesStore.getState().setLocalDeviceId("local");
    expect(sockets()).toHaveLength(2);
    expect(lastSocket().url).toBe("ws://127.0.0.1:19999/ws");
  });
});

describe("messages", () => {
  it("takes the update status from the local socket only; the USB list from any device", async () => {
    localSocket().open();
    pool().ensureDeviceConnected("remote");
    await flush();
    remoteSocket().open();
    await flush();
    const phone = { id: "p1", name: "Phone", os: "ios", osVersion: "18", model: "x", status: "connected", sourceDaemonId: "remote" };
    remoteSocket().message({ type: "daemon:update-status", ...status({ currentVersion: "9.9.9" }) });
    remoteSocket().message({ type: "daemon:restarting", newVersion: "9.9.9" });
    expect(useDaemonStore.getState().updateStatus).toBeNull();
    remoteSocket().message({ type: "devices:updated", devices: [phone] });
    expect(useConnectedDevicesStore.getState().devices).toEqual([phone]);

    localSocket().message({ type: "daemon:restarting", newVersion: "1.4.0" });
    expect(useDaemonStore.getState().updateStatus).toBeNull();
    localSocket().message({ type: "daemon:update-status", ...status({ state: "ready", readyVersion: "1.4.0" }), extra: 1 });
    expect(useDaemonStore.getState().updateStatus).toEqual(status({ state: "ready", readyVersion: "1.4.0" }));
    localSocket().message({ type: "daemon:restarting", newVersion: "1.4.0" });
    expect(useDaemonStore.getState().updateStatus).toEqual(status({ state: "applying", readyVersion: "1.4.0" }));
    localSocket().message({ type: "devices:list", devices: [] });
    expect(useConnectedDevicesStore.getState().devices).toEqual([]);
  });

  it("keeps the USB list after sign-out", () => {
    localSocket().open();
    localSocket().message({ type: "devices:list", devices: [{ id: "p" }] });
    end();
    expect(useConnectedDevicesStore.getState().devices).toEqual([{ id: "p" }]);
  });
});

describe("the update toast", () => {
  it.each([
    { name: "applying 1.4.0, now 1.4.0 idle", held: status({ state: "applying", readyVersion: "1.4.0" }), after: status({ currentVersion: "1.4.0" }), reconnect: false, toast: true },
    { name: "applying 1.4.0, still the old version", held: status({ state: "applying", readyVersion: "1.4.0" }), after: status(), reconnect: false, toast: false },
    { name: "ready 1.4.0 on a first connection", held: status({ state: "ready", readyVersion: "1.4.0" }), after: status({ currentVersion: "1.4.0" }), reconnect: false, toast: false },
    { name: "ready 1.4.0 on a reconnection", held: status({ state: "ready", readyVersion: "1.4.0" }), after: status({ currentVersion: "1.4.0" }), reconnect: true, toast: true },
    { name: "no pending version", held: status(), after: status({ currentVersion: "1.4.0" }), reconnect: true, toast: false },
  ])("$name → toast $toast", async ({ held, after, reconnect, toast: shown }) => {
    if (reconnect) {
      localSocket().open();
      await flush();
      localSocket().drop(1006);
      await vi.advanceTimersByTimeAsync(3000);
    }
    useDaemonStore.setState({ updateStatus: held });
    fresh = after;
    localSocket().open();
    await flush();
    if (shown) expect(toasts).toHaveBeenCalledWith("Daemon updated to v1.4.0");
    else expect(toasts).not.toHaveBeenCalled();
  });
});
