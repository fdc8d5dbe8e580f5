// The connection pool with a fake WebSocket class and fake timers, as sequences: reconnection
// after drops and failed opens, the 4401 rule, eviction of the least recently active remote
// socket, late remote opens, and the end of the pool.
import type { Device } from "@quillbeck/protocol";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDaemonPool, type DaemonConnectionPool } from "../../src/lib/daemon-pool";
import { setLogAdapter } from "../../src/lib/logger";
import { useAuthStore } from "../../src/stores/auth";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDevicesStore } from "../../src/stores/devices";
import { FakeWebSocket, lastSocket, liveSockets, sockets } from "./fake-websocket";

const PORT = 19999;
let pool: DaemonConnectionPool;
let reports: string[];
let messages: string[];
let logs: string[];

const remoteIds = ["r1", "r2", "r3", "r4", "r5", "r6"];
function devices(list: Device[]) {
  useDevicesStore.setState({ devices: list, entries: Object.fromEntries(list.map((d) => [d.id, d])), localDeviceId: "local" });
}
const device = (id: string, ip: string | null = `100.64.0.${remoteIds.indexOf(id) + 10}`) => ({ id, name: id, tailscaleIp: ip }) as unknown as Device;
const flush = () => vi.advanceTimersByTimeAsync(0);
const socketFor = (id: string) => {
  const ip = useDevicesStore.getState().entries[id]?.tailscaleIp;
  return [...sockets()].reverse().find((s) => (id === "local" ? s.url.endsWith("/ws") : s.url.includes(`target=${ip}&`)))!;
};
/** Opens a remote device's socket through the pool. */
async function connectRemote(id: string) {
  pool.getOrConnect(id);
  await flush();
  socketFor(id).open();
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  FakeWebSocket.reset();
  reports = [];
  messages = [];
  logs = [];
  setLogAdapter((level, ns, _t, values) => logs.push(`${level} [${ns}] ${values.map(String).join(" ")}`));
  useDaemonStore.setState({ status: { installed: true, running: true, port: PORT, installedVersion: "0.8.52" } });
  useAuthStore.setState({ getIdToken: async () => "tok" });
  devices(remoteIds.map((id) => device(id)));
  pool = createDaemonPool();
  pool.onConnectionChange((id, up) => reports.push(`${id} ${up ? "up" : "down"}`));
  pool.onMessage((m, id) => messages.push(`${id} ${(m as { type: string }).type}`));
});
afterEach(() => {
  pool.disconnectAll();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("reconnection", () => {
  it("reopens a dropped socket after 3000 ms, not before, with a new handle", async () => {
    pool.getOrConnect("local");
    const first = lastSocket();
    expect(first.url).toBe(`ws://127.0.0.1:${PORT}/ws`);
    first.open();
    expect(pool.isConnected("local")).toBe(true);
    const handle = pool.getHandle("local");
    first.drop(1006);
    expect(pool.getHandle("local")).toBeNull();
    await vi.advanceTimersByTimeAsync(2999);
    expect(sockets()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets()).toHaveLength(2);
    lastSocket().open();
    expect(pool.getHandle("local")).not.toBe(handle);
    expect(reports).toEqual(["local up", "local down", "local up"]);
  });

  it("leaves a 4401 close closed until asked again", async () => {
    await connectRemote("r1");
    socketFor("r1").drop(4401, "mesh authentication failed");
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sockets()).toHaveLength(1);
    await connectRemote("r1");
    expect(sockets()).toHaveLength(2);
    expect(reports).toEqual(["r1 up", "r1 down", "r1 up"]);
  });

  it.each([
    { name: "no port (local)", id: "local", setup: () => useDaemonStore.setState({ status: null }), line: "doConnect: connection threw local daemon not running" },
    { name: "an unknown device", id: "ghost", setup: () => {}, line: "doConnect: connection threw ghost unknown device: ghost" },
    { name: "no mesh address", id: "r1", setup: () => devices([device("r1", null)]), line: "doConnect: connection threw r1 no mesh IP for device: r1" },
    {
      name: "no port (remote, async)",
      id: "r1",
      setup: () => useDaemonStore.setState({ status: null }),
      line: "doConnect: async connection failed r1 daemon not running \u2014 cannot proxy to remote device",
    },
  ])("retries $name every 3000 ms", async ({ id, setup, line }) => {
    setup();
    pool.getOrConnect(id);
    await flush();
    const failures = () => logs.filter((l) => l === `error [daemon-pool] ${line}`).length;
    expect(failures()).toBe(1);
    await vi.advanceTimersByTimeAsync(2999);
    expect(failures()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(failures()).toBe(2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(failures()).toBe(3);
    expect(sockets()).toHaveLength(0);
    expect(reports).toEqual([]);
  });

  it("retries a mesh socket whose open fails", async () => {
    pool.getOrConnect("r1");
    await flush();
    socketFor("r1").fail();
    await flush();
    expect(logs).toContainEqual("info [daemon-pool] doConnect: scheduling reconnect in 3000 ms r1");
    await vi.advanceTimersByTimeAsync(3000);
    expect(sockets()).toHaveLength(2);
    expect(reports).toEqual([]);
  });

  it("keeps listeners and deliveries flat over a hundred reconnections", async () => {
    pool.getOrConnect("local");
    lastSocket().open();
    const listenersOfOne = lastSocket().listeners;
    for (let i = 0; i < 100; i++) {
      lastSocket().drop(1006);
      await vi.advanceTimersByTimeAsync(3000);
      lastSocket().open();
    }
    expect(liveSockets()).toHaveLength(1);
    expect(lastSocket().listeners).toBe(listenersOfOne);
    lastSocket().message({ type: "session:idle" });
    expect(messages).toEqual(["local session:idle"]);
    expect(vi.getTimerCount()).toBe(0);
    expect(reports.filter((r) => r === "local up")).toHaveLength(101);
  });

  it("opens one socket for repeated requests while one is opening or open", async () => {
    pool.getOrConnect("r1");
    pool.getOrConnect("r1");
    await flush();
    pool.getOrConnect("r1");
    socketFor("r1").open();
    await flush();
    pool.getOrConnect("r1");
    pool.getOrConnect("local");
    pool.getOrConnect("local");
    expect(sockets()).toHaveLength(2);
  });
});

describe("listeners", () => {
  it("gives a message to every listener, also after one that throws", async () => {
    pool.onMessage(() => {
      throw new Error("write data discarded");
    });
    const after: string[] = [];
    pool.onMessage((m, id) => after.push(`${id} ${(m as { type: string }).type}`));
    pool.getOrConnect("local");
    lastSocket().open();
    lastSocket().message({ type: "session:output", sessionId: "s1", data: "" });
    expect(messages).toEqual(["local session:output"]);
    expect(after).toEqual(["local session:output"]);
    expect(logs.some((l) => l.startsWith("warn [daemon-pool]") && l.includes("write data discarded"))).toBe(true);
  });
});

describe("eviction", () => {
  async function fill() {
    pool.getOrConnect("local");
    socketFor("local").open();
    for (const id of remoteIds.slice(0, 5)) await connectRemote(id);
  }

  it("closes the least recently active remote socket for a sixth device, messages counting as activity", async () => {
    await fill();
    socketFor("r1").message({ type: "session:busy" });
    pool.getOrConnect("r2");
    reports = [];
    await connectRemote("r6");
    expect(socketFor("r3").closedWith).toEqual([1000, "client close"]);
    expect(reports).toEqual(["r3 down", "r6 up"]);
    expect(pool.getHandle("r3")).toBeNull();
    expect(pool.isConnected("local")).toBe(true);
    expect(liveSockets()).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(liveSockets()).toHaveLength(6);
  });

  it("evicts nobody when one of the five reconnects after a drop", async () => {
    await fill();
    socketFor("r2").drop(1006);
    await vi.advanceTimersByTimeAsync(3000);
    await flush();
    socketFor("r2").open();
    await flush();
    expect(liveSockets()).toHaveLength(6);
    expect(sockets().filter((s) => s.closedWith)).toEqual([]);
  });

  it("closes a remote socket that opens after its slot was evicted, reporting nothing", async () => {
    pool.getOrConnect("local");
    socketFor("local").open();
    for (const id of remoteIds.slice(1, 5)) await connectRemote(id);
    pool.getOrConnect("r1"); // opening, the least recently used
    await flush();
    const late = socketFor("r1");
    for (const id of remoteIds.slice(1, 5)) pool.getOrConnect(id);
    reports = [];
    await connectRemote("r6");
    late.open();
    await flush();
    expect(late.closedWith).toEqual([1000, "client close"]);
    expect(reports).toEqual(["r1 down", "r6 up"]);
    expect(pool.getHandle("r1")).toBeNull();
  });
});

describe("disconnectAll", () => {
  it("closes every socket without reports, cancels timers, and closes a late remote open", async () => {
    pool.getOrConnect("local");
    socketFor("local").open();
    await connectRemote("r1");
    socketFor("r1").drop(1006); // a reconnection pending
    pool.getOrConnect("r2");
    await flush();
    const late = socketFor("r2");
    reports = [];
    pool.disconnectAll();
    expect(socketFor("local").closedWith).toEqual([1000, "client close"]);
    late.open();
    await flush();
    expect(late.closedWith).toEqual([1000, "client close"]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sockets()).toHaveLength(3);
    expect(reports).toEqual([]);
    expect(pool.getHandle("local")).toBeNull();
    pool.getOrConnect("local");
    expect(sockets()).toHaveLength(3);
  });
});
