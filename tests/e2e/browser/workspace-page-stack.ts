// The stack of the workspace page journeys: the built web UI against the cloud stand-in and the
// identity emulator, the daemon stand-in serving on a free port as the user's provisioned device,
// Chromium with the framework's bridge double, and a signed-in page.
import { execFileSync } from "node:child_process";
import { existsSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { expect } from "vitest";
import { DaemonSandbox, freePort, repoRoot, serve, waitFor } from "../../../standins/daemon/src/harness.ts";
import { JOURNEY_PASSWORD, createWorkspace, daemonWorkspace, seedOnboardedUser, type SeededUser } from "../lib/seed-user.ts";
import { memoryStoreBridgeScript, startCloudJourney, type CloudJourney } from "./harness.ts";

export interface WorkspacePageStack {
  journey: CloudJourney;
  sandbox: DaemonSandbox;
  daemon: ReturnType<typeof serve>;
  daemonPort: number;
  user: SeededUser;
  context: BrowserContext;
  page: Page;
  /** A test control of the daemon: GET without a body, POST with one. */
  daemonAdmin(path: string, body?: object): Promise<Response>;
  /** The daemon's record of socket messages received. */
  daemonMessages(): Promise<Record<string, unknown>[]>;
  /** A workspace of the user's in the cloud; on the daemon too unless `onDaemon` is false. Gives its id and folder. */
  addWorkspace(name: string, onDaemon?: boolean): Promise<{ id: string; path: string }>;
  /** Signs in on the login screen (the bridge double keeps the identity session in memory only). */
  signIn(): Promise<void>;
  /** Opens the workspace page by its address; `search` is the query, "" for none. */
  openWorkspace(id: string, search?: string): Promise<void>;
  stop(): Promise<void>;
}

export interface WorkspacePageStackOptions {
  /** More bridge-double command handlers, as `name: (args) => result,` entries. */
  commands?: string;
  /** Scripts run in the page before its own. */
  initScripts?: string[];
}

export async function startWorkspacePageStack(name: string, options: WorkspacePageStackOptions = {}): Promise<WorkspacePageStack> {
  // Built by make build; other journeys compare against that file, so it is never rebuilt here.
  if (!existsSync(join(repoRoot, "build/standins/quillbeck-daemon")))
    execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  const daemonPort = await freePort();
  const journey = await startCloudJourney(name, (folder) =>
    memoryStoreBridgeScript(
      folder,
      `get_machine_fingerprint: () => "${"7b".repeat(32)}",
       daemon_status: () => ({ installed: true, running: true, port: ${daemonPort}, installedVersion: "0.0.0" }),
       daemon_read_local_secret: () => window.__QB_JOURNEY_DAEMON_SECRET__,
       ${options.commands ?? ""}`,
    ),
  );
  const { site, emulator, cloud } = journey;
  const sandbox = new DaemonSandbox();
  const daemon = serve(sandbox, daemonPort, { QUILLBECK_APP_ORIGIN: site.url, SHELL: "/bin/bash" });
  await waitFor("the daemon", async () => (await fetch(`http://127.0.0.1:${daemonPort}/status`, { headers: { origin: site.url } })).ok);

  const daemonAdmin = (path: string, body?: object) =>
    fetch(`http://127.0.0.1:${daemonPort}${path}`, {
      method: body ? "POST" : "GET",
      headers: { origin: site.url, authorization: `Bearer ${sandbox.secret()}`, "content-type": "application/json" },
      body: body && JSON.stringify(body),
    });
  const user = await seedOnboardedUser(emulator.hostPort, cloud.url);
  // Provisioned as the seeded device, the daemon tells the app (and the app after a reload) its device id.
  const provisioned = await daemonAdmin("/internal/provision", { deviceId: user.deviceId, apiToken: "journey-device-token", apiBaseUrl: cloud.url });
  expect(provisioned.status, await provisioned.text()).toBe(200);

  const context = await journey.browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript({ content: `window.__QB_JOURNEY_DAEMON_SECRET__ = ${JSON.stringify(sandbox.secret())};` });
  for (const content of options.initScripts ?? []) await page.addInitScript({ content });
  await page.addInitScript({ content: journey.pageScript });

  const signIn = async () => {
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    await page.evaluate(() => (location.hash = "#/login"));
    await page.getByLabel("Email").fill(user.email);
    await page.getByLabel("Password").fill(JOURNEY_PASSWORD);
    await page.getByRole("button", { name: "Sign In" }).click();
    await page.waitForSelector("[data-screen=dashboard]");
  };
  await page.goto(`${site.url}/index.html#/login`);
  await signIn();

  return {
    journey,
    sandbox,
    daemon,
    daemonPort,
    user,
    context,
    page,
    daemonAdmin,
    daemonMessages: async () => ((await (await daemonAdmin("/internal/test/requests")).json()) as { messages: Record<string, unknown>[] }).messages,
    async addWorkspace(workspaceName, onDaemon = true) {
      const id = await createWorkspace(cloud.url, user, workspaceName);
      if (!onDaemon) return { id, path: "" };
      const seeded = await daemonAdmin("/internal/test/workspaces", daemonWorkspace(id, workspaceName, user));
      const text = await seeded.text();
      expect(seeded.status, text).toBe(200);
      return { id, path: (JSON.parse(text) as { path: string }).path };
    },
    signIn,
    openWorkspace: async (id, search = "") => {
      await page.evaluate((hash) => (location.hash = hash), `#/workspaces/${id}${search}`);
      await page.getByTestId("workspace-page").waitFor();
    },
    async stop() {
      await context.close();
      await journey.close();
      // A journey may leave it paused; a paused process would never take the stop.
      daemon.child.kill("SIGCONT");
      await daemon.stop();
      rmSync(sandbox.root, { recursive: true, force: true });
    },
  };
}
