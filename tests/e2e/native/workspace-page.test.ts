// The workspace page in the real window: a signed-in, onboarded user opens a workspace seeded on
// the installed daemon stand-in, gets a live terminal on its login shell and types into it with
// real X key events (xdotool), so the window's own accelerators are in the path: Control keys
// pressed in the terminal reach the shell (Ctrl+W, Ctrl+Q), the same keys elsewhere act as the
// page says. After a restart of the app the layout is back and the scroll-back replays.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import type { UpdateServer } from "@quillbeck/standin-update-server";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { JOURNEY_PASSWORD, createWorkspace, daemonWorkspace, seedOnboardedUser, type SeededUser } from "../lib/seed-user.ts";
import { daemonHostEnv, startReleaseServer, uninstallDaemon, type DaemonHostEnv } from "./daemon-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

const APP_ORIGIN = "quillbeck-app://localhost";

describe("the workspace page in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let releases: UpdateServer;
  let setup: DaemonHostEnv;
  let host: Host;
  let user: SeededUser;
  let workspaceId: string;
  const noBuild = tempDir("workspace-page-cloud");

  const run = <T = unknown>(script: string, ...args: unknown[]) => host.session.execute<T>(script, ...args);
  const hookAsync = async <T>(expr: string): Promise<T> => {
    const r = await host.session.evaluate<T>(`(async () => { const h = window.__QB_TEST_HOOKS__; return ${expr}; })()`);
    if (r.err !== undefined) throw new Error(r.err);
    return r.ok as T;
  };
  const daemonControl = async (path: string, body: unknown) => {
    const secret = readFileSync(join(host.stateDir, "local-secret"), "utf8").trim();
    const res = await fetch(`http://127.0.0.1:${setup.daemonPort}${path}`, {
      method: "POST",
      headers: { origin: APP_ORIGIN, authorization: `Bearer ${secret}`, "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    expect(res.status, `${path}: ${await res.clone().text()}`).toBeLessThan(300);
  };
  const xdo = (...args: string[]) => execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: desktop.display } });
  const rows = () => run<string>(`return document.querySelector("[data-session-terminal] .xterm-rows")?.innerText ?? ""`);
  const tabCount = () => run<number>(`return document.querySelectorAll("[role=tablist] [role=tab]").length`);
  const focusTerminal = () => run(`document.querySelector("[data-session-terminal] textarea")?.focus()`);
  const booted = () => waitFor("the web UI to boot", async () => (await run("return document.documentElement.dataset.booted")) === "true");

  async function openApp() {
    host = await launchHost(desktop, { home: setup.home, env: setup.env });
    await booted();
    await run(
      "localStorage.setItem('quillbeck:test-endpoints', arguments[0]); window.__old = true; location.reload()",
      JSON.stringify({ cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort }),
    );
    await waitFor("the page to load again", async () => (await run("return !window.__old && document.documentElement.dataset.booted === 'true'")) === true);
  }

  async function signIn() {
    await run("location.hash = '#/login'");
    await waitFor("the login form", async () => (await run(`return document.getElementById("email") instanceof HTMLInputElement`)) === true);
    await run(
      `const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       for (const [id, value] of Object.entries(arguments[0])) {
         const el = document.getElementById(id);
         set.call(el, value);
         el.dispatchEvent(new Event("input", { bubbles: true }));
       }
       [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign In").click();`,
      { email: user.email, password: JOURNEY_PASSWORD },
    );
    await waitFor("the dashboard", async () => (await run(`return document.querySelector("[data-screen=dashboard]") !== null`)) === true);
  }

  beforeAll(async () => {
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: noBuild.path, log: () => {} });
    releases = await startReleaseServer();
    setup = await daemonHostEnv(releases.url, { SHELL: "/bin/bash" });
    desktop = await startDesktop();

    user = await seedOnboardedUser(emulator.hostPort, cloud.url, "native");
    workspaceId = await createWorkspace(cloud.url, user, "native-terminal");

    await openApp();
    expect(await hookAsync<any>("h.daemonAction('install')")).toMatchObject({ ok: true });
    await daemonControl("/internal/test/workspaces", daemonWorkspace(workspaceId, "native-terminal", user));
    await daemonControl("/internal/provision", { deviceId: user.deviceId, apiToken: "journey-device-token", apiBaseUrl: cloud.url });
    await signIn();
    await run("window.__QB_TEST_HOOKS__.setLocalDeviceId(arguments[0])", user.deviceId);
  }, 180_000);

  afterAll(async () => {
    if (host) uninstallDaemon(host);
    await host?.stop();
    await desktop?.stop();
    await releases?.close();
    await cloud?.close();
    await emulator?.stop();
    setup?.remove();
    noBuild.remove();
  });

  it("opens a live terminal and types into it with real key events", async () => {
    await run("location.hash = arguments[0]", `#/workspaces/${workspaceId}`);
    await waitFor("the page", async () => (await run(`return document.querySelector("[data-testid=workspace-page]") !== null`)) === true);
    await waitFor("the terminal button", async () =>
      (await run(`const b = document.querySelector("button[aria-label='New terminal']"); if (b) b.click(); return !!b`)) === true,
    );
    await waitFor("the prompt", async () => /[#$]\s+$/.test(await rows()));
    await focusTerminal();
    xdo("type", "--delay", "20", "echo quill-$((6*7))");
    xdo("key", "Return");
    await waitFor("quill-42", async () => /^quill-42$/m.test(await rows()));
  });

  it("gives Control+W and Control+Q in the terminal to the shell, and Control+W elsewhere to the page", async () => {
    await focusTerminal();
    xdo("type", "--delay", "20", "echo one two");
    xdo("key", "ctrl+w");
    xdo("type", "--delay", "20", "three");
    xdo("key", "Return");
    await waitFor("the word deleted by the shell", async () => /^one three$/m.test(await rows()));
    expect(await tabCount()).toBe(1);

    xdo("key", "ctrl+q");
    xdo("type", "--delay", "20", "echo still-here");
    xdo("key", "Return");
    await waitFor("the app still running", async () => /^still-here$/m.test(await rows()));

    await run("document.activeElement?.blur()");
    xdo("key", "ctrl+w");
    await waitFor("the tab closed", async () => (await tabCount()) === 0);
    expect(await run(`return document.body.innerText.includes("No files selected or terminals open")`)).toBe(true);
  });

  it("remembers the open tab across a restart and replays its scroll-back", async () => {
    // Open the session's tab again, then restart the app.
    await waitFor("the session row", async () =>
      (await run(`const r = document.querySelector("li[data-session-id]"); if (r) r.click(); return !!r`)) === true,
    );
    await waitFor("the tab again", async () => (await tabCount()) === 1);
    await host.stop();
    await openApp();
    await waitFor("signed in", async () => (await run(`return location.hash`)) !== "#/login").catch(() => undefined);
    if ((await run<string>("return location.hash")).includes("login")) await signIn();
    await run("window.__QB_TEST_HOOKS__.setLocalDeviceId(arguments[0])", user.deviceId);
    await run("location.hash = arguments[0]", `#/workspaces/${workspaceId}`);
    await waitFor("the replayed scroll-back", async () => /quill-42/.test(await rows()));
    expect(await tabCount()).toBe(1);
  });
});
