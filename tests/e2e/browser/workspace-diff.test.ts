// The diff tab in Debian's Chromium against the daemon stand-in, on a seeded workspace whose
// api/src/main.ts has three changed regions: the tree's colour, "Open Diff" side by side with a
// "Stage Hunk" button per hunk, staging one hunk (checked with `git diff --cached` on disk), the
// hunk under a right-click selection, a refused hunk's toast, the whole file to "(Staged)",
// "Revert" restoring a file and its colour, and a failed diff load.
import { randomUUID } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bareRemote, creationMessage, gitIn } from "../../../standins/daemon/test/workspace-env.ts";
import { startWorkspaceViewStack, type WorkspaceViewStack } from "./workspace-view-stack";

const WORKSPACE = randomUUID();
const AMBER = "rgb(212, 147, 13)";

let stack: WorkspaceViewStack;
let tmp: string;
let page: Page;
let root: string;

const lines = (n: number, f: (i: number) => string) => Array.from({ length: n }, (_, i) => f(i + 1)).join("\n") + "\n";
const ORIGINAL = lines(60, (i) => `export const v${i} = ${i};`);
const CHANGED = lines(60, (i) => ([5, 30, 55].includes(i) ? `export const v${i} = ${i * 100};` : `export const v${i} = ${i};`));

const git = (...args: string[]) => gitIn(join(root, "api"), ...args);
const row = (path: string) => page.locator(`[data-path="${path}"]`).first();
const hunkButtons = () => page.locator("[data-slot=hunk-button]");
const header = () => page.locator("[data-slot=diff-editor] span").first();
const colorOf = (path: string) => row(path).evaluate((e) => getComputedStyle(e).color);

async function openDiff(path: string) {
  await row(path).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Open Diff", exact: true }).click();
}

beforeAll(async () => {
  stack = await startWorkspaceViewStack();
  tmp = mkdtempSync(join(tmpdir(), "qb-workspace-diff-repos-"));
  const api = bareRemote(tmp, "api", { "src/main.ts": ORIGINAL, "README.md": "# api\n" });
  const seeded = await stack.admin("/internal/test/workspaces", creationMessage(WORKSPACE, "owner-1", [{ name: "api", bare: api }]));
  const text = await seeded.text();
  expect(seeded.status, text).toBe(200);
  root = (JSON.parse(text) as { path: string }).path;
  writeFileSync(join(root, "api", "src", "main.ts"), CHANGED);
  writeFileSync(join(root, "api", "README.md"), "# api, changed\n");
  page = await stack.browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(`${stack.site.url}/index.html?daemonPort=${stack.port}&workspace=${WORKSPACE}&view=files`);
}, 120_000);

afterAll(async () => {
  await page?.close();
  await stack?.stop();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

describe("the diff tab", () => {
  it("colours the changed file and its folders amber", async () => {
    await row("api").click();
    await row("api/src").click();
    await row("api/src/main.ts").waitFor();
    await expect.poll(() => colorOf("api/src/main.ts")).toBe(AMBER);
    expect(await colorOf("api/src")).toBe(AMBER);
    expect(await colorOf("api")).toBe(AMBER);
  });

  it("opens the working-tree diff side by side with a Stage Hunk button at each hunk", async () => {
    await openDiff("api/src/main.ts");
    await expect.poll(() => header().textContent()).toBe("src/main.ts (Working Tree)");
    await page.locator(".cm-mergeView").waitFor();
    expect(await page.locator(".cm-mergeView .cm-editor").count()).toBe(2);
    await expect.poll(() => hunkButtons().count()).toBe(3);
    expect(await hunkButtons().allTextContents()).toEqual(["Stage Hunk", "Stage Hunk", "Stage Hunk"]);
  });

  it("stages only the second hunk, while the tab keeps the other two", async () => {
    await hunkButtons().nth(1).click();
    await expect.poll(() => git("diff", "--cached", "--unified=0")).toContain("+export const v30 = 3000;");
    const cached = git("diff", "--cached", "--unified=0");
    expect(cached).not.toContain("v5 = 500");
    expect(cached).not.toContain("v55 = 5500");
    await expect.poll(() => hunkButtons().count()).toBe(2);
    expect(await header().textContent()).toBe("src/main.ts (Working Tree)");
  });

  it("Stage Selected Lines from the right side's menu stages the hunk under the selection", async () => {
    const line = page.locator(".cm-mergeView .cm-editor").nth(1).getByText("export const v55 = 5500;", { exact: true });
    await line.click();
    await line.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Stage Selected Lines", exact: true }).click();
    await expect.poll(() => git("diff", "--cached", "--unified=0")).toContain("+export const v55 = 5500;");
    expect(git("diff", "--cached", "--unified=0")).not.toContain("v5 = 500;");
    await expect.poll(() => hunkButtons().count()).toBe(1);
  });

  it("toasts a hunk the daemon refuses and leaves the index alone", async () => {
    const before = git("diff", "--cached");
    await stack.admin("/internal/test/next-answer", { path: "/git/stage-hunks", status: 400, body: "patch does not apply" });
    await hunkButtons().first().click();
    await page.getByText(/^Stage hunk failed: /).waitFor();
    expect(git("diff", "--cached")).toBe(before);
  });

  it("Stage moves the whole file: the tab shows (Staged) with Unstage Hunk buttons", async () => {
    await page.getByRole("button", { name: "Stage", exact: true }).click();
    await expect.poll(() => header().textContent()).toBe("src/main.ts (Staged)");
    await expect.poll(() => hunkButtons().allTextContents()).toEqual(["Unstage Hunk", "Unstage Hunk", "Unstage Hunk"]);
    expect(git("diff", "--name-only", "--", "src/main.ts")).toBe("");
  });

  it("Revert restores a changed file on disk and its colour goes", async () => {
    await openDiff("api/README.md");
    await expect.poll(() => header().textContent()).toBe("README.md (Working Tree)");
    await page.getByRole("button", { name: "Revert", exact: true }).click();
    await expect.poll(() => readFileSync(join(root, "api", "README.md"), "utf8")).toBe("# api\n");
    await expect.poll(() => colorOf("api/README.md")).not.toBe(AMBER);
  });

  it("shows a diff the daemon fails as \"Failed to load diff: …\"", async () => {
    await page.getByRole("button", { name: "Close diff:api/src/main.ts" }).click();
    await stack.admin("/internal/test/next-answer", { path: "/git/diff", status: 409, body: "project is ambiguous" });
    await openDiff("api/src/main.ts");
    await page.getByText(/^Failed to load diff: /).waitFor();
    expect(await hunkButtons().count()).toBe(0);
  });
});
