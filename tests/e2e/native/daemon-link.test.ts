// The daemon link in the real window: the app installs the daemon stand-in from the update-server
// stand-in (on a port of its own), talks to it through the HTTP client and the administrative
// call, survives its death and restart, provisions it for a device registered with the cloud
// stand-in, and keeps the local device's socket in the connection pool across a restart of the
// daemon. No secret or token appears in the page's console, the host's output or the daemon's log.
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import type { UpdateServer } from "@quillbeck/standin-update-server";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { daemonHostEnv, invoke, startReleaseServer, uninstallDaemon, type DaemonHostEnv } from "./daemon-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { pointAtStandIns } from "./stand-in-session.ts";
import { DaemonSandbox, freePort, serve } from "@quillbeck/standin-daemon";

const APP_ORIGIN = "quillbeck-app://localhost";
const PASSWORD = "correct-horse-1";

type Hook<T = unknown> = { ok: true; value: T } | { ok: false; error: { name: string; message: string; status?: number } };
type Recorded = { method: string; path: string; query: string; origin: string | null; credential: string; upgrade: boolean };

describe("the daemon link in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let releases: UpdateServer;
  let setup: DaemonHostEnv;
  let host: Host;
  const noBuild = tempDir("daemon-link-cloud");
  const secrets = new Set<string>();
  let seededDevice: { id: string; deviceToken: string };
  let remote: DaemonSandbox | undefined;
  let remoteServe: { stop(): Promise<void> } | undefined;

  const hooks = <T>(script: string, ...args: unknown[]) =>
    host.session.execute<T>(`const h = window.__QB_TEST_HOOKS__; ${script}`, ...args);
  const hookAsync = async <T>(expr: string, ...args: unknown[]): Promise<T> => {
    const r = await host.session.evaluate<T>(`(async () => { const h = window.__QB_TEST_HOOKS__; const args = ${JSON.stringify(args)}; return ${expr}; })()`);
    if (r.err !== undefined) throw new Error(r.err);
    return r.ok as T;
  };
  const localSecret = () => {
    const s = readFileSync(join(host.stateDir, "local-secret"), "utf8").trim();
    secrets.add(s);
    return s;
  };
  const daemonControl = async (path: string, init: { method?: string; body?: unknown } = {}) => {
    const res = await fetch(`http://127.0.0.1:${setup.daemonPort}${path}`, {
      method: init.method ?? "GET",
      headers: { origin: APP_ORIGIN, authorization: `Bearer ${localSecret()}`, "content-type": "application/json" },
      body: init.body === undefined ? undefined : JSON.stringify(init.body),
    });
    expect(res.status, path).toBeLessThan(300);
    return res.status === 204 ? null : res.json();
  };
  const record = async () => ((await daemonControl("/internal/test/requests")) as { requests: Recorded[]; upgrades: Record<string, number> });
  const running = (want: boolean) =>
    waitFor(`the daemon store to read running ${want}`, async () => (await hooks<any>("return h.daemonState()")).status?.running === want);
  const daemonPid = () => Number(readFileSync(join(host.stateDir, "daemon.pid"), "utf8").split("\n")[0]);

  beforeAll(async () => {
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: noBuild.path, log: () => {} });
    releases = await startReleaseServer();
    setup = await daemonHostEnv(releases.url);
    desktop = await startDesktop();
    host = await launchHost(desktop, { home: setup.home, env: setup.env });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
  }, 120_000);

  afterAll(async () => {
    await remoteServe?.stop();
    await remote?.dispose();
    if (host) uninstallDaemon(host);
    await host?.stop();
    await desktop?.stop();
    await releases?.close();
    await cloud?.close();
    await emulator?.stop();
    setup?.remove();
    noBuild.remove();
  });

  it("reaches the local daemon, loses it when it dies, and gets it back through restart()", async () => {
    const installed = await hookAsync<Hook<any>>("h.daemonAction('install')");
    expect(installed).toMatchObject({ ok: true, value: { installed: true, running: true, port: setup.daemonPort } });
    await running(true);

    // The running transition reads the provisioning status with the local secret.
    await waitFor("GET /internal/status", async () => (await record()).requests.some((r) => r.path === "/internal/status"));
    expect((await record()).requests.find((r) => r.path === "/internal/status" && r.method === "GET")).toEqual({
      method: "GET",
      path: "/internal/status",
      query: "",
      origin: APP_ORIGIN,
      credential: "local-secret",
      upgrade: false,
    });

    const info = await hookAsync<Hook<any>>("h.daemonCall('GET', '/system-info')");
    const fingerprint = await host.session.evaluate(invoke("get_machine_fingerprint"));
    expect(info.ok && info.value.fingerprint).toBe(fingerprint.ok);

    process.kill(daemonPid(), "SIGKILL");
    await running(false);
    expect(await hookAsync("h.daemonCall('GET', '/status')")).toEqual({
      ok: false,
      error: { name: "DaemonUnavailableError", message: "daemon unavailable" },
    });

    const oldSecret = localSecret();
    expect(await hookAsync("h.daemonAction('restart')")).toMatchObject({ ok: true });
    expect(await hookAsync("h.waitForDaemonReady()")).toMatchObject({ ok: true });
    await waitFor("a new local secret", () => localSecret() !== oldSecret);
    expect(await hookAsync("h.refreshProvisioning()")).toMatchObject({ ok: true });
    expect((await hooks<any>("return h.provisioningState()")).status).toBe("idle");
  });

  it("provisions the daemon for a registered device and keeps its socket across a daemon restart", async () => {
    const email = `link-${randomUUID().slice(0, 8)}@example.com`;
    const signUp = await fetch(`http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
    });
    const { localId } = (await signUp.json()) as { localId: string };
    const seed = await fetch(`${cloud.url}/__test/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ fixture: "onboarded", user: { id: localId, email } }),
    });
    expect(seed.status).toBeLessThan(300);
    seededDevice = ((await seed.json()) as { devices: { id: string; deviceToken: string }[] }).devices[0]!;
    secrets.add(seededDevice.deviceToken);
    await daemonControl("/internal/test/requests", { method: "DELETE" });

    await hookAsync("h.signIn(args[0], args[1])", email, PASSWORD);
    await waitFor("the signed-in user", async () => (await hooks<any>("return h.session()")).uid === localId);
    await waitFor("the pool", async () => (await hooks<any>("return h.poolState()")).pool);

    const fingerprint = (await host.session.evaluate<string>(invoke("get_machine_fingerprint"))).ok!;
    const registered = await hookAsync<Hook<{ deviceId: string; deviceToken: string }>>(
      "h.registerDevice(args[0])",
      { name: "This machine", hostname: "journey", os: "linux", arch: "x86_64", daemonVersion: "0.8.52", discoverable: true, diskFreeGb: 10, ramTotalGb: 8, cpuModel: "cpu", cpuCores: 4, fingerprint },
    );
    if (!registered.ok) throw new Error(registered.error.message);
    const { deviceId, deviceToken } = registered.value;
    secrets.add(deviceToken);
    const apiBaseUrl = await hooks<string>("return h.apiUrl()");
    expect(await hookAsync("h.provision(args[0])", { deviceId, apiToken: deviceToken, apiBaseUrl })).toMatchObject({ ok: true });
    expect(await hooks<any>("return h.lists().localDeviceId")).toBe(deviceId);

    // The local socket opens as soon as the local device id is known.
    await waitFor("the local socket", async () => (await hooks<any>("return h.poolState()")).connectedDevices.includes(deviceId));
    expect((await record()).upgrades["/ws"]).toBe(1);
    await waitFor("the devices:list answer", async () =>
      (await hooks<any[]>("return h.poolMessages()")).some((m) => m.deviceId === deviceId && m.message.type === "devices:list"),
    );
    const phone = { id: "p1", name: "Phone", os: "ios", osVersion: "18.1", model: "iPhone", status: "connected", sourceDaemonId: deviceId };
    await daemonControl("/internal/test/usb-devices", { method: "POST", body: { devices: [phone] } });
    await waitFor("the USB list", async () => (await hooks<any[]>("return h.connectedDevices()")).length === 1);

    await waitFor("the device online at the cloud", async () => {
      const r = await hookAsync<{ status: number; text: string }>("h.cloud('/devices')");
      return JSON.parse(r.text).devices.some((d: any) => d.id === deviceId && d.isOnline);
    });

    // Killed and started again through the service manager: reported down, then up, generation 1.
    await daemonControl("/internal/test/requests", { method: "DELETE" });
    process.kill(daemonPid(), "SIGKILL");
    await waitFor("the device reported disconnected", async () => !(await hooks<any>("return h.poolState()")).connectedDevices.includes(deviceId));
    await running(false);
    expect(await hookAsync("h.daemonAction('restart')")).toMatchObject({ ok: true });
    await waitFor("the device reported connected again", async () => (await hooks<any>("return h.poolState()")).generation[deviceId] === 1, 20_000);
    await waitFor("GET /update-status again", async () => (await record()).requests.some((r) => r.path === "/update-status"));
    expect((await record()).upgrades["/ws"]).toBe(1);
    expect(await hookAsync("h.refreshProvisioning()")).toMatchObject({ ok: true });
    expect(await hooks<any>("return h.provisioningState()")).toMatchObject({ status: "provisioned", provisionedDeviceId: deviceId });

    // A refused provisioning: the stand-in's next answer.
    await daemonControl("/internal/test/next-answer", { method: "POST", body: { path: "/internal/provision", status: 409, body: "conflict" } });
    expect(await hookAsync("h.provision(args[0])", { deviceId, apiToken: deviceToken, apiBaseUrl })).toEqual({
      ok: false,
      error: { name: "ProvisionError", message: "device/provision-failed (409)", status: 409 },
    });
    expect((await hooks<any>("return h.provisioningState()")).status).toBe("error");
  });

  it("reaches the remote daemon through the mesh proxy, over HTTP and its socket", async () => {
    const MESH_IP = "100.64.0.7";
    remote = new DaemonSandbox({ FIREBASE_AUTH_EMULATOR_HOST: emulator.hostPort, QUILLBECK_MESH_IP: MESH_IP });
    const remotePort = await freePort();
    remoteServe = serve(remote, remotePort);
    const remoteCall = async (path: string, init: { method?: string; body?: unknown } = {}) => {
      const res = await fetch(`http://127.0.0.1:${remotePort}${path}`, {
        method: init.method ?? "GET",
        headers: { origin: APP_ORIGIN, authorization: `Bearer ${remote!.secret()}`, "content-type": "application/json" },
        body: init.body === undefined ? undefined : JSON.stringify(init.body),
      });
      return res.status === 204 ? null : res.json();
    };
    await waitFor("the remote daemon", async () => (await fetch(`http://127.0.0.1:${remotePort}/status`, { headers: { origin: APP_ORIGIN } }).catch(() => null))?.ok);
    secrets.add(remote.secret());
    await remoteCall("/internal/provision", { method: "POST", body: { deviceId: seededDevice.id, apiToken: seededDevice.deviceToken, apiBaseUrl: cloud.url } });
    await daemonControl("/internal/test/mesh-peers", { method: "POST", body: { peers: { [MESH_IP]: `127.0.0.1:${remotePort}` } } });
    await waitFor("the remote's mesh address in the device list", async () => {
      await hookAsync("h.refreshDevices()");
      return (await hooks<any>("return h.lists()")).devices.length >= 2 && (await hookAsync<Hook>("h.daemonCall('GET', '/status', undefined, args[0])", seededDevice.id)).ok;
    }, 20_000);
    await remoteCall("/internal/test/requests", { method: "DELETE" });
    await daemonControl("/internal/test/requests", { method: "DELETE" });

    const info = await hookAsync<Hook<any>>("h.daemonCall('GET', '/system-info', undefined, args[0])", seededDevice.id);
    expect(info).toMatchObject({ ok: true, value: { fingerprint: expect.stringMatching(/^[0-9a-f]{64}$/) } });
    const created = await hookAsync<Hook<any>>("h.daemonCall('POST', '/vm-configs', args[1], args[0])", seededDevice.id, { name: "Remote", vcpus: 1, memoryMb: 512, diskGb: 5 });
    expect(created.ok).toBe(true);
    expect(await hookAsync("h.createVmConfig(args[0], args[1])", seededDevice.id, { name: "Through the store", vcpus: 1, memoryMb: 512, diskGb: 5 })).toMatchObject({ ok: true });
    const names = ((await remoteCall("/vm-configs")) as { configs: { name: string }[] }).configs.map((c) => c.name);
    expect(names).toEqual(expect.arrayContaining(["Remote", "Through the store"]));
    const seen = (await remoteCall("/internal/test/requests")) as { requests: Recorded[] };
    expect(seen.requests.find((r) => r.path === "/system-info")).toMatchObject({ origin: null, credential: "id-token" });

    await remoteCall("/internal/test/requests", { method: "DELETE" });
    await remoteCall("/internal/test/next-answer", { method: "POST", body: { path: "/sessions/active", status: 401, body: "expired" } });
    expect(await hookAsync("h.daemonCall('GET', '/sessions/active', undefined, args[0])", seededDevice.id)).toMatchObject({ ok: true });
    expect(((await remoteCall("/internal/test/requests")) as { requests: Recorded[] }).requests.filter((r) => r.path === "/sessions/active")).toHaveLength(2);

    secrets.add(await hookAsync<string>("h.idToken()"));

    // Its socket: opened only when asked for, messages tagged with its id, its update status not taken.
    expect(((await remoteCall("/internal/test/requests")) as { upgrades: Record<string, number> }).upgrades["/ws"]).toBeUndefined();
    const updateBefore = (await hooks<any>("return h.daemonState()")).updateStatus;
    await hookAsync("h.ensureDeviceConnected(args[0])", seededDevice.id);
    await waitFor("the remote socket", async () => (await hooks<any>("return h.poolState()")).connectedDevices.includes(seededDevice.id));
    // The proxy opens the page's socket before the remote daemon has checked the token and taken
    // its leg; the remote's own "connection:opened" frame says it has.
    await waitFor("the remote daemon to take the socket", async () =>
      (await hooks<any[]>("return h.poolMessages()")).some((m) => m.deviceId === seededDevice.id && m.message.type === "connection:opened"),
    );
    await remoteCall("/internal/test/broadcast", { method: "POST", body: { type: "daemon:update-status", currentVersion: "9.9.9", latestVersion: null, state: "idle", readyVersion: null, blockedReason: null, error: null, minDesktopVersion: null } });
    await remoteCall("/internal/test/broadcast", { method: "POST", body: { type: "journey:ping" } });
    await waitFor("the remote's frame", async () =>
      (await hooks<any[]>("return h.poolMessages()")).some((m) => m.deviceId === seededDevice.id && m.message.type === "journey:ping"),
    );
    expect((await hooks<any>("return h.daemonState()")).updateStatus).toEqual(updateBefore);

    // A 4401 close is not reopened until asked again.
    await remoteCall("/internal/test/requests", { method: "DELETE" });
    await daemonControl("/internal/test/close-sockets", { method: "POST", body: { code: 4401, scope: "mesh" } });
    await waitFor("the remote reported disconnected", async () => !(await hooks<any>("return h.poolState()")).connectedDevices.includes(seededDevice.id));
    await new Promise((r) => setTimeout(r, 3500));
    expect(((await remoteCall("/internal/test/requests")) as { upgrades: Record<string, number> }).upgrades["/ws"]).toBeUndefined();
    await hookAsync("h.ensureDeviceConnected(args[0])", seededDevice.id);
    await waitFor("the remote socket again", async () => (await hooks<any>("return h.poolState()")).connectedDevices.includes(seededDevice.id));
  });

  it("closes the local socket at sign-out and opens nothing more", async () => {
    await daemonControl("/internal/test/requests", { method: "DELETE" });
    await hookAsync("h.signOut()");
    await waitFor("the pool to end", async () => !(await hooks<any>("return h.poolState()")).pool);
    await new Promise((r) => setTimeout(r, 3500));
    expect((await record()).upgrades["/ws"]).toBeUndefined();
    expect((await record()).upgrades["/mesh/proxy/ws"]).toBeUndefined();
  });

  it("shows no local secret, device token or ID token in the page's console, the host's output or the daemon's log", async () => {
    localSecret();
    const texts = [host.driverOutput(), readFileSync(join(host.stateDir, "daemon.log"), "utf8")];
    const remoteLog = remote && join(remote.stateDir, "daemon.log");
    if (remoteLog && existsSync(remoteLog)) texts.push(readFileSync(remoteLog, "utf8"));
    for (const text of texts) for (const secret of secrets) expect(text.includes(secret)).toBe(false);
    // The mesh socket's address is logged, its token written as "***".
    expect(texts[1]).toMatch(/mesh proxy ws: \/mesh\/proxy\/ws\?target=100\.64\.0\.7&token=\*\*\*/);
  });
});
