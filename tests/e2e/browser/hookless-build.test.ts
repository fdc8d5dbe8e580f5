// A web build whose `testHooks` setting is off holds none of the journey hooks: not in its
// scripts, and not in the running page.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { tempDir } from "../lib/processes.ts";
import { buildWebUi, launchBrowser, pageScript, serveFolder, type StaticServer } from "./harness.ts";

let build: { path: string; remove(): void };
let dist: string;
let site: StaticServer;
let browser: Browser;
let bridgeScript: string;

beforeAll(async () => {
  build = tempDir("hookless-build");
  dist = buildWebUi(build.path, (settings) => {
    settings.testHooks = false;
    settings.crashReportDsn = "";
  });
  site = await serveFolder(dist);
  bridgeScript = await pageScript(
    build.path,
    `import { installBridgeDouble } from "@quillbeck/framework/testing";
     (window as any).__bridge = installBridgeDouble({ allow: [] });`,
  );
  browser = await launchBrowser();
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await site?.close();
  build?.remove();
});

function scripts(folder: string): string[] {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && e.name.endsWith(".js"))
    .map((e) => readFileSync(join(e.parentPath, e.name), "utf8"));
}

it("ships no hook code and installs no hooks", async () => {
  const code = scripts(dist).join("\n");
  expect(code.length).toBeGreaterThan(0);
  // The hooks' own names: the window property and functions of the auth, list and daemon hooks.
  for (const name of ["__QB_TEST_HOOKS__", "cloudFrames", "loadLists", "daemonCall", "provisioningState"]) {
    expect(code.includes(name), name).toBe(false);
  }
  const page = await browser.newPage();
  try {
    await page.addInitScript({ content: bridgeScript });
    await page.goto(`${site.url}/index.html`);
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true", null, { timeout: 30_000 });
    expect(await page.evaluate(() => "__QB_TEST_HOOKS__" in window)).toBe(false);
  } finally {
    await page.close();
  }
});
