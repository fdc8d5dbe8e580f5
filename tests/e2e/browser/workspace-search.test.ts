// The search view and the quick-open palette in Debian's Chromium against the daemon stand-in, on
// a seeded workspace: a search's totals, a hit opening its file at the line, endless scrolling to
// the next page, and the palette opening files by a fuzzy query and from the keyboard.
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bareRemote, creationMessage } from "../../../standins/daemon/test/workspace-env.ts";
import { startWorkspaceViewStack, type WorkspaceViewStack } from "./workspace-view-stack";

const WORKSPACE = randomUUID();

let stack: WorkspaceViewStack;
let tmp: string;
let page: Page;

const url = () => `${stack.site.url}/index.html?daemonPort=${stack.port}&workspace=${WORKSPACE}&view=files`;
const tab = (path: string) => page.locator(`[role=tab][data-path="${path}"]`);
const listAllRequests = async () => {
  const r = (await (await stack.admin("/internal/test/requests")).json()) as { requests: { path: string }[] };
  return r.requests.filter((q) => q.path === "/files/list-all").length;
};

beforeAll(async () => {
  stack = await startWorkspaceViewStack();
  tmp = mkdtempSync(join(tmpdir(), "qb-workspace-search-repos-"));
  const api = bareRemote(tmp, "api", {
    "src/main.ts": "export function main(): number {\n  return 42;\n}\n",
    "src/domain.ts": "export const domain = 1;\n",
  });
  const seeded = await stack.admin("/internal/test/workspaces", creationMessage(WORKSPACE, "owner-1", [{ name: "api", bare: api }]));
  const seedText = await seeded.text();
  expect(seeded.status, seedText).toBe(200);
  const root = (JSON.parse(seedText) as { path: string }).path;
  writeFileSync(join(root, "api", "notes.txt"), Array.from({ length: 180 }, (_, i) => `line ${i + 1}: TODO item`).join("\n") + "\n");
  page = await stack.browser.newPage({ viewport: { width: 1100, height: 700 } });
  await page.goto(url());
  await page.locator('[data-path="api"]').first().waitFor();
}, 120_000);

afterAll(async () => {
  await page?.close();
  await stack?.stop();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

describe("search", () => {
  it("searches TODO, opens a hit at its line, and loads the next page at the end of the list", async () => {
    await page.evaluate(() => window.dispatchEvent(new Event("beck:open-search")));
    const box = page.getByPlaceholder("Search...");
    await expect.poll(() => box.evaluate((el) => el === document.activeElement)).toBe(true);
    await box.fill("TODO");
    await page.getByText("180+ results in 1 file").waitFor();
    await page.getByTestId("search-hit").nth(9).click();
    await tab("api/notes.txt").waitFor();
    await page.locator(".cm-content").getByText("line 10: TODO item").waitFor();
    await page.getByTestId("search-end-marker").scrollIntoViewIfNeeded();
    await page.getByText("180 results in 1 file").waitFor();
  });
});

describe("quick open", () => {
  it("opens src/main.ts first for main, the second item with Down, and closes on Escape without a second list request", async () => {
    await page.evaluate(() => window.dispatchEvent(new Event("beck:quick-open")));
    const input = page.getByPlaceholder("Search by file name or path...");
    await input.fill("main");
    await expect.poll(() => page.getByRole("option").first().textContent()).toBe("main.tsapi/src/↵");
    await page.keyboard.press("Enter");
    await tab("api/src/main.ts").waitFor();
    await page.keyboard.press("Control+p");
    await input.fill("ts");
    await page.keyboard.press("ArrowDown");
    const second = (await page.getByRole("option").nth(1).textContent())!;
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator("[role=tab]").count()).toBe(3);
    expect(second.length).toBeGreaterThan(0);
    await page.keyboard.press("Control+p");
    await input.waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => input.count()).toBe(0);
    expect(await listAllRequests()).toBe(1);
  });
});
