// The file sidebar and the file tabs in Debian's Chromium against the daemon stand-in, on a seeded
// two-project workspace: browsing without the hidden names, editing and saving to disk, edits
// kept across a tab switch, CRLF and binary files, create, rename and delete from the context
// menu, images (an SVG's script never runs), read and save failures, and folders reopened from
// the stored layout.
import { randomUUID } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bareRemote, creationMessage, gitIn } from "../../../standins/daemon/test/workspace-env.ts";
import { startWorkspaceViewStack, type WorkspaceViewStack } from "./workspace-view-stack";

const WORKSPACE = randomUUID();

let stack: WorkspaceViewStack;
let tmp: string;
let page: Page;
let root: string;
const dialogs: string[] = [];

const admin = (path: string, body?: object) => stack.admin(path, body);
const url = () => `${stack.site.url}/index.html?daemonPort=${stack.port}&workspace=${WORKSPACE}&view=files`;

/** A PNG of the given size, every pixel one colour. */
function png(width: number, height: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 3 + 1) * height, 0x80);
  for (let y = 0; y < height; y++) raw[y * (width * 3 + 1)] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

const row = (path: string) => page.locator(`[data-path="${path}"]`).first();
const tab = (path: string) => page.locator(`[role=tab][data-path="${path}"]`);
const editor = () => page.locator("[data-slot=code-editor] .cm-content");
const disk = (path: string) => readFileSync(join(root, path), "utf8");
async function openFile(path: string) {
  const parts = path.split("/");
  for (let i = 1; i < parts.length; i++) {
    const folder = parts.slice(0, i).join("/");
    if ((await row(folder).getAttribute("aria-expanded")) !== "true") await row(folder).click();
  }
  await row(path).click();
}
async function contextMenu(path: string, item: string) {
  await row(path).click({ button: "right" });
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}

beforeAll(async () => {
  stack = await startWorkspaceViewStack();
  tmp = mkdtempSync(join(tmpdir(), "qb-workspace-files-repos-"));
  const api = bareRemote(tmp, "api", {
    "src/main.ts": "export function main(): number {\n  return 42;\n}\n",
    "src/util.ts": "export const util = 1;\n",
    "CLAUDE.md": "# api notes\n",
    "crlf.txt": "one\r\ntwo\r\nthree\r\n",
    "Dockerfile": "FROM debian\n",
  });
  const web = bareRemote(tmp, "web", { "index.html": "<p>hi</p>\n", "src/app.tsx": "export const App = () => <div />;\n" });
  const seeded = await admin("/internal/test/workspaces", creationMessage(WORKSPACE, "owner-1", [{ name: "api", bare: api }, { name: "web", bare: web }]));
  const seedText = await seeded.text();
  expect(seeded.status, seedText).toBe(200);
  root = (JSON.parse(seedText) as { path: string }).path;
  writeFileSync(join(root, "CLAUDE.md"), "# workspace notes\n");
  mkdirSync(join(root, "web", "assets"), { recursive: true });
  writeFileSync(join(root, "web", "assets", "dot.png"), png(3, 2));
  writeFileSync(join(root, "web", "assets", "evil.svg"), '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20"><script>alert("svg ran")</script><rect width="10" height="20"/></svg>');
  writeFileSync(join(root, "api", "blob.bin"), Buffer.from([0xff, 0xfe, 0x00, 0x80, 0x41]));
  page = await stack.browser.newPage({ viewport: { width: 1100, height: 700 } });
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  await page.goto(url());
}, 120_000);

afterAll(async () => {
  await page?.close();
  await stack?.stop();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

describe("the file sidebar and the editor", () => {
  it("shows the tree without the hidden names, and a project's own CLAUDE.md", async () => {
    await row("api").waitFor();
    const top = await page.locator("[role=tree] [data-path]").evaluateAll((els) => els.map((e) => e.getAttribute("data-path")));
    expect(top).toEqual(["api", "web"]);
    await row("api").click();
    await row("api/CLAUDE.md").waitFor();
    expect(await page.locator('[data-path="api/.quillbeck-workspace"]').count()).toBe(0);
  });

  it("opens a TypeScript file highlighted, marks an edit modified, and Ctrl+S writes it to disk", async () => {
    await page.evaluate(() => {
      (window as unknown as { saved: unknown[] }).saved = [];
      window.addEventListener("beck:file-saved", (e) => (window as unknown as { saved: unknown[] }).saved.push((e as CustomEvent).detail));
    });
    await openFile("api/src/main.ts");
    await editor().getByText("return").waitFor();
    // The grammar arrives in its own chunk and colours the keywords.
    await expect.poll(() => page.locator(".cm-line span").count()).toBeGreaterThan(2);
    await editor().getByText("42").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" // edited");
    await tab("api/src/main.ts").locator("[data-slot=modified]").waitFor();
    await page.keyboard.press("Control+s");
    await expect.poll(() => disk("api/src/main.ts")).toBe("export function main(): number {\n  return 42; // edited\n}\n");
    await tab("api/src/main.ts").locator("[data-slot=modified]").waitFor({ state: "detached" });
    expect(await page.evaluate(() => (window as unknown as { saved: unknown[] }).saved)).toEqual([{ path: "api/src/main.ts" }]);
  });

  it("keeps an unsaved edit across a tab switch", async () => {
    await editor().getByText("return").click();
    await page.keyboard.press("Home");
    await page.keyboard.type("/* kept */");
    await openFile("api/src/util.ts");
    await editor().getByText("util").first().waitFor();
    await tab("api/src/main.ts").getByRole("button").first().click();
    await editor().getByText("/* kept */").waitFor();
    await tab("api/src/main.ts").locator("[data-slot=modified]").waitFor();
    expect(disk("api/src/main.ts")).not.toContain("kept");
  });

  it("saves a CRLF file with CRLF kept, and leaves a binary file read-only and unchanged", async () => {
    await openFile("api/crlf.txt");
    await editor().getByText("two").click();
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await page.keyboard.press("Control+s");
    await expect.poll(() => disk("api/crlf.txt")).toBe("one\r\ntwo!\r\nthree\r\n");
    const diff = gitIn(join(root, "api"), "diff", "--numstat", "--", "crlf.txt");
    expect(diff.trim()).toBe("1\t1\tcrlf.txt");

    await openFile("api/blob.bin");
    await page.locator("[data-slot=code-editor][data-read-only]").waitFor();
    await editor().click();
    await page.keyboard.type("x");
    await page.keyboard.press("Control+s");
    expect([...readFileSync(join(root, "api/blob.bin"))]).toEqual([0xff, 0xfe, 0x00, 0x80, 0x41]);
  });

  it("creates a file from the context menu, never over an existing one, then renames and deletes", async () => {
    await contextMenu("api/src", "New File...");
    await page.getByRole("textbox", { name: "Name" }).fill("new file #1.ts");
    await page.keyboard.press("Enter");
    await expect.poll(() => existsSync(join(root, "api/src/new file #1.ts"))).toBe(true);
    await row("api/src/new file #1.ts").and(page.locator("[data-selected]")).waitFor();
    await page.locator("[data-slot=code-editor]").waitFor();
    expect(await page.getByText("Loading...").count()).toBe(0);

    await contextMenu("api/src/main.ts", "New File...");
    await page.getByRole("textbox", { name: "Name" }).fill("util.ts");
    await page.keyboard.press("Enter");
    await page.getByRole("textbox", { name: "Name" }).waitFor({ state: "detached" });
    // The taken name is looked up and nothing is written.
    await expect.poll(async () => ((await (await admin("/internal/test/requests")).json()) as { requests: { method: string; path: string }[] }).requests.filter((r) => r.method === "PUT").length).toBe(3);
    expect(disk("api/src/util.ts")).toBe("export const util = 1;\n");

    await contextMenu("api/src/new file #1.ts", "Rename...");
    const input = page.getByRole("textbox", { name: "Name" });
    expect(await input.evaluate((el: HTMLInputElement) => [el.selectionStart, el.selectionEnd])).toEqual([0, "new file #1".length]);
    await input.fill("renamed é.ts");
    await page.keyboard.press("Enter");
    await expect.poll(() => existsSync(join(root, "api/src/renamed é.ts"))).toBe(true);
    expect(existsSync(join(root, "api/src/new file #1.ts"))).toBe(false);

    await contextMenu("api/src/renamed é.ts", "Delete");
    await page.getByText("? This cannot be undone.").waitFor();
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await expect.poll(() => existsSync(join(root, "api/src/renamed é.ts"))).toBe(false);
    await row("api/src/renamed é.ts").waitFor({ state: "detached" });
  });

  it("shows a PNG with its size, and an SVG whose script never runs", async () => {
    await openFile("web/assets/dot.png");
    await page.getByText("3 × 2").waitFor();
    await openFile("web/assets/evil.svg");
    await page.getByText("10 × 20").waitFor();
    expect(dialogs).toEqual([]);
  });

  it("shows a read failure, and a save failure keeps the tab modified", async () => {
    await row("web").click();
    await row("web").click();
    await openFile("web/index.html");
    await editor().getByText("hi").waitFor();
    await page.getByRole("button", { name: "Close web/index.html" }).click();
    unlinkSync(join(root, "web/index.html"));
    await row("web/index.html").click();

    await page.getByText(/^Failed to load file: /).waitFor();

    await openFile("web/src/app.tsx");
    await editor().getByText("App").click();
    await page.keyboard.type("x");
    rmSync(join(root, "web/src/app.tsx"));
    mkdirSync(join(root, "web/src/app.tsx"));
    await page.keyboard.press("Control+s");
    await page.getByText(/^Save failed: /).waitFor();
    await tab("web/src/app.tsx").locator("[data-slot=modified]").waitFor();
  });

  it("reopens the folders stored in the layout", async () => {
    const fresh = await stack.browser.newPage();
    await fresh.goto(url());
    await fresh.evaluate((key) => localStorage.setItem(key, JSON.stringify({ expandedDirs: ["web", "web/assets", "api/src"] })), `quillbeck:workspace-layout:${WORKSPACE}`);
    await fresh.reload();
    await fresh.locator('[data-path="web/assets/dot.png"]').waitFor();
    expect(await fresh.locator('[data-path="api/src/main.ts"]').count()).toBe(0);
    await fresh.close();
  });
});
