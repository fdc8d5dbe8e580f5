// The local daemon's page and the reconnect dialog in the real window: the app installs the daemon
// stand-in from the update-server stand-in and provisions it for a device registered with the
// cloud stand-in; the page follows a revoked token and re-registers the machine, shows scripted
// updates (the desktop too old, a restart held by a session), restarts the daemon into the update,
// stops it through uninstall behind the platform's confirmation; the reconnect dialog opens when the daemon
// forgets its provisioning, cannot be dismissed, and never shows on a provisioned daemon.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import type { UpdateServer } from "@quillbeck/standin-update-server";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { daemonHostEnv, daemonVersion, portAnswers, startReleaseServer, uninstallDaemon, type DaemonHostEnv } from "./daemon-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const JOURNEY_WORKSPACE = "7c0d2c1e-5a4b-4e3f-9a8b-1c2d3e4f5a6b";

const APP_ORIGIN = "quillbeck-app://localhost";
const PASSWORD = "correct-horse-1";

describe("the local daemon page in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let releases: UpdateServer;
  let setup: DaemonHostEnv;
  let host: Host;
  let user: { email: string; uid: string; idToken: string };
  let deviceId: string;
  const noBuild = tempDir("device-settings-cloud");

  const run = <T = unknown>(script: string, ...args: unknown[]) => host.session.execute<T>(script, ...args);
  const hookAsync = async <T>(expr: string, ...args: unknown[]): Promise<T> => {
    const r = await host.session.evaluate<T>(`(async () => { const h = window.__QB_TEST_HOOKS__; const args = ${JSON.stringify(args)}; return ${expr}; })()`);
    if (r.err !== undefined) throw new Error(r.err);
    return r.ok as T;
  };
  const hooks = <T>(script: string, ...args: unknown[]) => run<T>(`const h = window.__QB_TEST_HOOKS__; ${script}`, ...args);
  const pageText = () => run<string>(`return document.querySelector('[data-screen="device-settings"]')?.textContent ?? ""`);
  const statusLine = () => run<string>(`return document.querySelector('[data-part="daemon-status"]')?.textContent ?? ""`);
  const bannerText = () => run<string | null>(`return document.querySelector('[data-part="daemon-update"]')?.textContent ?? null`);
  const buttonThere = (text: string) =>
    run<boolean>(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === arguments[0] && !b.disabled)`, text);
  /** Clicks on the next turn, so a confirmation the click opens does not hold the call. */
  const click = async (text: string) => {
    await waitFor(`the button "${text}"`, () => buttonThere(text));
    await run(`const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]); setTimeout(() => b.click(), 0);`, text);
  };
  const localSecret = () => readFileSync(join(host.stateDir, "local-secret"), "utf8").trim();
  const daemonControl = async (path: string, body?: unknown) => {
    const res = await fetch(`http://127.0.0.1:${setup.daemonPort}${path}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { origin: APP_ORIGIN, authorization: `Bearer ${localSecret()}`, "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    expect(res.status, path).toBeLessThan(300);
    return res.status === 204 ? null : res.json();
  };
  const cloudCall = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(cloud.url + path, {
      method,
      headers: { Authorization: `Bearer ${user.idToken}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    expect(res.status, `${method} ${path}: ${text}`).toBeLessThan(300);
    return text ? JSON.parse(text) : null;
  };
  const daemonPid = () => Number(readFileSync(join(host.stateDir, "daemon.pid"), "utf8").split("\n")[0]);
  const openPage = async () => {
    await run("location.hash = '#/device-settings'");
    await waitFor("the local daemon page", async () => (await pageText()).includes("Quillbeck Daemon"));
  };

  beforeAll(async () => {
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: noBuild.path, log: () => {} });
    releases = await startReleaseServer();
    setup = await daemonHostEnv(releases.url);
    desktop = await startDesktop();
    host = await launchHost(desktop, { home: setup.home, env: setup.env });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });

    // The daemon installed and provisioned through the app's own commands.
    expect(await hookAsync("h.daemonAction('install')")).toMatchObject({ ok: true, value: { installed: true, running: true } });
    const account = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    const signIn = (await fetch(`http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=demo-api-key`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: account.email, password: PASSWORD, returnSecureToken: true }),
    }).then((r) => r.json())) as { idToken: string };
    user = { ...account, idToken: signIn.idToken };
    await cloudCall("POST", "/teams", { name: "Acme", slug: `acme-${user.uid.slice(0, 8).toLowerCase()}` });
    const forced = await fetch(`${cloud.url}/__test/onboarding`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ userId: user.uid, steps: { team: true, device: true, claude: true, git: true } }),
    });
    expect(forced.status).toBeLessThan(300);
    await hookAsync("h.signIn(args[0], args[1])", user.email, PASSWORD);
    await waitFor("the signed-in user", async () => (await hooks<any>("return h.session()")).uid === user.uid);

    const info = await hookAsync<{ ok: boolean; value: any }>("h.daemonCall('GET', '/system-info')");
    const registered = await hookAsync<{ ok: boolean; value: { deviceId: string; deviceToken: string } }>("h.registerDevice(args[0])", {
      name: info.value.hostname,
      hostname: info.value.hostname,
      os: info.value.os,
      arch: info.value.arch,
      daemonVersion: daemonVersion(),
      discoverable: true,
      diskFreeGb: info.value.diskFreeGb,
      ramTotalGb: info.value.ramTotalGb,
      cpuModel: info.value.cpuModel,
      cpuCores: info.value.cpuCores,
      fingerprint: info.value.fingerprint,
    });
    expect(registered.ok).toBe(true);
    deviceId = registered.value.deviceId;
    const apiBaseUrl = await hooks<string>("return h.apiUrl()");
    expect(await hookAsync("h.provision(args[0])", { deviceId, apiToken: registered.value.deviceToken, apiBaseUrl })).toMatchObject({ ok: true });
    await waitFor("the local socket", async () => (await hooks<any>("return h.poolState()")).connectedDevices.includes(deviceId));
  }, 180_000);

  afterAll(async () => {
    if (host) uninstallDaemon(host);
    await host?.stop();
    await desktop?.stop();
    await releases?.close();
    await cloud?.close();
    await emulator?.stop();
    setup?.remove();
    noBuild.remove();
  });

  const connected = () => waitFor("the link pill to read Connected", async () => (await statusLine()).endsWith("Connected"), 20_000);
  const machines = async () => ((await cloudCall("GET", "/devices")) as { devices: { id: string }[] }).devices;

  it("follows a revoked token to Not authorized and re-registers the machine", async () => {
    await openPage();
    await connected();
    expect(await statusLine()).toBe(`Status: Running · Version ${daemonVersion()}Connected`);

    const reRegister = async () => {
      await waitFor("Not authorized", async () => (await statusLine()).endsWith("Not authorized"), 20_000);
      expect(await pageText()).toContain("Device not authorized");
      await click("Re-register device");
      await connected();
      expect(await run(`return document.querySelector('[data-part="unauthorized"]')`)).toBeNull();
      expect((await machines()).map((d) => d.id)).toEqual([deviceId]);
    };
    const revoke = await fetch(`${cloud.url}/__test/devices/${deviceId}/revoke`, { method: "POST" });
    expect(revoke.status).toBe(200);
    await reRegister();

    // The old record already removed at the cloud: the delete's 404 does not stop the run.
    await fetch(`${cloud.url}/__test/devices/${deviceId}/revoke`, { method: "POST" });
    await cloudCall("DELETE", `/devices/${deviceId}`);
    await reRegister();
  });

  it("shows a ready update the desktop is too old for, and restarts into one held by a session", async () => {
    await daemonControl("/internal/test/update", { latestVersion: "9.0.0", minDesktopVersion: "0.9.0" });
    await daemonControl("/update/check", {});
    await waitFor("the ready update", async () => (await bannerText())?.startsWith("Update ready:") === true);
    expect(await bannerText()).toBe(`Update ready: ${daemonVersion()} → 9.0.0 (update desktop app first)`);
    expect(await buttonThere("Restart to apply")).toBe(false);

    // A terminal session on the daemon, opened over its /ws from the page's origin, in a workspace
    // seeded first (the daemon refuses sessions of unknown workspaces).
    await daemonControl("/internal/test/workspaces", {
      name: "Journey",
      workspaceId: JOURNEY_WORKSPACE,
      projects: [],
      credentials: { userId: "journey-user", claudeToken: null, sshKeys: {}, projects: [] },
    });
    await run(
      `window.__journeySocket = new WebSocket(arguments[0]);
       window.__journeySocket.onopen = () => window.__journeySocket.send(JSON.stringify({ type: "session:create", workspaceId: arguments[1], kind: "terminal", userId: "" }));`,
      `ws://127.0.0.1:${setup.daemonPort}/ws`,
      JOURNEY_WORKSPACE,
    );
    await waitFor("the session", async () => Object.keys((await daemonControl("/sessions/active")) ?? {}).length > 0);
    await daemonControl("/internal/test/update", { latestVersion: "9.0.1" });
    await daemonControl("/update/check", {});
    await waitFor("the update held by the session", async () => (await bannerText())?.includes("9.0.1 (waiting for sessions to finish)") === true);
    const before = daemonPid();
    await click("Restart to apply");
    await waitFor("the confirmation", async () => (await run<string>("return document.body.textContent")).includes("Restart Quillbeck Helper?"));
    await waitFor("the session listed", async () => (await run<string>("return document.body.textContent")).includes("All active sessions will be closed:"));
    const listed = await run<string[]>(`return [...document.querySelectorAll('[data-part="session-line"]')].map((l) => l.textContent)`);
    expect(listed).toHaveLength(1);
    expect(listed[0]).toMatch(/^• Terminal session \((active|idle)\)$/);
    expect(await run<string>("return document.body.textContent")).toContain(JOURNEY_WORKSPACE);
    await click("Restart");
    await waitFor("the daemon back with a new pid", async () => {
      try {
        return daemonPid() !== before && (await fetch(`http://127.0.0.1:${setup.daemonPort}/status`, { headers: { origin: APP_ORIGIN } })).ok;
      } catch {
        return false;
      }
    }, 30_000);
    const after = (await (await fetch(`http://127.0.0.1:${setup.daemonPort}/status`, { headers: { origin: APP_ORIGIN } })).json()) as { version: string };
    expect(after.version).toBe("9.0.1");
    expect(await run(`return document.querySelector('[data-part="daemon-restart-confirm"]')`)).toBeNull();
  });

  it("opens the reconnect dialog when the daemon forgets its provisioning, and never on a provisioned daemon", async () => {
    await openPage();
    await connected();
    const dialog = () => run<boolean>(`return document.querySelector('[data-part="reprovision-dialog"]') !== null`);
    await daemonControl("/internal/test/forget-provisioning", {});
    await waitFor("Connect this device", dialog, 20_000);
    expect(await run<string>("return document.body.textContent")).toContain("The daemon lost its configuration. Re-register this device to continue.");
    // A click outside leaves it open.
    await run(`const o = document.querySelector('[data-part="reprovision-dialog"]').parentElement;
      for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) o.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: 2, clientY: 2 }));`);
    await new Promise((r) => setTimeout(r, 300));
    expect(await dialog()).toBe(true);
    await click("Connect Device");
    await waitFor("the dialog to close", async () => !(await dialog()), 20_000);
    expect(await daemonControl("/internal/status")).toMatchObject({ provisioned: true });
    await connected();

    // The app started again with a provisioned daemon: the dialog never shows, not for a frame.
    await host.stop();
    host = await launchHost(desktop, { home: setup.home, env: setup.env });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    await waitFor("the signed-in user again", async () => (await hooks<any>("return h.session()")).uid === user.uid, 20_000).catch(async () => {
      await hookAsync("h.signIn(args[0], args[1])", user.email, PASSWORD);
    });
    await openPage();
    await connected();
    await waitFor("the provisioning read", async () => (await hooks<any>("return h.provisioningState()")).status === "provisioned");
    expect(await hooks<boolean>("return h.reprovisionEverOpen()")).toBe(false);
  });

  it("uninstalls the daemon only when the confirmation is accepted", async () => {
    await openPage();
    const question = "Uninstall the Quillbeck daemon? Your workspaces will stop being reachable when this app is closed.";
    await click("Uninstall daemon");
    await waitFor("the confirmation", async () => (await host.session.alertText().catch(() => null)) === question);
    await host.session.dismissAlert();
    await new Promise((r) => setTimeout(r, 500));
    expect((await hooks<any>("return h.daemonState()")).status.installed).toBe(true);
    expect(await statusLine()).toMatch(/^Status: Running/);
    expect(await portAnswers(setup.daemonPort)).toBe(true);

    await click("Uninstall daemon");
    await waitFor("the confirmation again", async () => (await host.session.alertText().catch(() => null)) === question);
    await host.session.acceptAlert();
    // The service stops; the application removes no files, so the executable stays and counts as installed.
    await waitFor("the daemon to stop", async () => !(await portAnswers(setup.daemonPort)), 30_000);
    await waitFor("Offline", async () => (await statusLine()).startsWith("Status: Offline"), 30_000);
  });
});
