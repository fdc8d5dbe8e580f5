// The file tree of the workspace view harness in Debian's Chromium against the daemon stand-in on
// loopback, on seeded trees (tests/e2e/lib/file-tree-fixture.ts):
// - wide (one folder of 100,000 files, reopened by the stored layout): from navigation to the
//   painted rows, the row elements in the page (goal: set by the viewport, not the tree), and the
//   median and worst frame while scrolling from top to bottom (goal: 16 ms);
// - deep (1,000 folders of 100 files, all reopened by the stored layout): the first load (1,000
//   listings one after another) to the painted tree.
// Usage: node --import tsx bench/file-tree.ts
import { randomUUID } from "node:crypto";
import { startWorkspaceViewStack } from "../browser/workspace-view-stack.ts";
import { writeDeepTree, writeWideTree } from "../lib/file-tree-fixture.ts";

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const ms = (x: number) => `${x.toFixed(1)} ms`;

const stack = await startWorkspaceViewStack();
const { site, port, browser } = stack;
try {
  const seed = async (workspaceId: string) => {
    const r = await stack.admin("/internal/test/workspaces", { name: "Bench", workspaceId, projects: [], credentials: { userId: "u", claudeToken: null, sshKeys: {}, projects: [] } });
    return ((await r.json()) as { path: string }).path;
  };
  const open = async (workspaceId: string, expandedDirs: string[], lastRow: string) => {
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await page.goto(`${site.url}/index.html?daemonPort=${port}&workspace=${workspaceId}&view=sessions&pool=off`);
    await page.evaluate(([key, dirs]) => localStorage.setItem(key as string, JSON.stringify({ expandedDirs: dirs })), [`quillbeck:workspace-layout:${workspaceId}`, expandedDirs]);
    const started = Date.now();
    await page.goto(`${site.url}/index.html?daemonPort=${port}&workspace=${workspaceId}&view=files&pool=off`);
    await page.locator(`[data-path="${lastRow}"]`).waitFor({ timeout: 300_000 });
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    return { page, elapsed: Date.now() - started };
  };

  const wideId = randomUUID();
  writeWideTree(await seed(wideId));
  const wide = await open(wideId, ["wide"], "wide/file-000000.txt");
  const rows = await wide.page.locator("[role=tree] [data-path]").count();
  const frames: number[] = await wide.page.evaluate(async () => {
    const tree = document.querySelector<HTMLElement>("[role=tree]")!;
    const out: number[] = [];
    let last = performance.now();
    while (tree.scrollTop + tree.clientHeight < tree.scrollHeight - 1) {
      tree.scrollTop += tree.clientHeight;
      await new Promise((ok) => requestAnimationFrame(ok));
      const now = performance.now();
      out.push(now - last);
      last = now;
      if (out.length > 20_000) break;
    }
    return out;
  });
  console.log(`file tree, wide (100,000 files), chromium: painted ${ms(wide.elapsed)}, ${rows} row elements, scroll frames median ${ms(median(frames))} worst ${ms(Math.max(...frames))} (goal 16 ms)`);
  await wide.page.close();

  const deepId = randomUUID();
  const deep = writeDeepTree(await seed(deepId));
  const loaded = await open(deepId, deep.folders, "deep/d0000/f000.ts");
  console.log(`file tree, deep (1,000 folders of 100 files), chromium: first load of ${deep.folders.length} listings painted ${ms(loaded.elapsed)}`);
  await loaded.page.close();
} finally {
  await stack.stop();
}
