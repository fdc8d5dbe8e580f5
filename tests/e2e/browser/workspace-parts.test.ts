// The workspace page's parts in Debian's Chromium, light and dark: the tab strip, the sidebar's
// icon bar, the settings menu and the devices sidebar, whose devices come from the daemon stand-in
// over the connection pool. A screenshot of each theme goes to build/test-artifacts/.
import { DaemonSandbox, freePort, serve } from "@quillbeck/standin-daemon";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadSettings } from "../../../config/load.mjs";
import { launchBrowser, serveFolder, type StaticServer } from "./harness";

const here = import.meta.dirname;
const repo = resolve(here, "../../..");
const artifacts = join(repo, "build", "test-artifacts");

const DEVICES = [
  { id: "u1", name: "Ana's iPhone", os: "ios", osVersion: "18.2", model: "iPhone16,1", status: "connected", sourceDaemonId: "d1" },
  { id: "u2", name: "Pixel 9", os: "android", osVersion: "15", model: "Pixel 9", status: "connecting", sourceDaemonId: "d1" },
  { id: "u3", name: "Test iPad", os: "ios", osVersion: "17.5", model: "iPad14,1", status: "error", error: "Trust this computer on the device", sourceDaemonId: "d1" },
];

const GREEN = "oklch(0.723 0.219 149.579)";
const YELLOW = "oklch(0.852 0.199 91.936)";
const RED = "oklch(0.637 0.237 25.331)";
const BLUE = "oklch(0.623 0.214 259.815)";

let outDir: string;
let server: StaticServer;
let browser: Browser;
let sandbox: DaemonSandbox;
let daemon: { stop(): Promise<void> };
let daemonPort: number;

async function setDevices(devices: unknown[]): Promise<void> {
  const res = await fetch(`http://127.0.0.1:${daemonPort}/internal/test/usb-devices`, {
    method: "POST",
    headers: { origin: server.url, authorization: `Bearer ${sandbox.secret()}`, "content-type": "application/json" },
    body: JSON.stringify({ devices }),
  });
  expect(res.status).toBe(204);
}

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "qb-workspace-parts-"));
  const settings = loadSettings();
  await build({
    configFile: false,
    root: join(here, "fixtures", "workspace-parts"),
    base: "./",
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    define: {
      __APP_VERSION__: JSON.stringify(settings.appVersion),
      __QB_SETTINGS__: JSON.stringify(settings),
      __QB_TEST_HOOKS_BUILD__: "false",
      __QB_DEV_DB_PASSWORD__: JSON.stringify(settings.devDatabasePassword),
    },
    build: { outDir, emptyOutDir: true, target: "safari16", chunkSizeWarningLimit: 4096 },
  });
  server = await serveFolder(outDir);
  // The daemon takes the page's origin as the app's.
  sandbox = new DaemonSandbox({ QUILLBECK_APP_ORIGIN: server.url });
  daemonPort = await freePort();
  daemon = serve(sandbox, daemonPort);
  browser = await launchBrowser();
  const deadline = Date.now() + 15_000;
  for (;;) {
    try {
      const res = await fetch(`http://127.0.0.1:${daemonPort}/status`, { headers: { origin: server.url } });
      if (res.ok) break;
    } catch {
      if (Date.now() > deadline) throw new Error("the daemon stand-in did not start");
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
});

afterAll(async () => {
  await browser?.close();
  await daemon?.stop();
  await server?.close();
  await sandbox?.dispose();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

const style = (page: Page, selector: string, property: string) =>
  page.locator(selector).first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
const box = async (page: Page, selector: string) => (await page.locator(selector).first().boundingBox())!;
const fixture = <T>(page: Page, key: string) => page.evaluate((k) => (window as never as Record<string, Record<string, T>>).fixture[k], key);

describe.each(["light", "dark"] as const)("workspace page parts in %s", (theme) => {
  let page: Page;

  beforeAll(async () => {
    await setDevices([]);
    page = await browser.newPage({ viewport: { width: 1100, height: 640 } });
    await page.goto(`${server.url}/index.html?theme=${theme}&daemon=${daemonPort}&tunnels=12`);
    await page.getByText("No devices detected").waitFor();
    await page.evaluate(() => document.fonts.ready);
  });
  afterAll(async () => {
    await page?.close();
  });

  it("shows the daemon's devices as they come and go, with the badge and the status dots", async () => {
    const devices = page.getByRole("button", { name: "Devices" });
    expect(await devices.evaluate((el) => getComputedStyle(el).opacity)).toBe("0.4");
    await setDevices(DEVICES);
    await page.getByText("Devices · 3").waitFor();
    expect(await devices.evaluate((el) => getComputedStyle(el).opacity)).toBe("1");
    expect(await devices.locator("[data-slot=view-badge]").textContent()).toBe("3");

    const rows = page.locator("[data-slot=sidebar-devices] li");
    expect(await rows.allInnerTexts()).toEqual([
      "Ana's iPhone\niOS 18.2\nConnected",
      "Pixel 9\nAndroid 15\nConnecting…",
      "Test iPad\niOS 17.5\nTrust this computer on the device",
    ]);
    const dots = await rows.locator("[data-slot=device-status-dot]").evaluateAll((els) =>
      els.map((el) => ({ color: getComputedStyle(el).backgroundColor, size: el.getBoundingClientRect().width })),
    );
    expect(dots).toEqual([GREEN, YELLOW, RED].map((color) => ({ color, size: 8 })));
    expect(await rows.nth(2).locator("[data-slot=device-status-text]").evaluate((el) => getComputedStyle(el).color)).toBe(RED);
    expect(await rows.nth(2).getAttribute("title")).toBe("Trust this computer on the device");
    expect(await style(page, "[data-slot=sidebar-devices] h2", "text-transform")).toBe("uppercase");
  });

  it("puts the badges as blue pills at least 16 px at the buttons' top-right corners", async () => {
    for (const [name, text] of [["Tunnels", "9+"], ["Devices", "3"]] as const) {
      const button = page.getByRole("button", { name });
      const buttonBox = (await button.boundingBox())!;
      expect([Math.round(buttonBox.width), Math.round(buttonBox.height)]).toEqual([32, 28]);
      const badge = button.locator("[data-slot=view-badge]");
      expect(await badge.textContent()).toBe(text);
      const b = (await badge.boundingBox())!;
      expect(b.width).toBeGreaterThanOrEqual(16);
      expect(b.height).toBeGreaterThanOrEqual(16);
      expect(b.x + b.width).toBeGreaterThan(buttonBox.x + buttonBox.width);
      expect(b.y).toBeLessThan(buttonBox.y);
      expect(await badge.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(BLUE);
      expect(await badge.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(255, 255, 255)");
    }
    expect(Math.round((await box(page, "[data-slot=sidebar-icon-bar]")).height)).toBe(40);
    // The active view on black at 6 % (white at 10 % in the dark), in whichever colour space the engine reports.
    const activeBackground = theme === "light" ? /^(rgba\(0, 0, 0, 0\.06\)|oklab\(0 0 0 \/ 0\.06\))$/ : /^(rgba\(255, 255, 255, 0\.1\)|oklab\((1|0\.99\d*) \S+ \S+ \/ 0\.1\))$/;
    expect(await page.getByRole("button", { name: "Devices" }).evaluate((el) => getComputedStyle(el).backgroundColor)).toMatch(activeBackground);
  });

  it("places the settings menu 76 px down and 16 px from the right, and closes it on a press outside", async () => {
    const menu = page.getByRole("menu");
    await menu.waitFor();
    const m = (await menu.boundingBox())!;
    expect([Math.round(m.y), Math.round(1100 - m.x - m.width), Math.round(m.width)]).toEqual([76, 16, 220]);
    expect(await style(page, "[role=menu]", "border-radius")).toBe("10px");
    const del = page.getByRole("menuitem", { name: "Delete workspace" });
    expect(await del.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(201, 64, 64)");
    await del.hover();
    await expect.poll(() => del.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(251, 233, 231)");

    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, `workspace-parts-${theme}.png`) });

    await page.mouse.click(m.x + 10, m.y + m.height + 40);
    await menu.waitFor({ state: "detached" });
    await page.getByTestId("settings-trigger").click();
    await page.getByRole("menuitem", { name: "Duplicate workspace" }).click();
    await menu.waitFor({ state: "detached" });
    expect(await fixture(page, "picked")).toEqual(["duplicate"]);
  });

  it("draws the tab strip 36 px high, scrolls it without a bar, and closes a tab from its cross alone", async () => {
    const strip = page.locator("[data-slot=tab-strip]");
    const s = (await strip.boundingBox())!;
    expect(Math.round(s.height)).toBe(36);
    expect(await strip.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(theme === "light" ? "rgb(243, 241, 237)" : "rgb(33, 38, 45)");
    expect(await strip.evaluate((el: HTMLElement) => [el.scrollWidth > el.clientWidth, el.offsetHeight - el.clientHeight - 1])).toEqual([true, 0]);

    const active = page.getByRole("tab", { selected: true });
    expect(await active.evaluate((el) => getComputedStyle(el).borderBottomWidth)).toBe("2px");
    expect(await active.evaluate((el) => getComputedStyle(el).fontWeight)).toBe("500");
    const bell = page.locator("[data-slot=tab-completed]");
    expect(await bell.evaluate((el) => getComputedStyle(el).animationName)).toBe("bounce");
    expect(await bell.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(212, 147, 13)");

    const tab = page.getByRole("tab", { name: /^app\.ts/ });
    const cross = tab.getByRole("button", { name: "Close app.ts" });
    expect(await cross.isVisible()).toBe(false);
    await tab.hover();
    await expect.poll(() => cross.isVisible()).toBe(true);
    await cross.click();
    await tab.waitFor({ state: "detached" });
    expect(await fixture(page, "closed")).toEqual(["file:src/app.ts"]);
    expect(await fixture(page, "selected")).toEqual([]);
    await page.getByRole("tab", { name: /^README\.md/ }).click();
    expect(await fixture(page, "selected")).toEqual(["diff:web/README.md"]);
  });
});
