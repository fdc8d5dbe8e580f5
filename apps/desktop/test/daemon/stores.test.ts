// The daemon store, the provisioning store and the readiness wait, with the host's bridge replaced
// by the framework's test double, a real loopback server as the local daemon, and fake timers.
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { closedPort, startLoopback, type Loopback } from "./loopback";

type Modules = {
  daemon: typeof import("../../src/stores/daemon");
  provisioning: typeof import("../../src/stores/daemon-provisioning");
  devices: typeof import("../../src/stores/devices");
  health: typeof import("../../src/lib/daemon-health");
  link: typeof import("../../src/lib/daemon");
};

let server: Loopback;
let bridge: BridgeDouble;
let m: Modules;
let native: { installed: boolean; running: boolean; port: number | null; installedVersion: string | null };
let nativeFails: string | null;
let startFails: string | null;

const running = () => ({ installed: true, running: true, port: server.port, installedVersion: "0.8.52" });
const stopped = () => ({ installed: true, running: false, port: null, installedVersion: "0.8.52" });
const store = () => m.daemon.useDaemonStore.getState();
const prov = () => m.provisioning.useDaemonProvisioningStore.getState();
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).length;
const requests = () => server.seen.map((s) => `${s.method} ${s.url}`);
/** Lets pending promise chains and loopback answers through while the timers stay fake. */
async function settle(): Promise<void> {
  const end = performance.now() + 60;
  while (performance.now() < end) await new Promise<void>((ok) => setImmediate(ok));
}

beforeAll(async () => {
  server = await startLoopback();
});

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  server.reset();
  native = running();
  nativeFails = null;
  startFails = null;
  bridge = installBridgeDouble({
    commands: {
      daemon_status: () => {
        if (nativeFails) throw nativeFails;
        return native;
      },
      daemon_start: () => {
        if (startFails) throw startFails;
        return null;
      },
      daemon_install: () => {
        throw "download failed: manifest 404";
      },
      daemon_uninstall: () => {
        throw "uninstall: daemon exited with 1";
      },
      daemon_read_local_secret: () => "the-local-secret",
    },
  });
  vi.resetModules();
  m = {
    daemon: await import("../../src/stores/daemon"),
    provisioning: await import("../../src/stores/daemon-provisioning"),
    devices: await import("../../src/stores/devices"),
    health: await import("../../src/lib/daemon-health"),
    link: await import("../../src/lib/daemon"),
  };
  (await import("../../src/lib/logger")).setLogAdapter(() => {});
});

afterEach(() => {
  const timer = store()._pollTimer;
  if (timer) clearInterval(timer);
  vi.useRealTimers();
  bridge.uninstall();
});

describe("hydrateDaemonStore", () => {
  function recordLocalDeviceStep(events: string[]) {
    m.provisioning.useDaemonProvisioningStore.setState({
      refreshStatus: async () => {
        events.push(`provisioning (listening: ${bridge.listenerCount("daemon://status")})`);
        await Promise.resolve();
        events.push("provisioning done");
      },
    });
    m.devices.useDevicesStore.setState({
      refresh: async () => {
        events.push("devices reload");
      },
    });
  }

  it("reads the status, subscribes, then learns the local device before reloading the devices", async () => {
    const events: string[] = [];
    recordLocalDeviceStep(events);
    await m.daemon.hydrateDaemonStore();
    await settle();
    expect(calls("daemon_status")).toBe(1);
    expect(events).toEqual(["provisioning (listening: 1)", "provisioning done", "devices reload"]);
    expect(store()).toMatchObject({ status: running(), ready: true });
    expect(store()._pollTimer).not.toBeNull();
    expect(server.seen).toEqual([]);
  });

  it("with the daemon stopped, waits for the first report of it running; later changes only repeat on a new start", async () => {
    native = stopped();
    const events: string[] = [];
    recordLocalDeviceStep(events);
    await m.daemon.hydrateDaemonStore();
    await settle();
    expect(events).toEqual([]);
    bridge.emit("daemon://status", { ...stopped(), installedVersion: "0.8.53" });
    await settle();
    expect(events).toEqual([]);
    bridge.emit("daemon://status", running());
    await settle();
    expect(events).toHaveLength(3);
    bridge.emit("daemon://status", { ...running(), installedVersion: "0.8.53" });
    await settle();
    expect(events).toHaveLength(3);
  });

  it("goes on without a status when the command fails, and stays not ready", async () => {
    nativeFails = "daemon status: cannot read state directory";
    await m.daemon.hydrateDaemonStore();
    expect(store()).toMatchObject({ status: null, ready: false });
    bridge.emit("daemon://status", running());
    expect(store()).toMatchObject({ status: running(), ready: false });
  });

  it("takes a stopped event over a record the poll had marked running; the next tick asks the host", async () => {
    native = stopped();
    m.provisioning.useDaemonProvisioningStore.setState({ refreshStatus: async () => {} });
    await m.daemon.hydrateDaemonStore();
    m.daemon.useDaemonStore.setState({ status: { ...stopped(), port: server.port } });
    await vi.advanceTimersByTimeAsync(10_000);
    await vi.waitFor(() => expect(store().status).toEqual({ ...stopped(), port: server.port, running: true }));
    bridge.emit("daemon://status", stopped());
    expect(store().status).toEqual(stopped());
    const before = calls("daemon_status");
    server.reset();
    await vi.advanceTimersByTimeAsync(10_000);
    await vi.waitFor(() => expect(calls("daemon_status")).toBe(before + 1));
    expect(server.seen).toEqual([]);
  });
});

describe("health poll", () => {
  it.each([
    { name: "no record", record: null, answer: null, refreshes: 1, after: () => native },
    { name: "no port", record: () => ({ ...stopped(), port: null }), answer: null, refreshes: 1, after: () => native },
    { name: "2xx while not running", record: () => ({ ...stopped(), port: server.port }), answer: { status: 200 }, refreshes: 0, after: () => ({ ...stopped(), port: server.port, running: true }) },
    { name: "2xx while running", record: () => running(), answer: { status: 200 }, refreshes: 0, after: "same" },
    { name: "500", record: () => ({ ...stopped(), port: server.port }), answer: { status: 500 }, refreshes: 0, after: "same" },
    { name: "no answer within 3000 ms", record: () => running(), answer: "hang" as const, refreshes: 1, after: () => stopped() },
  ])("$name → refresh $refreshes", async ({ record, answer, refreshes, after }) => {
    native = stopped();
    const held = record ? record() : null;
    m.daemon.useDaemonStore.setState({ status: held });
    if (answer) server.answer("/status", answer);
    store().startHealthPoll();
    store().startHealthPoll();
    await vi.advanceTimersByTimeAsync(10_000);
    await settle();
    if (answer === "hang") {
      await vi.waitFor(() => expect(server.seen).toHaveLength(1));
      expect(calls("daemon_status")).toBe(0);
      await vi.advanceTimersByTimeAsync(3_000);
    }
    await vi.waitFor(() => expect(calls("daemon_status")).toBe(refreshes));
    await vi.waitFor(() => expect(requests()).toEqual(held?.port ? ["GET /status"] : []));
    if (after === "same") {
      await settle();
      expect(store().status).toBe(held);
    } else if (typeof after === "function") await vi.waitFor(() => expect(store().status).toEqual(after()));
  });

  it("asks the host when the daemon does not listen, and swallows a failing command", async () => {
    m.daemon.useDaemonStore.setState({ status: { ...running(), port: await closedPort() } });
    nativeFails = "daemon status: probe failed";
    store().startHealthPoll();
    await vi.advanceTimersByTimeAsync(10_000);
    await vi.waitFor(() => expect(calls("daemon_status")).toBe(1));
    nativeFails = null;
    native = stopped();
    await vi.advanceTimersByTimeAsync(10_000);
    await vi.waitFor(() => expect(store().status).toEqual(stopped()));
  });
});

describe("actions", () => {
  it("restart: POST /update/restart with a port; daemon_start without, its failure passed on", async () => {
    m.daemon.useDaemonStore.setState({ status: { ...running(), port: server.port } });
    await store().restart();
    expect(requests()).toEqual(["POST /update/restart"]);
    expect(calls("daemon_start")).toBe(0);

    server.reset();
    m.daemon.useDaemonStore.setState({ status: stopped() });
    await store().restart();
    expect(calls("daemon_start")).toBe(1);
    startFails = "launchctl kickstart failed: no such service";
    await expect(store().restart()).rejects.toBe("launchctl kickstart failed: no such service");
    expect(server.seen).toEqual([]);

    m.daemon.useDaemonStore.setState({ status: { ...running(), port: await closedPort() } });
    await expect(store().restart()).resolves.toBeUndefined();
  });

  it("checkForUpdate reloads the update status 3000 ms after any answer, never after a network failure", async () => {
    m.daemon.useDaemonStore.setState({ status: running() });
    server.answer("/update/check", { status: 500, body: "check failed" });
    server.answer("/update-status", {
      status: 200,
      type: "application/json",
      body: JSON.stringify({ currentVersion: "0.8.52", latestVersion: "0.9.0", state: "ready", readyVersion: "0.9.0", blockedReason: null, error: null, minDesktopVersion: null }),
    });
    await store().checkForUpdate();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(requests()).toEqual(["POST /update/check"]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(store().updateStatus?.readyVersion).toBe("0.9.0"));
    expect(requests()).toEqual(["POST /update/check", "GET /update-status"]);

    server.reset();
    m.daemon.useDaemonStore.setState({ status: { ...running(), port: await closedPort() } });
    await store().checkForUpdate();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("fetchUpdateStatus keeps the last status on a refusal; applyUpdateRestart swallows failures", async () => {
    m.daemon.useDaemonStore.setState({ status: running() });
    const held = { currentVersion: "0.8.52", latestVersion: null, state: "idle" as const, readyVersion: null, blockedReason: null, error: null, minDesktopVersion: null };
    store().setUpdateStatus(held);
    server.answer("/update-status", { status: 404, body: "not found" });
    await store().fetchUpdateStatus();
    expect(store().updateStatus).toBe(held);
    await store().applyUpdateRestart();
    m.daemon.useDaemonStore.setState({ status: stopped() });
    await store().applyUpdateRestart();
    await store().fetchUpdateStatus();
    expect(requests()).toEqual(["GET /update-status", "POST /update/restart"]);
  });

  it("setConfirmRestartOpen loads the sessions on each opening, never on closing", async () => {
    m.daemon.useDaemonStore.setState({ status: running() });
    const sessions = { w1: [{ sessionId: "s1", kind: "claude", busy: true }] };
    server.answer("/sessions/active", { status: 200, type: "application/json", body: JSON.stringify(sessions) });
    store().setConfirmRestartOpen(true);
    await vi.waitFor(() => expect(store().activeSessions).toEqual(sessions));
    store().setConfirmRestartOpen(false);
    await settle();
    expect(store()).toMatchObject({ confirmRestartOpen: false, activeSessions: sessions });
    const next = { w2: [{ sessionId: "s2", kind: "terminal", busy: false }] };
    server.answer("/sessions/active", { status: 200, type: "application/json", body: JSON.stringify(next) });
    store().setConfirmRestartOpen(true);
    await vi.waitFor(() => expect(store().activeSessions).toEqual(next));
    expect(requests()).toEqual(["GET /sessions/active", "GET /sessions/active"]);
  });

  it("install and uninstall pass the host's message on and keep the previous status", async () => {
    m.daemon.useDaemonStore.setState({ status: running() });
    const held = store().status;
    await expect(store().install()).rejects.toBe("download failed: manifest 404");
    await expect(store().uninstall()).rejects.toBe("uninstall: daemon exited with 1");
    expect(store().status).toBe(held);
  });
});

describe("provisioning", () => {
  const input = { deviceId: "0b8f6a1e-0000-4000-8000-000000000001", apiToken: "device-token-xyz", apiBaseUrl: "http://127.0.0.1:1" };

  it("provisions through the administrative call and tells the devices store", async () => {
    m.daemon.useDaemonStore.setState({ status: running() });
    await prov().provision(input);
    expect(prov()).toMatchObject({ status: "provisioned", provisionedDeviceId: input.deviceId, error: null });
    expect(m.devices.useDevicesStore.getState().localDeviceId).toBe(input.deviceId);
    expect(server.seen[0]).toMatchObject({ method: "POST", url: "/internal/provision", authorization: "Bearer the-local-secret" });
    expect(JSON.parse(server.seen[0].body)).toEqual(input);
  });

  it.each([
    { name: "a 409", setup: () => server.answer("/internal/provision", { status: 409, body: "conflict" }), message: "device/provision-failed (409)", status: 409 },
    { name: "no port", setup: () => m.daemon.useDaemonStore.setState({ status: stopped() }), message: "daemon unavailable" },
    { name: "a failing secret read", setup: () => bridge.handle("daemon_read_local_secret", () => { throw "local secret: missing"; }), message: "local secret: missing" },
  ])("$name: store \"error\" with the message, the failure raised again", async ({ setup, message, status }) => {
    m.daemon.useDaemonStore.setState({ status: running() });
    setup();
    const e = await prov().provision(input).catch((x) => x);
    expect(prov()).toMatchObject({ status: "error", error: message });
    if (status) {
      expect(e).toBeInstanceOf(m.provisioning.ProvisionError);
      expect(e).toMatchObject({ status, message, name: "ProvisionError" });
    } else expect(e instanceof Error ? e.message : e).toBe(message);
    expect(JSON.stringify(prov())).not.toContain(input.apiToken);
    expect(m.devices.useDevicesStore.getState().localDeviceId).toBeNull();
  });

  it("refreshStatus takes the daemon's answer, a null device id leaving the local id alone, a refusal nothing", async () => {
    m.daemon.useDaemonStore.setState({ status: running() });
    m.devices.useDevicesStore.setState({ localDeviceId: "kept" });
    m.provisioning.useDaemonProvisioningStore.setState({ status: "error", error: "earlier" });
    const answer = (body: object) => server.answer("/internal/status", { status: 200, type: "application/json", body: JSON.stringify(body) });
    answer({ provisioned: false, upstreamState: "never_connected", lastSyncedAt: null, deviceId: null });
    await prov().refreshStatus();
    expect(prov()).toMatchObject({ status: "idle", upstreamState: "never_connected", provisionedDeviceId: null, lastSyncedAt: null });
    expect(m.devices.useDevicesStore.getState().localDeviceId).toBe("kept");

    answer({ provisioned: true, upstreamState: "ok", lastSyncedAt: "2026-12-26T10:00:00Z", deviceId: "dev-1" });
    await prov().refreshStatus();
    expect(prov()).toMatchObject({ status: "provisioned", upstreamState: "ok", provisionedDeviceId: "dev-1" });
    expect(m.devices.useDevicesStore.getState().localDeviceId).toBe("dev-1");

    const before = prov();
    server.answer("/internal/status", { status: 401, body: "invalid local secret" });
    await prov().refreshStatus();
    expect(prov()).toEqual(before);
  });
});

describe("waitForDaemonReady", () => {
  it("resolves on a 2xx, polling every 500 ms", async () => {
    m.daemon.useDaemonStore.setState({ status: running() });
    server.answer("/status", { status: 503 }, { status: 503 });
    const wait = m.health.waitForDaemonReady();
    let done = false;
    void wait.then(() => (done = true));
    for (let i = 0; i < 3; i++) {
      await settle();
      await vi.advanceTimersByTimeAsync(500);
    }
    await wait;
    expect(done).toBe(true);
    expect(server.seen).toHaveLength(3);
  });

  it("restarts an installed daemon that is not running once, then rejects after 15000 ms", async () => {
    native = stopped();
    m.daemon.useDaemonStore.setState({ status: stopped() });
    const outcome = m.health.waitForDaemonReady().catch((e) => e);
    for (let t = 0; t < 15_000; t += 500) {
      await settle();
      await vi.advanceTimersByTimeAsync(500);
    }
    const e = await outcome;
    expect(e).toBeInstanceOf(m.link.DaemonNotReadyError);
    expect(e).toMatchObject({ message: "daemon/not-ready", name: "DaemonNotReadyError" });
    expect(calls("daemon_start")).toBe(1);
    expect(server.seen).toEqual([]);
  });

  it("reads the record afresh each pass, asking the host while there is none", async () => {
    m.daemon.useDaemonStore.setState({ status: null });
    nativeFails = "no status";
    const wait = m.health.waitForDaemonReady(5_000, 100);
    await settle();
    await vi.advanceTimersByTimeAsync(100);
    nativeFails = null;
    await settle();
    await vi.advanceTimersByTimeAsync(100);
    await wait;
    expect(calls("daemon_status")).toBeGreaterThanOrEqual(2);
  });

  it("rejects on time against a probe that never answers", async () => {
    m.daemon.useDaemonStore.setState({ status: running() });
    server.answer("/status", "hang");
    const outcome = m.health.waitForDaemonReady(2_000, 500).catch((e) => e);
    await settle();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(await outcome).toBeInstanceOf(m.link.DaemonNotReadyError);
  });
});

describe("hydrateDaemonStore without the host", () => {
  it("resolves when neither the status command nor the event subscription is there", async () => {
    bridge.uninstall();
    await expect(m.daemon.hydrateDaemonStore()).resolves.toBeUndefined();
    expect(store()).toMatchObject({ status: null, ready: false });
    expect(store()._pollTimer).not.toBeNull();
  });
});
