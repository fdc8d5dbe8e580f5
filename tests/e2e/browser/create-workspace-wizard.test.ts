// The create-workspace wizard in Chromium against the cloud stand-in: a seeded onboarded user picks
// two repositories, sets up the first, creates the workspace on their online device and lands on
// its page; an expired Git connection shows the re-connection dialog, whose Cancel sends nothing
// and whose Reconnect goes through the stand-in's OAuth page and the callback deep link.
import { createServer, type Server } from "node:http";
import type { RunningCloud } from "@quillbeck/standin-cloud";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  cloudCaller,
  memoryStoreBridgeScript,
  seedOnboardedUser,
  signInOnPage,
  startCloudJourney,
  type CloudJourney,
  type OnboardedUser,
  type StaticServer,
} from "./harness.ts";

const WEB = { id: "github:81234501", fullName: "quillbeck-demo/web-app" };
const API = { id: "github:81234502", fullName: "quillbeck-demo/api-server" };
const DOCS = { id: "github:81234503", fullName: "quillbeck-demo/docs" };
const SMALL = { id: "vm-small", name: "Small", vcpus: 2, memoryMb: 4096, diskGb: 25, isDefault: true, isSystem: false };

/**
 * The Mac's daemon as far as the wizard reaches it: a created VM configuration is recorded and, as
 * the real daemon's link would, reported to the cloud before the reply.
 */
interface DaemonDouble {
  port: number;
  created: unknown[];
  /** Set by the test: reports the device's configurations to the cloud. */
  report?: (configs: unknown[]) => Promise<void>;
  close(): Promise<void>;
}

async function startDaemonDouble(): Promise<DaemonDouble> {
  const double: DaemonDouble = { port: 0, created: [], close: async () => {} };
  const server: Server = createServer((req, res) => {
    res.setHeader("Access-Control-Allow-Origin", "*");
    res.setHeader("Access-Control-Allow-Headers", "content-type, authorization, x-quillbeck-secret");
    if (req.method === "OPTIONS") return void res.writeHead(204).end();
    const send = (status: number, body: unknown) =>
      res.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(body));
    const path = new URL(req.url ?? "/", "http://x").pathname;
    if (path === "/health") return send(200, { ok: true });
    if (path === "/vm-configs" && req.method === "POST") {
      let text = "";
      req.on("data", (chunk) => (text += chunk));
      req.on("end", async () => {
        const body = JSON.parse(text);
        double.created.push(body);
        const config = { id: "vm-created", ...body, isDefault: false, isSystem: false };
        await double.report?.([SMALL, config]);
        send(201, { config });
      });
      return;
    }
    send(404, { error: "not_found" });
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", () => ok()));
  double.port = (server.address() as { port: number }).port;
  double.close = () => new Promise((ok) => server.close(() => ok()));
  return double;
}

describe("create-workspace wizard in the browser", () => {
  let journey: CloudJourney | undefined;
  let site: StaticServer;
  let cloud: RunningCloud;
  let context: BrowserContext;
  let page: Page;
  let user: OnboardedUser;
  let daemon: DaemonDouble;
  let firstWorkspace = "";

  const api = cloudCaller(
    () => cloud.url,
    () => user,
  );
  const workspaces = async () => (await api("GET", "/workspaces")).body.workspaces as { id: string; name: string }[];
  const configs = async (repoId: string) =>
    (await api("GET", `/projects/${encodeURIComponent(repoId)}/configs`)).body.configs as { setupCommands?: string[] }[];
  const dialog = () => page.getByRole("dialog", { name: "Create Workspace" });
  const openWizard = async () => {
    await page.evaluate(() => (location.hash = "#/?dialog=create-workspace"));
    await dialog().getByText("Step 1 · Select Projects").waitFor();
  };
  /** Step 1 with `repos` selected, through step 2 to step 3. */
  async function throughSteps(repos: string[], onStep2: () => Promise<void> = async () => {}) {
    await openWizard();
    for (const name of repos) await dialog().getByRole("option", { name: new RegExp(name) }).click();
    await expect.poll(() => dialog().getByText(`${repos.length} selected`).count()).toBe(1);
    await dialog().getByRole("button", { name: "Next" }).click();
    await dialog().getByText("Step 2 · Configure Setup").waitFor();
    await dialog().getByRole("button", { name: /Collapse project|Expand project/ }).first().waitFor();
    await onStep2();
    await dialog().getByRole("button", { name: "Next" }).click();
    await dialog().getByText("Step 3 · Access & Sharing").waitFor();
    await dialog().getByText("Permissions", { exact: true }).waitFor();
  }
  const postsToWorkspaces = () =>
    page.evaluate(() => (window as any).__posts as number);
  const workspaceAddress = /#\/workspaces\/([0-9a-f-]{36})\?action=create-claude$/;

  beforeAll(async () => {
    daemon = await startDaemonDouble();
    journey = await startCloudJourney("create-workspace-wizard", (folder) =>
      memoryStoreBridgeScript(
        folder,
        `get_machine_fingerprint: () => "${"5c".repeat(32)}",
         daemon_status: () => ({ installed: true, running: true, port: ${daemon.port}, installedVersion: "0.0.0" }),
         "shell.open": ({ path }) => void ((window as any).__opened ??= []).push(path),`,
      ),
    );
    ({ site, cloud } = journey);

    user = await seedOnboardedUser(journey);
    await api("POST", `/__test/devices/${user.deviceId}`, { online: true }, false);

    context = await journey.browser.newContext({ viewport: { width: 1200, height: 900 } });
    page = await context.newPage();
    await page.addInitScript({ content: journey.pageScript });
    // Counts the creation requests the page sends.
    await page.addInitScript(() => {
      (window as any).__posts = 0;
      const real = window.fetch;
      window.fetch = (input, init) => {
        const url = String(input instanceof Request ? input.url : input);
        if ((init?.method ?? "GET") === "POST" && /\/workspaces$/.test(new URL(url).pathname)) (window as any).__posts++;
        return real(input, init);
      };
    });
    await signInOnPage(page, site.url, user);
  });
  afterAll(async () => {
    await context?.close();
    await journey?.close();
    await daemon?.close();
  });

  it("creates a workspace of two projects and opens its page with the Claude action", async () => {
    await throughSteps(["web-app", "api-server"], async () => {
      await dialog().getByRole("button", { name: "Add command" }).first().click();
      await dialog().getByRole("textbox", { name: "Command", exact: true }).last().fill("npm ci");
    });
    await dialog().getByRole("button", { name: "Create Workspace" }).click();
    await page.waitForURL(workspaceAddress);
    const id = workspaceAddress.exec(page.url())![1]!;
    await dialog().waitFor({ state: "detached" });
    const created = (await workspaces()).find((w) => w.id === id);
    expect(created?.name).toBe("web-app+api-server");
    const detail = (await api("GET", `/workspaces/${id}`)).body;
    expect(JSON.stringify(detail)).toContain(WEB.fullName);
    // The autosaved draft and the defaults saved after creating are one configuration.
    // The web project's template copy came prefilled; the added command follows it.
    expect(await configs(WEB.id)).toEqual([expect.objectContaining({ setupCommands: ["cp .env.example .env", "npm ci"] })]);
    expect(await configs(API.id)).toEqual([expect.objectContaining({ setupCommands: ["cp .env.example .env"] })]);
    firstWorkspace = id;
  });

  it("duplicating opens step 2 with the workspace's projects and their saved set-up", async () => {
    await page.evaluate((id) => (location.hash = `#/?dialog=create-workspace&duplicate=${id}`), firstWorkspace);
    await dialog().getByText("Step 2 · Configure Setup").waitFor();
    await dialog().getByRole("switch", { name: `Set up ${WEB.fullName}` }).waitFor();
    expect(await dialog().getByRole("switch", { name: `Set up ${API.fullName}` }).count()).toBe(1);
    const commands = dialog().getByRole("textbox", { name: "Command", exact: true });
    expect(await commands.evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).value))).toEqual(["cp .env.example .env", "npm ci"]);
    await dialog().getByRole("button", { name: "Close" }).click();
    await dialog().waitFor({ state: "detached" });
    expect(page.url()).toMatch(/#\/$/);
  });

  it("an expired Git connection: Cancel while waiting sends nothing, Reconnect creates the workspace", async () => {
    await page.evaluate(() => (location.hash = "#/"));
    const gitAuthFailed = () =>
      api("POST", "/__test/fail", {
        method: "POST",
        path: "/workspaces",
        status: 403,
        body: { error: "git_auth_failed", provider: "github", repoFullName: WEB.fullName, connectionId: null, connectionName: "octo" },
      }, false);
    await gitAuthFailed();
    await throughSteps(["web-app"]);
    const before = (await workspaces()).length;
    await dialog().getByRole("button", { name: "Create Workspace" }).click();
    const reauth = page.getByRole("dialog", { name: "Git authentication expired" });
    await reauth.waitFor();
    expect(await reauth.textContent()).toContain(
      `Authentication failed for ${WEB.fullName} (GitHub — octo). Reconnect your account to continue.`,
    );
    expect(await reauth.locator("strong").textContent()).toBe(WEB.fullName);

    // Reconnect, then Cancel while waiting; the sign-in's callback arriving later sends no POST.
    await reauth.getByRole("button", { name: "Reconnect GitHub" }).click();
    await reauth.getByText("Waiting for authentication...").waitFor();
    const authUrl = await page.waitForFunction(() => (window as any).__opened?.at(-1)).then((h) => h.jsonValue() as Promise<string>);
    await reauth.getByRole("button", { name: "Cancel" }).click();
    await reauth.waitFor({ state: "detached" });
    const posts = await postsToWorkspaces();
    const callback = async (url: string) => {
      const res = await fetch(url, { redirect: "manual" });
      const link = res.headers.get("location")!;
      expect(link).toMatch(/^quillbeck:\/\/oauth\/callback\?provider=github&status=connected/);
      await page.evaluate((u) => (window as any).__bridge.emit("deep-link://new-url", [u]), link);
    };
    await callback(authUrl);
    // The connection list reloads on the callback; give the page that reload before counting.
    await page.waitForLoadState("networkidle");
    expect(await postsToWorkspaces()).toBe(posts);
    expect((await workspaces()).length).toBe(before);

    // Create fails again; this time the re-connection completes and the creation is sent again.
    await gitAuthFailed();
    await dialog().getByRole("button", { name: "Create Workspace" }).click();
    await reauth.waitFor();
    await reauth.getByRole("button", { name: "Reconnect GitHub" }).click();
    const second = await page
      .waitForFunction((n) => (window as any).__opened?.length > n && (window as any).__opened.at(-1), 1)
      .then((h) => h.jsonValue() as Promise<string>);
    await callback(second);
    await page.waitForURL(workspaceAddress);
    expect((await workspaces()).length).toBe(before + 1);
  });

  it("macOS with only a small configuration: the notice creates the Darwin configuration, which is chosen", async () => {
    await page.evaluate(() => (location.hash = "#/"));
    const seeded = await api("POST", "/__test/seed", {
      devices: [{ user: (await api("GET", "/users/@me")).body.id, name: "Studio Mac", fingerprint: "", os: "darwin", arch: "arm64", online: true }],
    }, false);
    const macId = seeded.body.devices[0].id as string;
    await api("POST", `/__test/devices/${macId}`, { vmConfigs: [SMALL] }, false);
    daemon.report = async (vmConfigs) => void (await api("POST", `/__test/devices/${macId}`, { vmConfigs }, false));
    await page.evaluate((id) => (window as any).__QB_TEST_HOOKS__.setLocalDeviceId(id), macId);
    // The project's saved set-up asks for the iOS SDK.
    await api("POST", `/projects/${encodeURIComponent(DOCS.id)}/configs`, { runtimes: ["ios"] });

    await throughSteps(["docs"]);
    await dialog().getByText("Lightweight").click();
    await dialog().getByText("macOS", { exact: true }).click();
    await dialog().getByText("macOS workspaces require a Mac host").first().waitFor();
    // The Linux device chosen before stays until the Mac is picked by hand.
    await dialog().getByLabel("Device").getByRole("button").click();
    await dialog().getByRole("option", { name: /Studio Mac/ }).click();
    const notice = dialog().getByRole("alert");
    await notice.getByText(/macOS workspaces with iOS SDK require at least 2 vCPUs, 8 GB RAM, and 60 GB disk/).waitFor();
    await notice.getByRole("button", { name: "Create Darwin configuration" }).click();
    await notice.waitFor({ state: "detached" });
    expect(daemon.created).toEqual([{ name: "macOS + iOS SDK", vcpus: 2, memoryMb: 8192, diskGb: 60 }]);
    // The new configuration is chosen once the device list has been refreshed.
    await expect
      .poll(() => dialog().getByLabel("VM Resources").textContent(), { timeout: 10_000 })
      .toBe("macOS + iOS SDK — 2 vCPUs · 8.0 GB · 60 GB disk");

    await dialog().getByRole("button", { name: "Create Workspace" }).click();
    await page.waitForURL(workspaceAddress);
    const id = workspaceAddress.exec(page.url())![1]!;
    const created = (await workspaces()).find((w) => w.id === id) as { platform?: string; deviceId?: string } | undefined;
    expect(created).toMatchObject({ platform: "darwin", deviceId: macId });
  });
});
