// The real window on a workspace: the stand-ins on loopback, the host under Xvfb, the daemon
// stand-in installed by the app and provisioned as the signed-in user's device, and a ready
// workspace on it whose demo project the daemon cloned from a local bare repository. Journeys of
// the workspace page start here; keys typed with `xdo` are real X key events, so the window's
// own accelerators are in their path.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import type { UpdateServer } from "@quillbeck/standin-update-server";
import { expect } from "vitest";
import { bareRemote } from "../../../standins/daemon/test/workspace-env.ts";
import { tempDir, waitFor } from "../lib/processes.ts";
import { JOURNEY_PASSWORD, createWorkspace, daemonWorkspace, seedOnboardedUser, type SeededUser } from "../lib/seed-user.ts";
import { daemonHostEnv, startReleaseServer, uninstallDaemon, type DaemonHostEnv } from "./daemon-fixtures.ts";
import { appOnBus, launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns } from "./stand-in-session.ts";

const APP_ORIGIN = "quillbeck-app://localhost";

export interface WorkspaceWindowOptions {
  /** The workspace's name on the dashboard. */
  name: string;
  /** The demo project's files, committed once on "main" in its bare repository. */
  files: Record<string, string>;
}

export class WorkspaceWindow {
  host!: Host;
  user!: SeededUser;
  workspaceId!: string;
  /** The bare repository the demo project was cloned from. */
  demoBare!: string;
  private desktop!: Desktop;
  private emulator!: RunningEmulator;
  private cloud!: RunningCloud;
  private releases!: UpdateServer;
  private setup!: DaemonHostEnv;
  private readonly noBuild = tempDir("workspace-window-cloud");
  readonly repos = tempDir("workspace-window-repos");

  static async start(options: WorkspaceWindowOptions): Promise<WorkspaceWindow> {
    const w = new WorkspaceWindow();
    try {
      await w.init(options);
    } catch (e) {
      await w.stop().catch(() => undefined);
      throw e;
    }
    return w;
  }

  private async init({ name, files }: WorkspaceWindowOptions) {
    this.emulator = await startIdentityEmulator({ port: 0 });
    this.cloud = await startCloud({ port: 0, emulatorHost: this.emulator.hostPort, testControls: true, buildDir: this.noBuild.path, log: () => {} });
    this.releases = await startReleaseServer();
    this.setup = await daemonHostEnv(this.releases.url, { SHELL: "/bin/bash" });
    this.desktop = await startDesktop();

    this.user = await seedOnboardedUser(this.emulator.hostPort, this.cloud.url, "native");
    this.workspaceId = await createWorkspace(this.cloud.url, this.user, name);

    await this.openApp();
    expect(await this.hook<any>("h.daemonAction('install')")).toMatchObject({ ok: true });
    this.demoBare = bareRemote(this.repos.path, "web-app", files);
    await this.daemonCall("/internal/test/workspaces", daemonWorkspace(this.workspaceId, name, this.user, this.demoBare));
    await this.daemonCall("/internal/provision", { deviceId: this.user.deviceId, apiToken: "journey-device-token", apiBaseUrl: this.cloud.url });
    // The app read the daemon's status before it was provisioned behind its back: read it again, or
    // the dialog for a daemon without an identity opens over the page.
    expect(await this.hook<any>("h.refreshProvisioning()")).toMatchObject({ ok: true });
    await this.signIn();
  }

  /** Whether a host holds the app's name on the window's session bus. */
  appRunning(): boolean {
    return appOnBus(this.desktop);
  }
  get display(): string {
    return this.desktop.display;
  }
  get daemonPort(): number {
    return this.setup.daemonPort;
  }
  /** The workspace's folder on the daemon; the demo project is its "web-app" folder. */
  get workspaceDir(): string {
    return join(this.host.stateDir, "workspaces", this.workspaceId);
  }

  run<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.host.session.execute<T>(script, ...args);
  }

  /** Evaluates `expr` with `h` bound to the page's test hooks; a rejection throws. */
  async hook<T>(expr: string): Promise<T> {
    const r = await this.host.session.evaluate<T>(`(async () => { const h = window.__QB_TEST_HOOKS__; return ${expr}; })()`);
    if (r.err !== undefined) throw new Error(r.err);
    return r.ok as T;
  }

  /** A request to the daemon stand-in as the app makes it (GET, or POST with `body`); answers its JSON. */
  async daemonCall(path: string, body?: unknown): Promise<any> {
    const secret = readFileSync(join(this.host.stateDir, "local-secret"), "utf8").trim();
    const res = await fetch(`http://127.0.0.1:${this.setup.daemonPort}${path}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { origin: APP_ORIGIN, authorization: `Bearer ${secret}`, "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    expect(res.status, `${path}: ${text}`).toBeLessThan(300);
    return text ? JSON.parse(text) : null;
  }

  /** xdotool on the window's display: real X key events. */
  xdo(...args: string[]): Buffer {
    return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: this.desktop.display } });
  }
  type(text: string): void {
    this.xdo("type", "--delay", "20", text);
  }
  key(...keys: string[]): void {
    this.xdo("key", ...keys);
  }

  /** Starts the host (again) on the same home, pointed at the stand-ins. */
  async openApp(): Promise<void> {
    this.host = await launchHost(this.desktop, { home: this.setup.home, env: this.setup.env });
    await pointAtStandIns(this.host, { cloudBaseUrl: this.cloud.url, landingUrl: `${this.cloud.url}/site`, emulatorHost: this.emulator.hostPort });
  }

  /** Signs the user in, unless the restored session already did, and waits for the dashboard. */
  async signIn(): Promise<void> {
    const onDashboard = () => this.run<boolean>(`return document.querySelector("[data-screen=dashboard]") !== null`);
    const where = await waitFor("the dashboard or the login form", () =>
      this.run<string | false>(
        `return document.querySelector("[data-screen=dashboard]") ? "dashboard" : document.getElementById("email") instanceof HTMLInputElement ? "login" : false`,
      ),
    );
    if (where !== "dashboard") {
      await this.run("location.hash = '#/login'");
      await waitFor("the login form", async () => (await this.run(`return document.getElementById("email") instanceof HTMLInputElement`)) === true);
      await fillAndSubmit(this.host, { email: this.user.email, password: JOURNEY_PASSWORD }, "Sign In");
      await waitFor("the dashboard", onDashboard);
    }
    await this.run("window.__QB_TEST_HOOKS__.setLocalDeviceId(arguments[0])", this.user.deviceId);
  }

  /** Clicks the workspace's row on the dashboard and waits for its page. */
  async openWorkspaceFromDashboard(): Promise<void> {
    await waitFor("the workspace's row", async () =>
      (await this.run(`const r = document.querySelector('[data-workspace-id="' + arguments[0] + '"] [role=button]'); if (r) r.click(); return !!r`, this.workspaceId)) === true,
    );
    await this.pageShown();
  }

  /** Goes to the workspace's page by its address and waits for it. */
  async openWorkspace(): Promise<void> {
    await this.run("location.hash = arguments[0]", `#/workspaces/${this.workspaceId}`);
    await this.pageShown();
  }

  pageShown(): Promise<true> {
    return waitFor("the workspace page", async () => (await this.run(`return document.querySelector("[data-testid=workspace-page]") !== null`)) === true);
  }

  async stop(): Promise<void> {
    if (this.host) uninstallDaemon(this.host);
    await this.host?.stop().catch(() => undefined);
    await this.desktop?.stop();
    await this.releases?.close();
    await this.cloud?.close();
    await this.emulator?.stop();
    this.setup?.remove();
    this.noBuild.remove();
    this.repos.remove();
  }
}
