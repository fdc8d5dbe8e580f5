// The workspace page in Chromium as the daemon stand-in drives it: a set-up followed to its end
// with the Claude session the address asked for, the layout remembered across a reload, the
// daemon pausing and coming back, the completion chime, Claude re-authentication, tunnels, the
// credentials notice and the settings menu's addresses.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { daemonWorkspace } from "../lib/seed-user.ts";
import { sessionSized } from "../lib/session-size.ts";
import { startWorkspacePageStack, type WorkspacePageStack } from "./workspace-page-stack.ts";

const MAIN_TS = "export const answer = 42;\n";

describe("the workspace page, live", () => {
  let stack: WorkspacePageStack | undefined;
  let page: Page;
  let ready: string;

  const admin = async (path: string, body?: object) => {
    const res = await stack!.daemonAdmin(path, body);
    expect(res.status, `${path}: ${await res.clone().text()}`).toBeLessThan(300);
    return res;
  };
  const broadcast = (frame: object) => admin("/internal/test/broadcast", frame);
  const plays = () => page.evaluate(() => (window as unknown as { __plays: number }).__plays);
  const row = (path: string) => page.locator(`aside [data-path="${path}"]`).first();
  const tab = (id: string) => page.locator(`[role=tab][data-tab-id="${id}"]`);
  const tabIds = () => page.locator("[role=tab]").evaluateAll((tabs) => tabs.map((t) => t.getAttribute("data-tab-id")));
  const activeTabId = () => page.locator("[role=tab][aria-selected=true]").getAttribute("data-tab-id");
  const rows = () => page.locator("[data-session-terminal] .xterm-rows").innerText();
  const search = () => page.evaluate(() => Object.fromEntries(new URLSearchParams(location.hash.split("?")[1] ?? "")));
  /** The id of the session whose tab is active, once its terminal shows. */
  const activeSession = async () => {
    await page.locator("[data-session-terminal] .xterm").waitFor();
    return (await page.locator("[data-session-terminal]").getAttribute("data-session-terminal"))!;
  };

  beforeAll(async () => {
    stack = await startWorkspacePageStack("workspace-page-live", {
      commands: `claude_auth_login: () => "sk-ant-oat01-journey",`,
      // Counts the chime's plays; nothing is heard from a headless browser anyway.
      initScripts: [
        `window.__plays = 0;
         HTMLMediaElement.prototype.play = function () { window.__plays += 1; return Promise.resolve(); };`,
      ],
    });
    page = stack.page;
    // Claude sessions go idle only when a journey says so.
    await admin("/internal/test/sessions", { claudeQuietMs: 60_000 });
    const seeded = await stack.addWorkspace("live-target");
    ready = seeded.id;
    mkdirSync(join(seeded.path, "src", "app"), { recursive: true });
    mkdirSync(join(seeded.path, "docs"), { recursive: true });
    writeFileSync(join(seeded.path, "src", "app", "main.ts"), MAIN_TS);
    writeFileSync(join(seeded.path, "src", "util.ts"), "export const util = 1;\n");
    writeFileSync(join(seeded.path, "docs", "guide.md"), "# Guide\n");
    writeFileSync(join(seeded.path, "README.md"), "# Live target\n");
  }, 180_000);

  afterAll(async () => {
    await stack?.stop();
  });

  it("follows a set-up to its end, then starts the Claude session the address asked for", async () => {
    const { id } = await stack!.addWorkspace("setting-up", false);
    const stepStates = () => page.locator("[data-testid=workspace-setup] li[data-state]").evaluateAll((items) => items.map((li) => li.getAttribute("data-state")));
    await admin("/internal/test/setup", { pauseBefore: "booting_vm" });
    await admin("/internal/test/workspaces?wait=false", daemonWorkspace(id, "setting-up", stack!.user));
    await stack!.openWorkspace(id, "?action=create-claude");
    await page.getByTestId("workspace-setup").waitFor();
    await expect.poll(stepStates, { timeout: 15_000 }).toEqual(["done", "active", "pending", "pending"]);
    expect(await page.getByText("Setting up").count()).toBeGreaterThan(0);
    const creates = async () => (await stack!.daemonMessages()).filter((m) => m.type === "session:create" && m.workspaceId === id);
    expect(await creates()).toEqual([]);

    await admin("/internal/test/setup", { release: true });
    await expect.poll(stepStates, { timeout: 15_000 }).toEqual(["done", "done", "done", "done"]);
    await page.getByTestId("workspace-setup").waitFor({ state: "detached", timeout: 10_000 });
    await expect.poll(activeTabId, { timeout: 15_000 }).toMatch(/.+/);
    expect(await page.locator("[role=tab][aria-selected=true]").innerText()).toContain("Claude");
    expect(await creates()).toEqual([expect.objectContaining({ kind: "claude" })]);
    expect(await page.evaluate(() => location.hash)).toBe(`#/workspaces/${id}`);
  });

  it("restores the open tabs, the active tab, the selected file and the open folders after a reload", async () => {
    await stack!.openWorkspace(ready);
    await row("src").click();
    await row("src/app").click();
    await row("docs").click();
    await row("docs/guide.md").waitFor();
    await row("docs").click();
    await row("src/app/main.ts").click();
    await row("README.md").click();
    await tab("file:src/app/main.ts").click();
    await page.locator("[data-slot=code-editor] .cm-content").getByText("export const answer").waitFor();

    await page.reload();
    await stack!.signIn();
    await stack!.openWorkspace(ready);
    await expect.poll(tabIds, { timeout: 15_000 }).toEqual(["file:src/app/main.ts", "file:README.md"]);
    expect(await activeTabId()).toBe("file:src/app/main.ts");
    await page.locator("[data-slot=code-editor] .cm-content").getByText("export const answer").waitFor();
    await expect.poll(() => row("README.md").getAttribute("data-selected")).toBe("true");
    await expect.poll(() => row("src/app").getAttribute("aria-expanded")).toBe("true");
    expect(await row("src").getAttribute("aria-expanded")).toBe("true");
    expect(await row("docs").getAttribute("aria-expanded")).toBe("false");
    await row("src/app/main.ts").waitFor();
  });

  it("shows a paused daemon as reconnecting, read-only, and rebuilds the terminal when it is back", async () => {
    await page.getByRole("button", { name: "New terminal" }).click();
    const terminal = await activeSession();
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/[#$]\s+$/);
    await sessionSized(stack!.daemonMessages, terminal);
    await page.locator("[data-session-terminal] .xterm").click();
    await page.keyboard.type("echo before-$((2+3))\n");
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/^before-5$/m);

    // The daemon drops every socket and stops answering: its sessions live on, unheard.
    await admin("/internal/test/close-sockets", { code: 4000, scope: "all" });
    process.kill(stack!.daemon.child.pid!, "SIGSTOP");
    try {
      await page.getByText("Reconnecting…", { exact: true }).waitFor({ timeout: 10_000 });
      await page.getByTestId("reconnecting-layer").waitFor();
      // White at half opacity, letting clicks through.
      const [colour, pointer] = await page.getByTestId("reconnecting-layer").evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).pointerEvents]);
      expect([colour!.replace(/^oklab\((0\.99\d*|1) [-\d.e]+ [-\d.e]+ \/ /, "white / "), pointer]).toEqual(["white / 0.5)", "none"]);
      await page.getByText("Daemon disconnected — reconnecting…").waitFor();

      await tab("file:src/app/main.ts").click();
      await page.locator("[data-slot=code-editor][data-read-only]").waitFor();
      await page.locator("[data-slot=code-editor] .cm-content").click();
      await page.keyboard.type("typed while away");
      expect(await page.locator("[data-slot=code-editor] .cm-line").allTextContents()).toEqual(MAIN_TS.split("\n"));

      // A terminal mounted while the daemon is away…
      await tab(terminal).click();
      await page.getByText("Daemon disconnected — reconnecting…").waitFor();
      await page.locator("[data-session-terminal] .xterm").evaluate((el) => (el.dataset.mountedAway = "yes"));
    } finally {
      process.kill(stack!.daemon.child.pid!, "SIGCONT");
    }
    // …is built again once it is back, with the scroll-back replayed and the shell answering.
    await page.getByText("Reconnecting…", { exact: true }).waitFor({ state: "detached", timeout: 15_000 });
    await page.locator("[data-session-terminal] .xterm:not([data-mounted-away])").waitFor({ timeout: 15_000 });
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/^before-5$/m);
    expect(await page.getByText("Daemon disconnected — reconnecting…").count()).toBe(0);
    await page.locator("[data-session-terminal] .xterm").click();
    await page.keyboard.type("echo after-$((3+4))\n");
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/^after-7$/m);
    await tab("file:src/app/main.ts").click();
    await page.locator("[data-slot=code-editor]:not([data-read-only])").waitFor();
    await tab(terminal).click();
  });

  let claude: string;
  let terminalId: string;

  it("chimes once for a background session going idle and marks it; the active tab's going idle plays nothing", async () => {
    terminalId = await activeSession();
    await page.getByRole("button", { name: "New Claude session" }).click();
    await expect.poll(activeSession).not.toBe(terminalId);
    claude = await activeSession();
    await tab(terminalId).click();
    await expect.poll(activeSession).toBe(terminalId);

    const before = await plays();
    await broadcast({ type: "session:idle", sessionId: claude, workspaceId: ready });
    await tab(claude).locator("[data-slot=tab-completed]").waitFor();
    await page.locator(`aside li[data-session-id="${claude}"] [data-slot=session-bell]`).waitFor();
    await expect.poll(plays).toBe(before + 1);

    await broadcast({ type: "session:idle", sessionId: terminalId, workspaceId: ready });
    // Frames are handled in order: once the Claude session is busy again, the idle one was seen.
    await broadcast({ type: "session:busy", sessionId: claude, workspaceId: ready });
    await tab(claude).locator("[data-slot=tab-completed]").waitFor({ state: "detached" });
    expect(await tab(terminalId).locator("[data-slot=tab-completed]").count()).toBe(0);
    expect(await plays()).toBe(before + 1);
  });

  it("re-authenticates an expired Claude token, then restarts the session", async () => {
    const seen = (await stack!.daemonMessages()).length;
    await broadcast({ type: "claude.sub.failure", workspaceId: ready, workspaceSessionId: claude, reason: "expired", available: [], failedUserId: stack!.user.uid });
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Claude session expired").waitFor();
    await dialog.getByRole("button", { name: "Re-authenticate" }).click();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __bridge: { calls: { cmd: string }[] } }).__bridge.calls.filter((c) => c.cmd === "claude_auth_login").length))
      .toBe(1);
    const restarts = async () =>
      (await stack!.daemonMessages())
        .slice(seen)
        .filter((m) => m.type === "session:kill" || m.type === "session:create")
        .map((m) => (m.type === "session:kill" ? `kill ${String(m.sessionId)}` : `create ${String(m.kind)} ${String(m.workspaceId)}`));
    await expect.poll(restarts, { timeout: 10_000 }).toEqual([`kill ${claude}`, `create claude ${ready}`]);
    await dialog.waitFor({ state: "detached" });
  });

  it("shows a tunnel the daemon opens, with the badge on its button, and a credentials notice until dismissed", async () => {
    await admin("/internal/test/tunnels", { workspaceId: ready, port: 3000, url: "https://web.tunnel.test/", subdomain: "web" });
    const tunnels = page.getByRole("button", { name: "Tunnels" });
    await expect.poll(() => tunnels.locator("[data-slot=view-badge]").textContent()).toBe("1");
    await tunnels.click();
    await page.getByText("web:3000 → https://web.tunnel.test/").waitFor();

    await broadcast({ type: "workspace:credentials:stale", workspaceId: ready, userId: "someone", reason: "git_auth_failed", repoKey: "github:quillbeck-demo/web-app" });
    const notice = page.getByText("Git authentication failed for github:quillbeck-demo/web-app. Reconnect your provider in Settings → Connections.");
    await notice.waitFor();
    const [noticeBox, sidebarBox] = [await notice.boundingBox(), await page.locator("aside").boundingBox()];
    expect(noticeBox!.y + noticeBox!.height).toBeLessThanOrEqual(sidebarBox!.y);
    await page.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Files" }).click();
  });

  it("sets the settings menu's search parameters, keeping the others, or focuses the name", async () => {
    await page.evaluate((id) => (location.hash = `#/workspaces/${id}?keep=yes`), ready);
    await expect.poll(search).toEqual({ keep: "yes" });
    const pick = async (item: string) => {
      await page.locator("button:has(svg.lucide-settings)").click();
      await page.getByRole("menuitem", { name: item }).click();
    };
    const closeDialog = async () => {
      await page.keyboard.press("Escape");
      await expect.poll(search).toEqual({ keep: "yes" });
    };

    await pick("Duplicate workspace");
    await expect.poll(search).toEqual({ keep: "yes", dialog: "create-workspace", duplicate: ready });
    await closeDialog();
    await pick("Settings");
    await expect.poll(search).toEqual({ keep: "yes", "workspace-settings": ready });
    await closeDialog();
    await pick("Delete workspace");
    await expect.poll(search).toEqual({ keep: "yes", "workspace-settings": ready });
    await closeDialog();

    await page.evaluate(() => {
      const w = window as unknown as { __focusName: number };
      w.__focusName = 0;
      window.addEventListener("beck:focus-workspace-name", () => (w.__focusName += 1));
    });
    await pick("Rename workspace");
    expect(await page.evaluate(() => (window as unknown as { __focusName: number }).__focusName)).toBe(1);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("live-target");
    expect(await search()).toEqual({ keep: "yes" });
  });
});
