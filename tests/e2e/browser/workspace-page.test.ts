// The workspace page in Chromium against the cloud stand-in and the daemon stand-in: a missing
// workspace, a live terminal on the daemon's real shell, the layout remembered across a reload with
// the scroll-back replayed, and Control keys inside the terminal left to the shell.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sessionSized } from "../lib/session-size.ts";
import { startWorkspacePageStack, type WorkspacePageStack } from "./workspace-page-stack.ts";

describe("the workspace page", () => {
  let stack: WorkspacePageStack | undefined;
  let page: Page;
  let workspaceId: string;

  const rows = () => page.locator("[data-session-terminal] .xterm-rows").innerText();
  const activeTab = () => page.locator("[role=tablist] [aria-selected=true]").innerText();
  const typeInTerminal = async (text: string) => {
    await page.locator("[data-session-terminal] .xterm").click();
    await page.keyboard.type(text);
  };

  beforeAll(async () => {
    stack = await startWorkspacePageStack("workspace-page");
    page = stack.page;
    workspaceId = (await stack.addWorkspace("terminal-target")).id;
  }, 180_000);

  afterAll(async () => {
    await stack?.stop();
  });

  it("says a missing workspace is not found, and goes back to the dashboard", async () => {
    await page.evaluate(() => (location.hash = "#/workspaces/00000000-0000-4000-8000-000000000000"));
    await page.getByText("Workspace not found.").waitFor();
    await page.getByRole("button", { name: "Back to dashboard" }).click();
    await page.waitForSelector("[data-screen=dashboard]");
  });

  it("opens a terminal on the daemon's shell and shows its output", async () => {
    await stack!.openWorkspace(workspaceId);
    expect(await page.getByText("Workspace not found.").count()).toBe(0);
    await page.getByText("No files selected or terminals open").waitFor();
    await page.getByRole("button", { name: "New terminal" }).click();
    await page.locator("[data-session-terminal] .xterm").waitFor();
    expect(await activeTab()).toContain("Terminal");
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/[#$]\s+$/);
    await sessionSized(stack!.daemonMessages, (await page.locator("[data-session-terminal]").getAttribute("data-session-terminal"))!);
    await typeInTerminal("echo quill-$((6*7))\n");
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/^quill-42$/m);
  });

  it("leaves Control+W inside the terminal to the shell: the word goes, the tab stays", async () => {
    await typeInTerminal("echo one two");
    await page.keyboard.press("Control+w");
    await page.keyboard.type("three\n");
    await expect.poll(rows, { timeout: 10_000 }).toMatch(/^one three$/m);
    expect(await page.locator("[role=tablist] [role=tab]").count()).toBe(1);
  });

  it("restores the tab after a reload and replays the scroll-back", async () => {
    await page.reload();
    await stack!.signIn();
    await page.evaluate((id) => (location.hash = `#/workspaces/${id}`), workspaceId);
    await page.locator("[data-session-terminal] .xterm").waitFor({ timeout: 20_000 });
    expect(await activeTab()).toContain("Terminal");
    await expect.poll(rows, { timeout: 15_000 }).toMatch(/quill-42/);
  });

  it("closes the idle terminal's tab with Control+W outside the terminal, the session still listed", async () => {
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("Control+w");
    await page.getByText("No files selected or terminals open").waitFor();
    expect((await stack!.daemonMessages()).filter((m) => m.type === "session:kill")).toEqual([]);
  });
});
