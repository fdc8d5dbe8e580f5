// The terminal tab and the Sessions section in Debian's Chromium against the daemon stand-in's
// real shell: a terminal started from the section, typing and output as bytes, the session's size
// following the tab's, the theme, the scroll-back replayed on remount (also while output keeps
// coming), a session the daemon no longer knows, a page without a socket, and links in the output.
import { randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sessionSized } from "../lib/session-size.ts";
import { startWorkspaceViewStack, type WorkspaceViewStack } from "./workspace-view-stack";

const WORKSPACE = randomUUID();
const APP_USER = "app-user-7";

let stack: WorkspaceViewStack;
let page: Page;
let sessionId: string;

const admin = (path: string, body?: object) => stack.admin(path, body);
const record = async () => (await (await admin("/internal/test/requests")).json()) as { messages: Record<string, unknown>[]; upgrades: Record<string, number> };
const open = (query: string) => `${stack.site.url}/index.html?daemonPort=${stack.port}&workspace=${WORKSPACE}&view=sessions&appUser=${APP_USER}${query}`;

/** The terminal's rows as text, trailing blanks dropped. */
const rows = (p: Page) => p.locator(".xterm-rows > div").evaluateAll((divs) => divs.map((d) => (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd()));
const screen = async (p: Page) => (await rows(p)).join("\n");
const run = async (command: string) => {
  await page.locator("[data-slot=session-terminal]").click();
  await page.keyboard.type(command);
  await page.keyboard.press("Enter");
};
/** The `stty size` answer printed after a fresh marker. */
async function sttySize(): Promise<[number, number]> {
  const marker = `size-${randomUUID().slice(0, 6)}`;
  await run(`echo ${marker} $(stty size)`);
  const pattern = new RegExp(`^${marker} (\\d+) (\\d+)$`, "m");
  await expect.poll(() => screen(page), { timeout: 10_000 }).toMatch(pattern);
  const [, r, c] = (await screen(page)).match(pattern)!;
  return [Number(r), Number(c)];
}
const setBox = (height: string) => page.evaluate((h) => void (document.getElementById("terminal-box")!.style.height = h), height);

beforeAll(async () => {
  stack = await startWorkspaceViewStack();
  const seeded = await admin("/internal/test/workspaces", {
    name: "Terminal",
    workspaceId: WORKSPACE,
    projects: [],
    credentials: { userId: APP_USER, claudeToken: null, sshKeys: {}, projects: [] },
  });
  expect(seeded.status, await seeded.text()).toBe(200);
  page = await stack.browser.newPage({ viewport: { width: 1100, height: 700 } });
  await page.goto(open(""));
}, 120_000);

afterAll(async () => {
  await page?.close();
  await stack?.stop();
});

describe("a terminal session", () => {
  it("starts from the section once the daemon answers, and runs commands on the real shell", async () => {
    await page.getByText("No sessions").waitFor();
    await page.getByRole("button", { name: "New terminal" }).click();
    await expect.poll(async () => (await record()).messages).toContainEqual({ type: "session:create", workspaceId: WORKSPACE, kind: "terminal", userId: APP_USER });
    const row = page.locator("li[data-session-id]");
    await row.waitFor();
    sessionId = (await row.getAttribute("data-session-id"))!;
    await page.locator(".xterm-rows").waitFor();
    await sessionSized(async () => (await record()).messages, sessionId);
    await run("echo quill-$((6*7))");
    await expect.poll(() => screen(page), { timeout: 10_000 }).toMatch(/^quill-42$/m);
    // Typed text goes out as its UTF-8 bytes.
    await run("printf é | od -An -tx1");
    await expect.poll(() => screen(page), { timeout: 10_000 }).toMatch(/^\s*c3 a9$/m);
  });

  it("skips output that is not base64 and goes on", async () => {
    const frame = (data: string) => ({ type: "session:output", sessionId, workspaceId: WORKSPACE, data });
    expect((await admin("/internal/test/broadcast", frame("not base64!"))).status).toBe(204);
    expect((await admin("/internal/test/broadcast", frame(Buffer.from("\r\npushed-after-bad\r\n").toString("base64")))).status).toBe(204);
    await expect.poll(() => screen(page), { timeout: 10_000 }).toMatch(/^pushed-after-bad$/m);
    await run("echo still-$((2+2))");
    await expect.poll(() => screen(page), { timeout: 10_000 }).toMatch(/^still-4$/m);
  });

  it("gives the session one row fewer than it shows, following the container", async () => {
    const shown = (await rows(page)).length;
    const [r, c] = await sttySize();
    expect(r).toBe(shown - 1);
    expect(c).toBeGreaterThan(40);
    await setBox("240px");
    await expect.poll(async () => (await rows(page)).length).toBeLessThan(shown);
    const smaller = (await rows(page)).length;
    expect((await sttySize())[0]).toBe(smaller - 1);
    await setBox("22px");
    await expect.poll(async () => (await rows(page)).length).toBe(1);
    await setBox("100%");
    await expect.poll(async () => (await rows(page)).length).toBe(shown);
    // The one-row size was sent as 1 (never 0): the record holds it.
    expect((await record()).messages).toContainEqual(expect.objectContaining({ type: "session:resize", sessionId, rows: 1 }));
  });

  it("recolours its text with the root's dark class", async () => {
    const background = () => page.locator(".xterm-rows").evaluate((e) => getComputedStyle(e).color);
    const light = await background();
    await page.evaluate(() => document.documentElement.classList.add("dark"));
    await expect.poll(background).not.toBe(light);
    await page.evaluate(() => document.documentElement.classList.remove("dark"));
    await expect.poll(background).toBe(light);
  });

  it("replays the scroll-back on remount, and output during a slow replay shows exactly once, in order", async () => {
    await page.getByRole("button", { name: "Remount" }).click();
    await expect.poll(() => screen(page), { timeout: 10_000 }).toMatch(/^quill-42$/m);

    // A tall tab holds all 400 lines on screen.
    await setBox("7400px");
    await expect.poll(async () => (await rows(page)).length).toBeGreaterThan(410);
    await run("clear");
    expect((await admin("/internal/test/sessions", { bufferDelayMs: 300 })).status).toBe(204);
    await run("for i in $(seq 1 400); do echo line-$i; sleep 0.004; done; echo loop-$((1+1))-done");
    await expect.poll(() => screen(page), { timeout: 10_000 }).toMatch(/^line-20$/m);
    await page.getByRole("button", { name: "Remount" }).click();
    await expect.poll(() => screen(page), { timeout: 20_000 }).toMatch(/^loop-2-done$/m);
    const lines = (await rows(page)).filter((l) => /^line-\d+$/.test(l));
    expect(lines).toEqual(Array.from({ length: 400 }, (_, i) => `line-${i + 1}`));
    await setBox("100%");
  });

  it("opens web links of the output through the shell plug-in, and nothing else", async () => {
    await run("clear");
    await run(String.raw`printf '\e]8;;https://example.test/\e\\link\e]8;;\e\\\n'`);
    await run(String.raw`printf '\e]8;;file:///etc/passwd\e\\flink\e]8;;\e\\\n'`);
    const calls = () => page.evaluate(() => (window as unknown as { __bridge: { calls: { cmd: string; args: unknown }[] } }).__bridge.calls.filter((c) => c.cmd === "shell.open"));
    const clickRow = async (text: string) => {
      await expect.poll(async () => (await rows(page)).indexOf(text), { timeout: 10_000 }).toBeGreaterThanOrEqual(0);
      const index = (await rows(page)).indexOf(text);
      const box = (await page.locator(".xterm-rows > div").nth(index).boundingBox())!;
      await page.mouse.move(box.x + 20, box.y + box.height / 2);
      await page.mouse.move(box.x + 22, box.y + box.height / 2);
      await page.mouse.click(box.x + 22, box.y + box.height / 2);
    };
    await clickRow("link");
    await expect.poll(calls).toEqual([{ cmd: "shell.open", args: { path: "https://example.test/" } }]);
    await clickRow("flink");
    await page.waitForTimeout(300); // nothing to await: the click must not open anything
    expect(await calls()).toHaveLength(1);
    expect(page.url()).toContain("/index.html");
  });
});

describe("terminals that cannot run", () => {
  it("a session the daemon no longer knows shows the yellow line and is killed", async () => {
    const other = await stack.browser.newPage({ viewport: { width: 900, height: 500 } });
    await other.goto(open("&session=gone-session"));
    await expect.poll(() => screen(other), { timeout: 10_000 }).toContain("Session ended — start a new one with the + button above.");
    await expect.poll(async () => (await record()).messages).toContainEqual({ type: "session:kill", sessionId: "gone-session" });
    await other.close();
  });

  it("without a socket the terminal says so and sends nothing", async () => {
    const before = await record();
    const other = await stack.browser.newPage({ viewport: { width: 900, height: 500 } });
    await other.goto(open(`&pool=off&session=${sessionId}`));
    await expect.poll(() => screen(other), { timeout: 10_000 }).toContain("[daemon not connected]");
    // The scroll-back still shows.
    await expect.poll(() => screen(other)).toMatch(/^link$/m);
    const after = await record();
    expect(after.upgrades).toEqual(before.upgrades);
    expect(after.messages.length).toBe(before.messages.length);
    await other.close();
  });
});
