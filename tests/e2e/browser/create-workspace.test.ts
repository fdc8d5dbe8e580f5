// The create-workspace dialog with the repository picker in Debian's Chromium, used from the
// keyboard only.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, serveFolder, type StaticServer } from "./harness";

const here = import.meta.dirname;
const fixture = join(here, "fixtures", "create-workspace");
const artifacts = join(resolve(here, "../../.."), "build", "test-artifacts");

type FixtureLog = { next: number; branches: Record<string, string>; selected: string[]; loads: string[] };

let outDir: string;
let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "qb-create-workspace-"));
  await build({ configFile: join(fixture, "vite.config.mjs"), build: { outDir } });
  server = await serveFolder(outDir);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe("repository picker in Chromium", () => {
  let page: Page;
  const log = () => page.evaluate(() => (window as unknown as { fixture: FixtureLog }).fixture);
  const focusedRow = () => page.locator("[data-focused]").first();
  const search = () => page.getByRole("textbox", { name: "Search repositories" });

  beforeAll(async () => {
    page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(`${server.url}/index.html`);
    await page.getByRole("dialog").waitFor();
    await page.evaluate(() => document.fonts.ready);
  });
  afterAll(async () => {
    await page?.close();
  });

  it("searches, selects two repositories, picks a branch and runs the primary action", async () => {
    await expect.poll(() => search().evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type("service-1");
    expect(await page.getByRole("option").count()).toBe(10);
    await page.keyboard.press("Space");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Space");
    expect((await log()).selected.sort()).toEqual(["r10", "r11"]);

    // Tab opens the focused repository's branch list; the fixture loads its branches.
    await page.keyboard.press("Tab");
    const filter = page.getByRole("textbox", { name: "Filter branches" });
    await expect.poll(() => filter.evaluate((el) => el === document.activeElement)).toBe(true);
    expect((await log()).loads).toEqual(["r11"]);
    await page.getByRole("button", { name: /^develop/ }).waitFor();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect((await log()).branches).toEqual({ r11: "develop" });
    await filter.waitFor({ state: "detached" });
    await expect.poll(() => search().evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await page.getByRole("button", { name: "Branch of acme/service-11" }).textContent()).toBe("develop");

    const dialog = page.getByRole("dialog");
    const box = (await dialog.boundingBox())!;
    expect(Math.round(box.width)).toBe(560);
    const bars = await page
      .getByRole("progressbar")
      .evaluate((el) => [...el.children].map((bar) => getComputedStyle(bar).backgroundColor));
    expect(bars).toEqual(["rgb(26, 26, 26)", "rgb(232, 229, 224)", "rgb(232, 229, 224)"]);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "create-workspace-picker.png") });

    await page.keyboard.press("ControlOrMeta+Enter");
    expect((await log()).next).toBe(1);
  });

  it("keeps the focused row in view while walking down to the last repository", async () => {
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.press("Delete");
    expect(await page.getByRole("option").count()).toBe(60);
    const list = page.getByTestId("repo-list");
    for (let i = 0; i < 59; i++) await page.keyboard.press("ArrowDown");
    expect(await focusedRow().textContent()).toContain("service-60");
    const inView = await focusedRow().evaluate((row) => {
      const area = row.closest("[data-testid=repo-list]")!.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      return r.top >= area.top - 1 && r.bottom <= area.bottom + 1;
    });
    expect(inView).toBe(true);
    expect(await list.evaluate((el) => el.scrollTop > 0)).toBe(true);
    await page.keyboard.press("ArrowDown");
    expect(await focusedRow().textContent()).toContain("service-60");
  });
});
