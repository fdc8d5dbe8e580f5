// Browser journey of the Git sidebar on the workspace view harness, against the daemon stand-in
// and real git: a seeded two-project workspace cloned from bare remotes; staging with the row's
// plus, a commit seen in `git log`, push into the bare remote, pull of a commit made there, stash
// and pop, undo, the .gitignore and discard actions on disk, and the commit graph's lanes.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DaemonSandbox, daemonBinary, freePort, repoRoot, serve, waitFor } from "../../../standins/daemon/src/harness.ts";
import { bareRemote, creationMessage, gitIn } from "../../../standins/daemon/test/workspace-env.ts";
import { launchBrowser, serveFolder, type StaticServer } from "./harness";

const fixture = join(import.meta.dirname, "fixtures", "workspace-view");
const WORKSPACE = randomUUID();

let outDir: string;
let tmp: string;
let site: StaticServer;
let browser: Browser;
let sandbox: DaemonSandbox;
let daemon: ReturnType<typeof serve>;
let port: number;
let page: Page;
let root: string;
let apiBare: string;

const admin = (path: string, body?: object) =>
  fetch(`http://127.0.0.1:${port}${path}`, {
    method: body ? "POST" : "GET",
    headers: { origin: site.url, authorization: `Bearer ${sandbox.secret()}`, "content-type": "application/json" },
    body: body && JSON.stringify(body),
  });
const git = (project: string, ...args: string[]) => gitIn(join(root, project), ...args).trim();
const row = (path: string) => page.locator(`[data-slot=change-row][data-path="${path}"]`);
const toastText = (text: string) => page.locator("[data-sonner-toast]", { hasText: text }).first();
async function pick(item: string) {
  await page.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}
async function reload() {
  await page.getByRole("button", { name: "Refresh" }).click();
}

beforeAll(async () => {
  if (!existsSync(daemonBinary)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  outDir = mkdtempSync(join(tmpdir(), "qb-workspace-git-"));
  tmp = mkdtempSync(join(tmpdir(), "qb-workspace-git-repos-"));
  await build({ configFile: join(fixture, "vite.config.mjs"), build: { outDir }, logLevel: "warn" });
  site = await serveFolder(outDir);
  sandbox = new DaemonSandbox();
  port = await freePort();
  daemon = serve(sandbox, port, { QUILLBECK_APP_ORIGIN: site.url });
  await waitFor("the daemon", async () => (await fetch(`http://127.0.0.1:${port}/status`, { headers: { origin: site.url } })).ok);
  apiBare = bareRemote(tmp, "api", { "a.txt": "one\n", "b.txt": "two\n" });
  const web = bareRemote(tmp, "web", { "w.txt": "web\n" });
  const seeded = await admin("/internal/test/workspaces", creationMessage(WORKSPACE, "owner-1", [{ name: "api", bare: apiBare }, { name: "web", bare: web }]));
  const seedText = await seeded.text();
  expect(seeded.status, seedText).toBe(200);
  root = (JSON.parse(seedText) as { path: string }).path;
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.url });
  page = await context.newPage();
  await page.goto(`${site.url}/index.html?daemonPort=${port}&workspace=${WORKSPACE}&view=git&projects=api,web`);
  await page.getByText("Source Control").waitFor();
}, 120_000);

afterAll(async () => {
  await page?.close();
  await browser?.close();
  await daemon?.stop();
  await site?.close();
  if (sandbox) rmSync(sandbox.root, { recursive: true, force: true });
  for (const d of [outDir, tmp]) if (d) rmSync(d, { recursive: true, force: true });
});

describe("the Git sidebar", () => {
  it("stages with the row's plus, commits with a body and pushes into the bare remote", async () => {
    writeFileSync(join(root, "api", "a.txt"), "changed\n");
    await reload();
    await row("api/a.txt").hover();
    await row("api/a.txt").getByRole("button", { name: "Stage" }).click();
    await page.getByText("Staged Changes (1)").waitFor();
    await page.getByPlaceholder("Commit message...").fill("Fix A\n\nThe body.");
    await page.getByRole("button", { name: "Commit", exact: true }).click();
    await toastText("Committed: Fix A").waitFor();
    expect(await page.getByPlaceholder("Commit message...").inputValue()).toBe("");
    expect(git("api", "log", "-1", "--format=%B")).toBe("Fix A\n\nThe body.");
    await pick("Push");
    await toastText("Pushed to remote").waitFor();
    expect(gitIn(apiBare, "log", "-1", "--format=%s", "main").trim()).toBe("Fix A");
  });

  it("pulls a commit made on the remote", async () => {
    const other = join(tmp, "other");
    gitIn(tmp, "clone", "-q", apiBare, other);
    writeFileSync(join(other, "remote.txt"), "from elsewhere\n");
    gitIn(other, "add", ".");
    gitIn(other, "commit", "-qm", "From the remote");
    gitIn(other, "push", "-q", "origin", "HEAD:main");
    await pick("Pull");
    await toastText("Pulled from remote").waitFor();
    expect(git("api", "log", "-1", "--format=%s")).toBe("From the remote");
  });

  it("round-trips a change through Stash and Pop Stash, and undo leaves the commit's changes staged", async () => {
    writeFileSync(join(root, "web", "w.txt"), "stashed\n");
    await reload();
    await row("web/w.txt").waitFor();
    await pick("Stash");
    await toastText("Changes stashed").waitFor();
    expect(readFileSync(join(root, "web", "w.txt"), "utf8")).toBe("web\n");
    await pick("Pop Stash");
    await toastText("Stash popped").waitFor();
    expect(readFileSync(join(root, "web", "w.txt"), "utf8")).toBe("stashed\n");
    // undo acts on every project: give the second one a commit to undo as well
    gitIn(join(root, "web"), "-c", "user.name=F", "-c", "user.email=f@example.com", "commit", "-qam", "Second");
    await pick("Undo Last Commit");
    await toastText("Last commit undone. Changes are now staged.").waitFor();
    expect(git("api", "status", "--porcelain")).toBe("A  remote.txt");
    expect(git("web", "status", "--porcelain")).toBe("M  w.txt");
    await row("api/remote.txt").waitFor();
    git("web", "checkout", "HEAD", "--", "w.txt");
  });

  it("adds to .gitignore and discards a change on disk", async () => {
    writeFileSync(join(root, "web", "junk.log"), "x\n");
    writeFileSync(join(root, "web", "w.txt"), "edited\n");
    await reload();
    await row("web/junk.log").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add to .gitignore" }).click();
    await expect.poll(() => readFileSync(join(root, "web", ".gitignore"), "utf8")).toContain("junk.log");
    await row("web/w.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Discard Changes" }).click();
    await expect.poll(() => readFileSync(join(root, "web", "w.txt"), "utf8")).toBe("web\n");
  });

  it("shows a file written through the daemon live, from its git:status:changed, without a refresh", async () => {
    const write = await fetch(`http://127.0.0.1:${port}/files/content`, {
      method: "PUT",
      headers: { origin: site.url, authorization: `Bearer ${sandbox.secret()}`, "content-type": "application/json" },
      body: JSON.stringify({ workspaceId: WORKSPACE, path: "web/live.txt", content: "live\n" }),
    });
    expect(write.ok, await write.text()).toBe(true);
    await row("web/live.txt").waitFor();
    expect(await row("web/live.txt").textContent()).toContain("U");
    rmSync(join(root, "web", "live.txt"));
  });

  it("draws the history in the Commit Graph, reloads for All Branches and copies a full hash", async () => {
    git("web", "checkout", "-qb", "side");
    writeFileSync(join(root, "web", "s.txt"), "side\n");
    git("web", "add", "s.txt");
    gitIn(join(root, "web"), "-c", "user.name=F", "-c", "user.email=f@example.com", "commit", "-qm", "Side work");
    git("web", "checkout", "-q", "main");
    writeFileSync(join(root, "web", "m.txt"), "main\n");
    git("web", "add", "m.txt");
    gitIn(join(root, "web"), "-c", "user.name=F", "-c", "user.email=f@example.com", "commit", "-qm", "Main work");
    gitIn(join(root, "web"), "-c", "user.name=F", "-c", "user.email=f@example.com", "merge", "-q", "--no-ff", "-m", "Merge side", "side");
    // the graph shows the first project of the workspace: make it the one with the merge
    await page.goto(`${site.url}/index.html?daemonPort=${port}&workspace=${WORKSPACE}&view=git&projects=web,api`);
    await page.getByRole("button", { name: "Commit Graph" }).click();
    const rows = page.locator("[data-slot=git-graph-row]");
    await rows.first().waitFor();
    expect(await rows.count()).toBe(4);
    expect(await rows.first().textContent()).toContain("Merge side");
    // the merge opens a second lane: a curve in the first row
    expect(await rows.first().locator("path[d*=' C ']").count()).toBeGreaterThan(0);
    const graphRequests = async () =>
      ((await (await admin("/internal/test/requests")).json()) as { requests: { path: string; query: string }[] }).requests.filter((r) => r.path === "/git/log-graph").map((r) => r.query);
    await page.getByRole("button", { name: "All Branches" }).click();
    await expect.poll(async () => (await graphRequests()).at(-1)).toBe("base=web&limit=100&ref=all");
    const head = git("web", "rev-parse", "HEAD");
    await rows.first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Copy Commit Hash" }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(head);
  });
});
