// The onboarding device step in the real window, as a new user meets it: a fresh HOME, the daemon
// downloaded from the update-server stand-in and moved to a port of the journey's own, the cloud
// stand-in and the identity emulator on free ports. The main road (a user registered and given a
// team through the forms; install, detect, VM readiness, name, register, provision), the skip path
// (client mode behind a placeholder device) and a daemon that never comes up, then "Retry".
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import type { UpdateServer } from "@quillbeck/standin-update-server";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { daemonHostEnv, invoke, modeOf, portAnswers, startReleaseServer, uninstallDaemon, type DaemonHostEnv } from "./daemon-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const PASSWORD = "correct-horse-1";
const APP_ORIGIN = "quillbeck-app://localhost";

let desktop: Desktop;
let server: UpdateServer;
let emulator: RunningEmulator;
let cloud: RunningCloud;

beforeAll(async () => {
  emulator = await startIdentityEmulator({ port: 0 });
  desktop = await startDesktop();
  server = await startReleaseServer();
}, 120_000);
afterAll(async () => {
  await server?.close();
  await desktop?.stop();
  await emulator?.stop();
});

interface Run {
  host: Host;
  setup: DaemonHostEnv;
  user: { email: string; uid: string };
}

async function openHost(setup: DaemonHostEnv): Promise<Host> {
  const host = await launchHost(desktop, { home: setup.home, env: setup.env });
  await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
  return host;
}

/**
 * A new user with a team on a fresh app, at the device step: registered and creating the team
 * through the forms, or (quicker) made on the emulator with a seeded team and signed in.
 * `beforeDevice` runs before the step loads.
 */
async function newUserAtDeviceStep(options: { forms?: boolean; beforeDevice?: (host: Host) => void } = {}): Promise<Run> {
  const setup = await daemonHostEnv(server.url);
  const host = await openHost(setup);
  options.beforeDevice?.(host);
  await waitFor("the login screen", () => query<boolean>(host, `return !!document.querySelector("[data-screen=login]")`));
  let user: { email: string; uid: string };
  if (options.forms) {
    const email = `native-${Date.now().toString(36)}@example.com`;
    await query(host, `location.hash = "#/register"`);
    await waitFor("the register form", () =>
      query<boolean>(host, `return ["name", "email", "password", "confirm"].every((id) => document.getElementById(id) instanceof HTMLInputElement)`),
    );
    await fillAndSubmit(host, { name: "Ada Lovelace", email, password: PASSWORD, confirm: PASSWORD }, "Create Account");
    await waitFor("the team step", async () => (await host.session.url()).endsWith("#/onboarding/team"), 30_000);
    await query(
      host,
      `const el = document.getElementById("team-name");
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[0]);
       el.dispatchEvent(new Event("input", { bubbles: true }));`,
      "Ada's Crew",
    );
    await waitFor("the slug check", () => query<boolean>(host, `return document.querySelector("[data-slot=slug-status]")?.textContent === "Available"`));
    await query(host, `document.querySelector("[data-form=create-team] button[type=submit]").click()`);
    const made = [...cloud.state.users.values()].find((u) => u.email === email);
    user = { email, uid: made?.id ?? "" };
  } else {
    user = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    await control("seed", { users: [{ id: user.uid, email: user.email }], teams: [{ name: "Crew", owner: user.uid }] });
    await fillAndSubmit(host, { email: user.email, password: PASSWORD }, "Sign In");
  }
  await waitFor("the device step", async () => (await host.session.url()).endsWith("#/onboarding/device"), 30_000);
  if (!user.uid) user.uid = [...cloud.state.users.values()].find((u) => u.email === user.email)!.id;
  return { host, setup, user };
}

async function endRun(run: Partial<Run>) {
  if (process.env.QB_DEBUG) console.log(run.host?.driverOutput().slice(-6000));
  if (run.host) uninstallDaemon(run.host);
  await run.host?.stop();
  run.setup?.remove();
}

const control = (path: string, body: unknown) =>
  fetch(`${cloud.url}/__test/${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then(
    (r) => r.json() as Promise<any>,
  );
const query = <T>(host: Host, script: string, ...args: unknown[]) => host.session.execute<T>(script, ...args);
const row = (host: Host, step: string) =>
  query<{ status: string; subtitle: string } | null>(
    host,
    `const r = document.querySelector("[data-step=" + arguments[0] + "]");
     return r ? { status: r.dataset.status, subtitle: r.querySelector("[data-part=subtitle]").textContent } : null;`,
    step,
  );
const buttons = (host: Host) =>
  query<{ text: string; disabled: boolean }[]>(
    host,
    `return [...document.querySelectorAll("[data-part=daemon-setup] button")].map((b) => ({ text: b.textContent.trim(), disabled: b.disabled }))`,
  );
const press = (host: Host, text: string) =>
  query(host, `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]).click()`, text);

async function installRowsDone(host: Host) {
  await waitFor(
    "the install rows to be done",
    async () => {
      const rows = await Promise.all(["downloading", "installing", "starting"].map((s) => row(host, s)));
      return rows.every((r) => r?.status === "done");
    },
    60_000,
  );
}

/** The local daemon's answer, with the app's origin (and the local secret for admin routes). */
async function daemonCall(run: Run, path: string, init: { method?: string; body?: unknown; admin?: boolean } = {}) {
  const headers: Record<string, string> = { Origin: APP_ORIGIN };
  if (init.admin) headers.Authorization = `Bearer ${readFileSync(join(run.host.stateDir, "local-secret"), "utf8").trim()}`;
  if (init.body !== undefined) headers["Content-Type"] = "application/json";
  return fetch(`http://127.0.0.1:${run.setup.daemonPort}${path}`, {
    method: init.method ?? "GET",
    headers,
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
}

async function idToken(email: string): Promise<string> {
  const res = await fetch(`http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=demo-api-key`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
  });
  return ((await res.json()) as { idToken: string }).idToken;
}
const devicesOf = (uid: string) => [...cloud.state.devices.values()].filter((d) => d.userId === uid);

describe("the device step in the native window", () => {
  const cloudHome = tempDir("device-step-cloud");
  beforeAll(async () => {
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: join(cloudHome.path, "no-build"), log: () => {} });
  }, 60_000);
  afterAll(async () => {
    await cloud?.close();
    cloudHome.remove();
  });

  describe("the main road", () => {
    const run: Partial<Run> = {};
    afterAll(() => endRun(run));

    it("installs the daemon from the update server, detects the machine, waits for the VM and registers it", async () => {
      Object.assign(run, await newUserAtDeviceStep({ forms: true }));
      const r = run as Run;
      await installRowsDone(r.host);
      expect(await row(r.host, "downloading")).toEqual({ status: "done", subtitle: "Downloaded" });
      expect(await row(r.host, "installing")).toEqual({ status: "done", subtitle: "Installed" });
      expect(await row(r.host, "starting")).toEqual({ status: "done", subtitle: `Running on port ${r.setup.daemonPort}` });
      expect(await buttons(r.host)).toEqual([
        { text: "Back", disabled: false },
        { text: "Skip", disabled: false },
        { text: "Set up device", disabled: false },
      ]);
      const bin = join(r.host.stateDir, "bin");
      expect(modeOf(join(bin, "quillbeck-daemon"))).toBe(0o755);
      expect(statSync(join(bin, "sidecar")).isDirectory()).toBe(true);

      const phases = [{ status: "pulling", progress: 12 }, { status: "pulling", progress: 42.6 }, { status: "verifying" }, { status: "ready" }];
      expect((await daemonCall(r, "/internal/test/vm-readiness", { method: "POST", body: { phases }, admin: true })).status).toBe(204);
      const info = (await (await daemonCall(r, "/system-info")).json()) as { hostname: string; osVersion: string; arch: string };
      // Every subtitle the provisioning row shows, as it changes.
      await query(
        r.host,
        `window.__seen = [];
         new MutationObserver(() => {
           const s = document.querySelector("[data-step=provisioning] [data-part=subtitle]")?.textContent;
           if (s && window.__seen.at(-1) !== s) window.__seen.push(s);
         }).observe(document.body, { subtree: true, childList: true, characterData: true });`,
      );
      await press(r.host, "Set up device");
      await waitFor("the naming form", () => query<boolean>(r.host, `return !!document.getElementById("device-name")`), 30_000);
      expect(await row(r.host, "detecting")).toEqual({ status: "done", subtitle: `${info.hostname} · ${info.osVersion} · ${info.arch}` });
      expect(await row(r.host, "provisioning")).toEqual({ status: "done", subtitle: "VM runtime downloaded" });
      expect(await row(r.host, "verifying")).toEqual({ status: "done", subtitle: "VM is ready" });
      expect(await query<string[]>(r.host, "return window.__seen")).toEqual(expect.arrayContaining(["Downloading VM runtime… 43%"]));
      expect(await query<string>(r.host, `return document.getElementById("device-name").value`)).toBe(info.hostname.slice(0, 64));

      await fillAndSubmit(r.host, { "device-name": "Journey box" }, "Continue");
      await waitFor("the Claude step", async () => (await r.host.session.url()).endsWith("#/onboarding/claude"), 30_000);

      const devices = devicesOf(r.user.uid);
      expect(devices.map((d) => d.name)).toEqual(["Journey box"]);
      const fingerprint = await r.host.session.evaluate<string>(invoke("get_machine_fingerprint"));
      expect(devices[0]!.fingerprint).toBe(fingerprint.ok);
      const internal = (await (await daemonCall(r, "/internal/status", { admin: true })).json()) as { provisioned: boolean; deviceId: string };
      expect(internal).toMatchObject({ provisioned: true, deviceId: devices[0]!.id });
      await waitFor("the default device preference", () => cloud.state.users.get(r.user.uid)?.preferences.defaultDeviceId === devices[0]!.id);
      const token = await idToken(r.user.email);
      const onboarding = (await (
        await fetch(`${cloud.url}/users/@me/onboarding?fingerprint=${fingerprint.ok}`, { headers: { Authorization: `Bearer ${token}` } })
      ).json()) as { steps: { device: { satisfied: boolean } } };
      expect(onboarding.steps.device.satisfied).toBe(true);
    });

    it("lands on the Claude step after a restart, with the daemon still running", async () => {
      const r = run as Run;
      await r.host.stop();
      r.host = await openHost(r.setup);
      await waitFor("the Claude step", async () => (await r.host.session.url()).endsWith("#/onboarding/claude"), 30_000);
      expect(await portAnswers(r.setup.daemonPort)).toBe(true);
    });
  });

  describe("the skip path", () => {
    const run: Partial<Run> = {};
    afterAll(() => endRun(run));

    it("installs in client mode behind a placeholder device and moves on", async () => {
      Object.assign(run, await newUserAtDeviceStep());
      const r = run as Run;
      await installRowsDone(r.host);
      await press(r.host, "Skip");
      const identity = join(r.host.stateDir, "identity.toml");
      await waitFor("the identity file", () => existsSync(identity), 30_000);
      expect(modeOf(identity)).toBe(0o600);
      await waitFor("the Claude step", async () => (await r.host.session.url()).endsWith("#/onboarding/claude"), 30_000);
      const text = readFileSync(identity, "utf8");
      const devices = devicesOf(r.user.uid);
      expect(devices).toHaveLength(1);
      const hostname = (await r.host.session.evaluate<string>(invoke("get_hostname"))).ok!;
      expect(devices[0]).toMatchObject({ name: hostname.slice(0, 64), os: "unknown", discoverable: false });
      expect(text).toContain(`device_id = "${devices[0]!.id}"`);
      expect(text).toContain(`api_base_url = "${cloud.url.replace(/\/+$/, "")}"`);
      expect(await portAnswers(r.setup.daemonPort)).toBe(false);
    });
  });

  describe("a daemon that never comes up", () => {
    const run: Partial<Run> = {};
    afterAll(() => endRun(run));

    it("shows the start failure with Retry alone, and Retry runs the checklist to the end once it serves", async () => {
      let control = "";
      Object.assign(
        run,
        await newUserAtDeviceStep({
          beforeDevice: (host) => {
            control = join(host.stateDir, "test-never-serve");
            writeFileSync(control, "");
          },
        }),
      );
      const r = run as Run;
      await waitFor("the start failure", async () => (await row(r.host, "starting"))?.status === "error", 60_000);
      expect(await row(r.host, "starting")).toEqual({ status: "error", subtitle: "daemon did not respond within 15s" });
      expect(await query<string>(r.host, `return document.querySelector("[role=alert]").textContent`)).toBe(
        "Daemon failed to startThe daemon didn't start in time. Check Console.app for errors or try again.",
      );
      expect(await buttons(r.host)).toEqual([
        { text: "Back", disabled: false },
        { text: "Retry", disabled: false },
      ]);
      rmSync(control);
      await press(r.host, "Retry");
      await installRowsDone(r.host);
      expect(await row(r.host, "starting")).toEqual({ status: "done", subtitle: `Running on port ${r.setup.daemonPort}` });
    });
  });
});
