// The workspace page in Chromium against the cloud stand-in and the daemon stand-in: a missing
// workspace, a live terminal on the daemon's real shell, the layout remembered across a reload with
// the scroll-back replayed, and Control keys inside the terminal left to the shell.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { rmSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DaemonSandbox, freePort, repoRoot, serve, waitFor } from "../../../standins/daemon/src/harness.ts";
import { JOURNEY_PASSWORD, createWorkspace, daemonWorkspace, seedOnboardedUser } from "../lib/seed-user.ts";
import { memoryStoreBridgeScript, startCloudJourney, type CloudJourney } from "./harness.ts";


describe("the workspace page", () => {
  let journey: CloudJourney | undefined;
  let sandbox: DaemonSandbox | undefined;
  let daemon: ReturnType<typeof serve> | undefined;
  let daemonPort: number;
  let context: BrowserContext;
  let page: Page;
  let workspaceId: string;

  const daemonAdmin = (path: string, body?: object) =>
    fetch(`http://127.0.0.1:${daemonPort}${path}`, {
      method: body ? "POST" : "GET",
      headers: { origin: journey!.site.url, authorization: `Bearer ${sandbox!.secret()}`, "content-type": "application/json" },
      body: body && JSON.stringify(body),
    });
  const rows = () => page.locator("[data-session-terminal] .xterm-rows").innerText();
  const activeTab = () => page.locator("[role=tablist] [aria-selected=true]").innerText();
  const typeInTerminal = async (text: string) => {
    await page.locator("[data-session-terminal] .xterm").click();
    await page.keyboard.type(text);
  };

  let email: string;
  const signIn = async () => {
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    await page.evaluate(() => (location.hash = "#/login"));
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Password").fill(JOURNEY_PASSWORD);
    await page.getByRole("button", { name: "Sign In" }).click();
    await page.waitForSelector("[data-screen=dashboard]");
  };

  beforeAll(async () => {
    // Built by make build; other journeys compare against that file, so it is never rebuilt here.
    if (!existsSync(join(repoRoot, "build/standins/quillbeck-daemon")))
      execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
    daemonPort = await freePort();
    journey = await startCloudJourney("workspace-page", (folder) =>
      memoryStoreBridgeScript(
        folder,
        `get_machine_fingerprint: () => "${"7b".repeat(32)}",
         daemon_status: () => ({ installed: true, running: true, port: ${daemonPort}, installedVersion: "0.0.0" }),
         daemon_read_local_secret: () => window.__QB_JOURNEY_DAEMON_SECRET__,`,
      ),
    );
    const { site, emulator, cloud } = journey;
    sandbox = new DaemonSandbox();
    daemon = serve(sandbox, daemonPort, { QUILLBECK_APP_ORIGIN: site.url, SHELL: "/bin/bash" });
    await waitFor("the daemon", async () => (await fetch(`http://127.0.0.1:${daemonPort}/status`, { headers: { origin: site.url } })).ok);

    const user = await seedOnboardedUser(emulator.hostPort, cloud.url);
    email = user.email;
    workspaceId = await createWorkspace(cloud.url, user, "terminal-target");
    const onDaemon = await daemonAdmin("/internal/test/workspaces", daemonWorkspace(workspaceId, "terminal-target", user));
    expect(onDaemon.status, await onDaemon.text()).toBe(200);
    // Provisioned as the seeded device, the daemon tells the app (and the app after a reload) its device id.
    const provisioned = await daemonAdmin("/internal/provision", { deviceId: user.deviceId, apiToken: "journey-device-token", apiBaseUrl: cloud.url });
    expect(provisioned.status, await provisioned.text()).toBe(200);

    context = await journey.browser.newContext({ viewport: { width: 1200, height: 800 } });
    page = await context.newPage();
    await page.addInitScript({ content: `window.__QB_JOURNEY_DAEMON_SECRET__ = ${JSON.stringify(sandbox.secret())};` });
    await page.addInitScript({ content: journey.pageScript });
    await page.goto(`${site.url}/index.html#/login`);
    await signIn();
  }, 180_000);

  afterAll(async () => {
    await context?.close();
    await journey?.close();
    await daemon?.stop();
    if (sandbox) rmSync(sandbox.root, { recursive: true, force: true });
  });

  it("says a missing workspace is not found, and goes back to the dashboard", async () => {
    await page.evaluate(() => (location.hash = "#/workspaces/00000000-0000-4000-8000-000000000000"));
    await page.getByText("Workspace not found.").waitFor();
    await page.getByRole("button", { name: "Back to dashboard" }).click();
    await page.waitForSelector("[data-screen=dashboard]");
  });

  it("opens a terminal on the daemon's shell and shows its output", async () => {
    await page.evaluate((id) => (location.hash = `#/workspaces/${id}`), workspaceId);
    await page.getByTestId("workspace-page").waitFor();
    expect(await page.getByText("Workspace not found.").count()).toBe(0);
    await page.getByText("No files selected or terminals open").waitFor();
    await page.getByRole("button", { name: "New terminal" }).click();
    await page.locator("[data-session-terminal] .xterm").waitFor();
    expect(await activeTab()).toContain("Terminal");
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/[#$]\s+$/);
    await typeInTerminal("echo quill-$((6*7))\n");
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/^quill-42$/m);
  });

  it("leaves Control+W inside the terminal to the shell: the word goes, the tab stays", async () => {
    await typeInTerminal("echo one two");
    await page.keyboard.press("Control+w");
    await page.keyboard.type("three\n");
    await expect.poll(rows, { timeout: 10_000 }).toMatch(/^one three$/m);
    expect(await page.locator("[role=tablist] [role=tab]").count()).toBe(1);
  });

  it("restores the tab after a reload and replays the scroll-back", async () => {
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    // The bridge double keeps the identity session in memory only: sign in again, then reopen the page.
    await signIn();
    await page.evaluate((id) => (location.hash = `#/workspaces/${id}`), workspaceId);
    await page.locator("[data-session-terminal] .xterm").waitFor({ timeout: 20_000 });
    expect(await activeTab()).toContain("Terminal");
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/quill-42/);
  });

  it("closes the idle terminal's tab with Control+W outside the terminal, the session still listed", async () => {
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("Control+w");
    await page.getByText("No files selected or terminals open").waitFor();
    const sessions = (await (await daemonAdmin("/internal/test/requests")).json()) as { messages: { type: string }[] };
    expect(sessions.messages.filter((m) => m.type === "session:kill")).toEqual([]);
  });
});
