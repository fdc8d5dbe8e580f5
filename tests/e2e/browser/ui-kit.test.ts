// The UI kit in Debian's Chromium: a page of the primitives in light and dark, checked against
// the colours of the design tokens and roles, with a screenshot of each theme.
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

let outDir: string;
let home: string;
let server: StaticServer;
let browser: Browser;
const savedEnv = { HOME: process.env.HOME, QUILLBECK_STATE_DIR: process.env.QUILLBECK_STATE_DIR };

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "qb-ui-kit-"));
  // The browser runs with a throw-away home and state folder.
  home = mkdtempSync(join(tmpdir(), "qb-ui-kit-home-"));
  process.env.HOME = home;
  process.env.QUILLBECK_STATE_DIR = join(home, "state");
  await build({
    configFile: false,
    root: join(here, "fixtures", "ui-kit"),
    base: "./",
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    define: { __QB_DEV_DB_PASSWORD__: JSON.stringify(loadSettings().devDatabasePassword) },
    build: { outDir, emptyOutDir: true, target: "safari16", chunkSizeWarningLimit: 4096 },
  });
  server = await serveFolder(outDir);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  for (const dir of [outDir, home]) if (dir) rmSync(dir, { recursive: true, force: true });
  for (const [key, value] of Object.entries(savedEnv)) {
    if (value === undefined) delete process.env[key];
    else process.env[key] = value;
  }
});

const rgb = (hex: string) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

const expected = {
  light: { body: "#ffffff", surface: "#f8f7f5", item: "#f0edea", itemText: "#1a1a1a", popover: "#ffffff" },
  dark: { body: "#0d1117", surface: "#0a0e13", item: "#21262d", itemText: "#e6edf3", popover: "#161b22" },
} as const;

async function style(page: Page, selector: string, property: string): Promise<string> {
  return page.locator(selector).first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
}

describe.each(["light", "dark"] as const)("UI kit in %s", (theme) => {
  let page: Page;

  beforeAll(async () => {
    page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
    await page.goto(`${server.url}/index.html?theme=${theme}`);
    await page.getByTestId("surface").waitFor();
    await page.evaluate(() => document.fonts.ready);
  });
  afterAll(async () => {
    await page?.close();
  });

  it("paints the body and surface roles, and bundles the fonts", async () => {
    expect(await style(page, "body", "background-color")).toBe(rgb(expected[theme].body));
    expect(await style(page, "[data-testid=surface]", "background-color")).toBe(rgb(expected[theme].surface));
    expect(await style(page, "html", "color-scheme")).toBe(theme);
    const loaded = await page.evaluate(() =>
      [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")),
    );
    expect(new Set(loaded)).toEqual(new Set(["Inter", "JetBrains Mono"]));
  });

  it("highlights a focused menu item with the neutral accent and a destructive one in red", async () => {
    await page.getByTestId("menu-trigger").click();
    const menu = page.getByRole("menu");
    await menu.waitFor();
    expect(await style(page, "[role=menu]", "background-color")).toBe(rgb(expected[theme].popover));

    await page.keyboard.press("ArrowDown");
    const rename = page.getByRole("menuitem", { name: "Rename" });
    await expect.poll(() => rename.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await rename.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(rgb(expected[theme].item));
    expect(await rename.evaluate((el) => getComputedStyle(el).color)).toBe(rgb(expected[theme].itemText));
    // The green kit accent is never an item highlight.
    expect(await rename.evaluate((el) => getComputedStyle(el).backgroundColor)).not.toBe(rgb("#3a9e5c"));

    const del = page.getByRole("menuitem", { name: "Delete" });
    expect(await del.evaluate((el) => getComputedStyle(el).color)).toBe(rgb("#c94040"));
    await page.keyboard.press("End");
    await expect.poll(() => del.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await del.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgba(201, 64, 64, 0.08)");
    expect(await del.evaluate((el) => getComputedStyle(el).color)).toBe(rgb("#c94040"));

    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
  });

  it("highlights a focused select item with the neutral accent", async () => {
    await page.getByTestId("select").click();
    const option = page.getByRole("option", { name: "Small" });
    await option.waitFor();
    await option.hover();
    await expect.poll(() => option.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await option.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(rgb(expected[theme].item));
    await page.keyboard.press("Escape");
    await option.waitFor({ state: "detached" });
  });

  it("opens a dialog over a dimmed overlay that closes on a press outside, not inside", async () => {
    await page.getByTestId("dialog-trigger").click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    await dialog.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    const overlay = dialog.locator("xpath=..");
    // Black at 35 %, mixed in whichever colour space the engine reports.
    expect(await overlay.evaluate((el) => getComputedStyle(el).backgroundColor)).toMatch(
      /^(rgba\(0, 0, 0, 0\.35\)|oklab\(0 0 0 \/ 0\.35\))$/,
    );
    expect(await dialog.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(rgb(expected[theme].body));
    const box = (await dialog.boundingBox())!;
    expect(Math.round(box.width)).toBe(512);
    expect(Math.round(box.x + box.width / 2)).toBe(640);
    expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await page.mouse.click(box.x + 20, box.y + box.height - 10);
    await expect.poll(() => dialog.isVisible()).toBe(true);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, `ui-kit-dialog-${theme}.png`) });
    await page.mouse.click(10, 990);
    await dialog.waitFor({ state: "detached" });
  });

  it("stacks four of five notifications at the bottom right, 10 px apart, 16 px from the edges", async () => {
    await page.getByTestId("toasts").click();
    const layout = () =>
      page.evaluate(() => {
        const cards = [...document.querySelectorAll<HTMLElement>("[data-sonner-toast] [data-kind]")]
          .filter((el) => getComputedStyle(el.closest("[data-sonner-toast]")!).opacity === "1")
          .map((el) => el.getBoundingClientRect())
          .sort((a, b) => a.top - b.top);
        return {
          count: cards.length,
          gaps: cards.slice(1).map((r, i) => Math.round(r.top - cards[i].bottom)),
          right: Math.round(innerWidth - Math.max(...cards.map((r) => r.right))),
          bottom: Math.round(innerHeight - Math.max(...cards.map((r) => r.bottom))),
          widths: [...new Set(cards.map((r) => Math.round(r.width)))],
        };
      });
    await expect.poll(layout, { timeout: 5000 }).toEqual({ count: 4, gaps: [10, 10, 10], right: 16, bottom: 16, widths: [380] });
    const card = page.locator("[data-kind=error]");
    expect(await card.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(rgb("#ffffff"));

    // The open menu, the notifications and the rest of the page in one picture.
    await page.getByTestId("menu-trigger").click();
    await page.getByRole("menu").waitFor();
    await page.keyboard.press("End");
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, `ui-kit-${theme}.png`), fullPage: true });
    await page.keyboard.press("Escape");
  });
});

describe("workspace name editing in Chromium", () => {
  let page: Page;
  beforeAll(async () => {
    page = await browser.newPage();
    await page.goto(`${server.url}/index.html`);
    await page.locator("[contenteditable]").waitFor();
  });
  afterAll(async () => {
    await page?.close();
  });
  const renames = () => page.evaluate(() => (window as unknown as { renames?: string[] }).renames ?? []);

  it("Enter commits the typed name on one line; a two-line paste becomes one line", async () => {
    const name = page.locator("[contenteditable]");
    await name.click();
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.type("beta");
    await page.keyboard.press("Enter");
    expect(await renames()).toEqual(["beta"]);
    expect(await name.evaluate((el) => el.innerHTML)).toBe("beta");
    expect(await name.evaluate((el) => el === document.activeElement)).toBe(false);

    await name.click();
    await page.keyboard.press("End");
    await name.evaluate((el) => {
      const data = new DataTransfer();
      data.setData("text/plain", " one\ntwo");
      data.setData("text/html", "<b>bold</b>");
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    expect(await name.evaluate((el) => el.innerHTML)).toBe("beta one two");
    await page.keyboard.press("Escape");
    // Escape restores the name the page last gave; the rename above was never applied by the page.
    expect(await name.textContent()).toBe("login-fix");
    expect(await renames()).toEqual(["beta", "login-fix"]);
  });
});

describe.each(["light", "dark"] as const)("settings dialog in %s", (theme) => {
  const panels = ["Account", "Team", "Connections", "Claude", "Preferences", "Appearance"];
  let page: Page;
  beforeAll(async () => {
    page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(`${server.url}/index.html?theme=${theme}`);
    await page.evaluate(() => document.fonts.ready);
  });
  afterAll(async () => {
    await page?.close();
  });

  const dialog = () => page.locator("[data-slot=settings-dialog]");
  const width = (selector: string) =>
    page.locator(selector).evaluate((el) => Math.round(el.getBoundingClientRect().width));

  it("shows each panel 740 px wide beside a 180 px sidebar, whatever the panel holds", async () => {
    await page.getByTestId("settings-trigger").click();
    await dialog().waitFor();
    await dialog().evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    mkdirSync(artifacts, { recursive: true });
    for (const name of panels) {
      await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name }).click();
      await page.getByRole("dialog", { name }).waitFor();
      expect(await width("[data-slot=settings-dialog]")).toBe(740);
      expect(await width("[data-slot=settings-sidebar]")).toBe(180);
      // Nothing inside a panel is wider than its body, so nothing is cut off at the side.
      const body = page.locator("[data-slot=settings-panel-body]");
      expect(await body.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
      await page.screenshot({ path: join(artifacts, `ui-kit-settings-${name.toLowerCase()}-${theme}.png`) });
    }
  });

  it("shows the model picker's tags in the Claude panel", async () => {
    await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Claude" }).click();
    await page.getByRole("combobox", { name: "Default Model" }).click();
    const option = page.getByRole("option", { name: /Claude Sonnet 5/ });
    await option.waitFor();
    expect(await option.textContent()).toContain("Recommended");
    const tag = option.locator("[data-slot=tier-tag]");
    expect(await tag.evaluate((el) => getComputedStyle(el).color)).toBe(rgb("#2ea043"));
    expect(await tag.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgba(46, 160, 67, 0.094)");
    await page.screenshot({ path: join(artifacts, `ui-kit-settings-models-${theme}.png`) });
    await page.keyboard.press("Escape");
    await option.waitFor({ state: "detached" });
    expect(await page.getByRole("combobox", { name: "Default Model" }).textContent()).toBe("Claude Sonnet 5");
  });

  it("scrolls a long panel's body while the sidebar stays put", async () => {
    await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Team" }).click();
    const body = page.locator("[data-slot=settings-panel-body]");
    const sidebar = page.locator("[data-slot=settings-sidebar]");
    expect(await body.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    const dialogBox = (await dialog().boundingBox())!;
    expect(dialogBox.y + dialogBox.height).toBeLessThanOrEqual(800);
    const before = (await sidebar.boundingBox())!;
    const bodyBox = (await body.boundingBox())!;
    await page.mouse.move(bodyBox.x + bodyBox.width / 2, bodyBox.y + bodyBox.height / 2);
    await page.mouse.wheel(0, 400);
    await expect.poll(() => body.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    expect(await sidebar.boundingBox()).toEqual(before);
    expect(await page.getByText("Settings", { exact: true }).isVisible()).toBe(true);
  });

  it("is as wide as a narrower window and keeps its sidebar 180 px", async () => {
    await page.setViewportSize({ width: 600, height: 800 });
    await expect.poll(() => width("[data-slot=settings-dialog]")).toBe(600);
    expect(await width("[data-slot=settings-sidebar]")).toBe(180);
    await page.screenshot({ path: join(artifacts, `ui-kit-settings-narrow-${theme}.png`) });
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });
});
