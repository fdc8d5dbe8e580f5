// The re-authentication dialog, the credentials notice, the tunnels sidebar and the completion
// chime in Debian's Chromium, driven by the daemon stand-in's real frames: tunnel fixtures listed
// and sent live, broadcast "claude.sub.failure", "workspace:credentials:stale" and "session:idle"
// frames, and the chime seen as the audio element's play calls.
import { randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startWorkspaceViewStack, type WorkspaceViewStack } from "./workspace-view-stack";

const WORKSPACE = randomUUID();
const OTHER = randomUUID();
const UID = "uid-7";
const APP_USER = "app-user-7";

let stack: WorkspaceViewStack;
let page: Page;

const admin = async (path: string, body?: object) => {
  const res = await stack.admin(path, body);
  expect(res.status, `${path}: ${await res.clone().text()}`).toBeLessThan(300);
  return res;
};
const broadcast = (frame: object) => admin("/internal/test/broadcast", { workspaceId: WORKSPACE, ...frame });
const opened = () => page.evaluate(() => (window as unknown as { __bridge: { calls: { cmd: string; args: { path: string } }[] } }).__bridge.calls.filter((c) => c.cmd === "shell.open").map((c) => c.args.path));
const plays = () => page.evaluate(() => (window as unknown as { __plays: number }).__plays);

beforeAll(async () => {
  stack = await startWorkspaceViewStack();
  await admin("/internal/test/workspaces", { name: "Reauth", workspaceId: WORKSPACE, projects: [], credentials: { userId: "app-user-7", claudeToken: null, sshKeys: {}, projects: [] } });
  await admin("/internal/test/tunnels", { workspaceId: WORKSPACE, port: 3000, url: "https://web.tunnel.test/", subdomain: "web" });
  await admin("/internal/test/tunnels", { workspaceId: WORKSPACE, port: 4000, url: "javascript:alert(1)", subdomain: "odd" });
  await admin("/internal/test/tunnels", { workspaceId: OTHER, port: 5000, subdomain: "elsewhere" });
  page = await stack.browser.newPage({ viewport: { width: 1000, height: 700 } });
  // Counts the chime's plays; the element plays nothing in a headless browser anyway.
  await page.addInitScript(() => {
    const w = window as unknown as { __plays: number };
    w.__plays = 0;
    HTMLMediaElement.prototype.play = function () {
      w.__plays += 1;
      return Promise.resolve();
    };
  });
  await page.goto(`${stack.site.url}/index.html?daemonPort=${stack.port}&workspace=${WORKSPACE}&setup=ready&view=reauth&active=fg&uid=${UID}&appUser=${APP_USER}`);
}, 120_000);

afterAll(async () => {
  await page?.close();
  await stack?.stop();
});

describe("tunnels", () => {
  it("lists this workspace's tunnels and opens only web addresses", async () => {
    await page.getByText("Tunnels · 2").waitFor();
    expect(await page.getByText("elsewhere").count()).toBe(0);
    await page.getByRole("button", { name: /odd/ }).click();
    await page.getByRole("button", { name: /web/ }).click();
    await expect.poll(opened).toEqual(["https://web.tunnel.test/"]);
    expect(await page.getByRole("button", { name: /web/ }).textContent()).toBe("web:3000 → https://web.tunnel.test/");
  });

  it("follows tunnels created and destroyed on the daemon", async () => {
    await admin("/internal/test/tunnels", { workspaceId: WORKSPACE, port: 5173, url: "http://127.0.0.1:5173/", subdomain: "vite" });
    await page.getByText("Tunnels · 3").waitFor();
    // Re-created: it moves last.
    await admin("/internal/test/tunnels", { workspaceId: WORKSPACE, port: 3000, url: "https://web2.tunnel.test/", subdomain: "web" });
    await expect.poll(() => page.locator("aside li").allTextContents()).toEqual(["odd:4000 → javascript:alert(1)", "vite:5173 → http://127.0.0.1:5173/", "web:3000 → https://web2.tunnel.test/"]);
    await admin("/internal/test/tunnels", { workspaceId: WORKSPACE, port: 5173, destroy: true });
    await admin("/internal/test/tunnels", { workspaceId: WORKSPACE, port: 4000, destroy: true });
    await admin("/internal/test/tunnels", { workspaceId: WORKSPACE, port: 3000, destroy: true });
    await page.getByText("No active tunnels").waitFor();
  });
});

describe("Claude subscription failures", () => {
  it("lets the user whose token expired re-authenticate, and explains a usage limit", async () => {
    await broadcast({ type: "claude.sub.failure", workspaceSessionId: "c1", reason: "expired", available: [], failedUserId: UID });
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Claude session expired").waitFor();
    await dialog.getByText("Your Anthropic session has expired. Re-authenticate to resume your Claude sessions.").waitFor();
    expect(await dialog.getByRole("button").allTextContents()).toEqual(["Dismiss", "Re-authenticate"]);
    await dialog.getByRole("button", { name: "Dismiss" }).click();
    await dialog.waitFor({ state: "detached" });

    await broadcast({ type: "claude.sub.failure", workspaceSessionId: "c2", reason: "expired", available: [], failedUserId: "someone-else" });
    await dialog.getByText("The workspace owner's Claude subscription needs re-authentication. Contact the workspace owner to resolve this.").waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await broadcast({ type: "claude.sub.failure", workspaceSessionId: "c3", reason: "limited", available: [] });
    await dialog.getByText("Usage limit reached").waitFor();
    expect(await dialog.getByRole("button").allTextContents()).toEqual(["OK"]);
    await dialog.getByRole("button", { name: "OK" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  it("restarts the expired sessions once the user signs in again", async () => {
    // Both expired failures above left their sessions to restart, in order.
    await page.evaluate(() => (window as unknown as { __claudeSetup: { setState(s: object): void } }).__claudeSetup.setState({ authStatus: "authenticated" }));
    const restarts = async () =>
      ((await (await admin("/internal/test/requests")).json()) as { messages: Record<string, unknown>[] }).messages
        .filter((m) => (m.type === "session:kill" && String(m.sessionId).startsWith("c")) || (m.type === "session:create" && m.kind === "claude"))
        .map((m) => `${String(m.type)} ${String(m.sessionId ?? m.userId)}`);
    await expect.poll(restarts, { timeout: 10_000 }).toEqual(["session:kill c1", "session:create app-user-7", "session:kill c2", "session:create app-user-7"]);
    await expect.poll(() => page.evaluate(() => (window as unknown as { __claudeSetup: { getState(): { authStatus: string } } }).__claudeSetup.getState().authStatus)).toBe("idle");
  });

  it("ignores a failure meant for another workspace", async () => {
    await admin("/internal/test/broadcast", { type: "claude.sub.failure", workspaceId: OTHER, workspaceSessionId: "x", reason: "unavailable", available: [] });
    // A frame sent after it is handled after it: once the notice shows, the failure was seen.
    await broadcast({ type: "workspace:credentials:stale", userId: "app-user-7", reason: "claude_token_expired" });
    await page.getByText("Your Claude token has expired. Re-authenticate in Settings → Claude.").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
  });
});

describe("the credentials notice", () => {
  it("shows the repository that failed and goes on Dismiss", async () => {
    await broadcast({ type: "workspace:credentials:stale", userId: "app-user-7", reason: "git_auth_failed", repoKey: "github:acme/api" });
    const notice = page.getByText("Git authentication failed for github:acme/api. Reconnect your provider in Settings → Connections.");
    await notice.waitFor();
    await page.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached" });
  });
});

describe("the completion chime", () => {
  it("chimes for a background session and not for the active tab's, whose mark is cleared", async () => {
    expect(await plays()).toBe(0);
    await broadcast({ type: "session:idle", sessionId: "fg" });
    await broadcast({ type: "session:idle", sessionId: "bg" });
    await expect.poll(() => page.getByTestId("completed").textContent()).toBe("bg");
    await expect.poll(plays).toBe(1);
    await broadcast({ type: "session:busy", sessionId: "bg" });
    await broadcast({ type: "session:idle", sessionId: "bg" });
    await expect.poll(plays).toBe(2);
    expect(await page.getByTestId("completed").textContent()).toBe("bg");
  });
});
