// The create-workspace dialog with the repository picker in Debian's Chromium, used from the
// keyboard only, and the set-up command list reordered with real pointer moves.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { launchBrowser, serveFolder, type StaticServer } from "./harness";
import type { FixtureLog } from "./fixtures/create-workspace/fixture-log";

const here = import.meta.dirname;
const fixture = join(here, "fixtures", "create-workspace");
const artifacts = join(resolve(here, "../../.."), "build", "test-artifacts");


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
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "create-workspace-branches.png") });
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
    await page.screenshot({ path: join(artifacts, "create-workspace-picker.png") });

    await page.keyboard.press("ControlOrMeta+Enter");
    expect((await log()).next).toBe(1);
  });

  it("keeps the focused row in view while walking down to the last repository", async () => {
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.press("Delete");
    // The list renders only the rows around the view; each row knows its place among all 60.
    const first = page.getByRole("option").first();
    expect(await first.getAttribute("aria-setsize")).toBe("60");
    expect(await page.getByRole("option").count()).toBeLessThan(60);
    const list = page.getByTestId("repo-list");
    for (let i = 0; i < 59; i++) await page.keyboard.press("ArrowDown");
    expect(await focusedRow().textContent()).toContain("service-60");
    expect(await focusedRow().getAttribute("aria-posinset")).toBe("60");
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

describe("set-up command list in Chromium", () => {
  let page: Page;
  const orders = () => page.evaluate(() => (window as unknown as { fixture: FixtureLog }).fixture.orders);
  const rows = () => page.getByTestId("command-row");
  const centre = async (index: number) => {
    const box = (await rows().nth(index).boundingBox())!;
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  const grip = async (index: number) => {
    const box = (await rows().nth(index).locator("[aria-hidden=true]").first().boundingBox())!;
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  /** Presses on a row's grip, moves by the given steps and releases. */
  async function drag(from: number, path: { x: number; y: number }[], whileDown?: () => Promise<void>) {
    const start = await grip(from);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    for (const point of path) await page.mouse.move(point.x, point.y, { steps: 8 });
    await whileDown?.();
    await page.mouse.up();
  }

  beforeAll(async () => {
    page = await browser.newPage({ viewport: { width: 900, height: 600 } });
  });
  afterAll(async () => {
    await page?.close();
  });
  beforeEach(async () => {
    await page.goto(`${server.url}/index.html?view=commands`);
    await rows().nth(2).waitFor();
  });

  it("dragging the first command onto the third gives 2, 3, 1; the dragged row shows at 60 %", async () => {
    const target = await centre(2);
    const start = await grip(0);
    await drag(0, [{ x: start.x, y: target.y + 4 }], async () => {
      const dragging = page.locator("[data-dragging]");
      expect(await dragging.count()).toBe(1);
      expect(await dragging.evaluate((el) => getComputedStyle(el).opacity)).toBe("0.6");
    });
    expect(await orders()).toEqual([["2", "3", "1"]]);
    await expect.poll(() => rows().allTextContents()).toEqual(["⠿", "⠿", "⠿"]);
    expect(await rows().locator("input").evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value))).toEqual([
      "pnpm db:migrate",
      "pnpm build",
      "pnpm install",
    ]);
  });

  it("a 3 px move starts no drag", async () => {
    const start = await grip(0);
    await drag(0, [{ x: start.x, y: start.y + 3 }], async () => {
      expect(await page.locator("[data-dragging]").count()).toBe(0);
    });
    expect(await orders()).toEqual([]);
  });

  it("a drop outside the list and a drop on the dragged row itself emit nothing", async () => {
    const start = await grip(0);
    await drag(0, [{ x: start.x, y: start.y + 60 }, { x: 860, y: 560 }]);
    expect(await orders()).toEqual([]);
    await drag(0, [{ x: start.x, y: start.y + 40 }, { x: start.x + 2, y: start.y + 2 }]);
    expect(await orders()).toEqual([]);
  });
});
