// The workspace set-up screen in Debian's Chromium, fed by the daemon stand-in: the harness page
// connects through the app's daemon connection pool, attaches the workspace's devices
// ("devices:connect"), and shows the set-up progress the daemon pushes over its socket.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { repoRoot } from "../../../standins/daemon/src/harness.ts";
import { startWorkspaceViewStack, type WorkspaceViewStack } from "./workspace-view-stack";

const artifacts = join(repoRoot, "build", "test-artifacts");

let stack: WorkspaceViewStack;
let page: Page;

beforeAll(async () => {
  stack = await startWorkspaceViewStack();
  page = await stack.browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${stack.site.url}/index.html?daemonPort=${stack.port}&workspace=w1`);
});

afterAll(async () => {
  await page?.close();
  await stack?.stop();
});

const admin = (path: string, body?: object) => stack.admin(path, body);
const push = async (frame: object) => expect((await admin("/internal/test/broadcast", frame)).status).toBe(204);
const steps = () =>
  page.locator("li[data-state]").evaluateAll((items) =>
    items.map((li) => {
      const row = li.firstElementChild!;
      return [li.getAttribute("data-state"), row.children[1].textContent, row.querySelector("[data-slot=badge]")?.textContent ?? null];
    }),
  );
const barWidth = () => page.getByRole("progressbar").getAttribute("aria-valuenow");

describe("the set-up screen", () => {
  it("attaches the workspace's devices once the socket is open", async () => {
    await expect
      .poll(async () => ((await (await admin("/internal/test/requests")).json()) as { messages: object[] }).messages, { timeout: 15_000 })
      .toContainEqual({ type: "devices:connect", workspaceId: "w1" });
    expect(await steps()).toEqual([
      ["active", "Cloning repositories", null],
      ["pending", "Downloading VM assets", null],
      ["pending", "Booting workspace VM", null],
      ["pending", "Starting services", null],
    ]);
    expect(await barWidth()).toBe("2");
    await page.getByText("VM assets are cached locally — subsequent workspaces start faster.").waitFor();
  });

  it("follows cloning and downloads, ignoring another workspace's progress", async () => {
    await push({ type: "workspace:setup:progress", workspaceId: "w1", phase: "cloning", status: "active", project: "acme/api", clonePercent: 50 });
    await push({ type: "workspace:setup:progress", workspaceId: "w2", phase: "starting_services", status: "running" });
    await expect.poll(steps).toContainEqual(["active", "Cloning acme/api — 50%", "50%"]);
    expect(await barWidth()).toBe("15");

    await push({ type: "workspace:setup:progress", workspaceId: "w1", phase: "downloading_assets", status: "active", asset: "runtime:kernel", downloadedBytes: 1048576, totalBytes: 4194304 });
    await push({ type: "workspace:setup:progress", workspaceId: "w1", phase: "downloading_assets", status: "active", asset: "service:rootfs", downloadedBytes: 1048576, totalBytes: 4194304 });
    await expect.poll(() => page.locator("li[data-state=active] ul li").allTextContents()).toEqual(["· kernel1.0 MB / 4.0 MB", "· rootfs1.0 MB / 4.0 MB"]);
    expect((await steps())[1]).toEqual(["active", "Downloading VM assets", "25%"]);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "workspace-setup-downloading.png") });
    expect(await barWidth()).toBe("40");
    // The fill eases to its width.
    await expect.poll(() => page.getByRole("progressbar").locator("div").evaluate((el) => el.style.width)).toBe("40%");
  });

  it("shows a failed boot, then a finished set-up", async () => {
    await push({ type: "workspace:setup:progress", workspaceId: "w1", phase: "booting_vm", status: "active", step: "agent_connected" });
    await expect.poll(barWidth).toBe("82");
    expect(await page.locator("li[data-state=active] ul li").count()).toBe(0);
    await push({ type: "workspace:setup:failed", workspaceId: "w1", phase: "booting_vm", error: "The VM did not answer" });
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("The VM did not answer");
    expect((await steps()).map((s) => s[0])).toEqual(["done", "done", "failed", "pending"]);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "workspace-setup-failed.png") });

    await push({ type: "workspace:setup:ready", workspaceId: "w1" });
    await expect.poll(barWidth).toBe("100");
    expect((await steps()).map((s) => s[0])).toEqual(["done", "done", "done", "done"]);
    expect(await page.getByRole("alert").count()).toBe(0);
  });

  it("shows the daemon's ready update above the workspace", async () => {
    await push({
      type: "daemon:update-status",
      currentVersion: "1.3.0",
      latestVersion: "1.4.0",
      state: "ready",
      readyVersion: "1.4.0",
      blockedReason: "active_sessions",
      error: null,
      minDesktopVersion: null,
    });
    await page.getByText("Update ready: 1.3.0 → 1.4.0").waitFor();
    await page.getByRole("button", { name: "Restart now" }).waitFor();
    await page.screenshot({ path: join(artifacts, "workspace-setup-update-banner.png") });
  });
});
