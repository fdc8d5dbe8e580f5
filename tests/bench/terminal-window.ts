// The terminal's figures through the real workspace page in the real window: the host under Xvfb
// with its own session bus, driven by WebKitWebDriver, the stand-ins on loopback. An onboarded user
// signs in with the daemon stand-in installed and provisioned, and a ready workspace seeded on it,
// then opens the workspace from the dashboard. The same two sessions as on the harness: R holds
// 10,000 lines, S takes the typing and the output through its Terminal tab, then (R's tab active, S's
// terminal unmounted) raw on a bare WebSocket the page opens to the same daemon. The replay is
// `location.reload()` with R's tab active, to R's last line drawn; the app's cold start to its first
// painted route is measured after, on the same display.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { startCloud, startIdentityEmulator } from "@quillbeck/standin-cloud";
import { startUpdateServer } from "@quillbeck/standin-update-server";
import { tempDir, waitFor } from "../e2e/lib/processes.ts";
import { JOURNEY_PASSWORD, createWorkspace, daemonWorkspace, seedOnboardedUser } from "../e2e/lib/seed-user.ts";
import { builtDaemon, daemonHostEnv, daemonVersion, sidecarPrograms, uninstallDaemon } from "../e2e/native/daemon-fixtures.ts";
import { launchHost, startDesktop, type Host } from "../e2e/native/harness.ts";
import { fillAndSubmit, pointAtStandIns } from "../e2e/native/stand-in-session.ts";
import { REPLAY_RUNS, sessionFigures, type TerminalFigures } from "../e2e/bench/terminal-harness.ts";
import { REPLAY_COMMAND, TERMINAL_PAGE_SCRIPT } from "../e2e/bench/terminal-page.ts";
import { timeOnce } from "./first-paint.mjs";

const APP_ORIGIN = "quillbeck-app://localhost";
const PROMPT = /[#$]$/;
const COLD_STARTS = 5;
const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

export interface WindowFigures extends TerminalFigures {
  /** ms from the spawn to the first painted route, signed out, a fresh HOME each. */
  coldStart: number[];
  /** Anything worth knowing about the reloads. */
  replayNotes: string[];
}

/** `__tb[name](arg)` in the page, run in the background and polled (WebDriver scripts time out). */
async function inPage<T>(host: Host, name: string, arg?: unknown, timeoutMs = 300_000): Promise<T> {
  await host.session.execute("window.__tb.start(arguments[0], arguments[1])", name, arg ?? null);
  const job = await waitFor(
    `${name} in the page`,
    async () => (await host.session.execute<{ ok?: T; err?: string } | null>("return window.__tb.job")) ?? undefined,
    timeoutMs,
  );
  if (job.err !== undefined) throw new Error(`${name}: ${job.err}`);
  return job.ok as T;
}

// After a reload: the time R's marker is first drawn, from an observer installed as early as a
// script can run; when the first look already finds it drawn, that look's time ("late").
const RELOAD_POLL = `
  const marker = arguments[0];
  if (window.__tbOld) return null;
  const t0 = Number(sessionStorage.getItem("tb-reload-at"));
  if (window.__tbDrawnAt) return { t0, at: window.__tbDrawnAt };
  const shows = () => (document.querySelector("[data-session-terminal] .xterm-rows")?.textContent || "").includes(marker);
  if (window.__tbWatching) return null;
  if (shows()) return { t0, at: performance.timeOrigin + performance.now(), late: true };
  window.__tbWatching = true;
  const observer = new MutationObserver(() => {
    if (!shows()) return;
    observer.disconnect();
    setTimeout(() => (window.__tbDrawnAt = performance.timeOrigin + performance.now()), 0);
  });
  observer.observe(document, { subtree: true, childList: true, characterData: true });
  return null;`;

export async function measureWindow(hostBinary: string, log: (line: string) => void = () => {}): Promise<WindowFigures> {
  const emulator = await startIdentityEmulator({ port: 0 });
  const noBuild = tempDir("bench-terminal-cloud");
  const cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: noBuild.path, log: () => {} });
  // The daemon release signed with the key of the host's own build (each build folder has its keys).
  const releases = await startUpdateServer({
    port: 0,
    secretKeyFile: join(dirname(dirname(hostBinary)), "keys", "daemon-publisher.key"),
    version: daemonVersion(),
    content: { daemon: readFileSync(builtDaemon), sidecar: sidecarPrograms },
    testControls: true,
  });
  const setup = await daemonHostEnv(releases.url, { SHELL: "/bin/bash" });
  const desktop = await startDesktop();
  let host: Host | undefined;
  try {
    const user = await seedOnboardedUser(emulator.hostPort, cloud.url, "bench");
    const workspaceId = await createWorkspace(cloud.url, user, "bench-terminal");
    host = await launchHost(desktop, { home: setup.home, env: setup.env, binary: hostBinary });
    const h = host;
    const run = <T = unknown>(script: string, ...args: unknown[]) => h.session.execute<T>(script, ...args);
    const hook = async (expr: string) => {
      const r = await h.session.evaluate<any>(`(async () => { const h = window.__QB_TEST_HOOKS__; return ${expr}; })()`);
      if (r.err !== undefined || r.ok?.ok === false) throw new Error(`${expr}: ${r.err ?? JSON.stringify(r.ok.error)}`);
    };
    const daemonCall = async (path: string, body: unknown) => {
      const secret = readFileSync(join(h.stateDir, "local-secret"), "utf8").trim();
      const res = await fetch(`http://127.0.0.1:${setup.daemonPort}${path}`, {
        method: "POST",
        headers: { origin: APP_ORIGIN, authorization: `Bearer ${secret}`, "content-type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
    };
    const rows = () => run<string[]>(`return window.__tb.rowTexts()`);
    const promptShown = (what: string) => waitFor(what, async () => PROMPT.test((await rows()).filter(Boolean).at(-1) ?? ""), 30_000);
    const shows = (text: string) => run<boolean>("return window.__tb.shows(arguments[0])", text);
    const installScript = async () => {
      await run(TERMINAL_PAGE_SCRIPT);
      await run(`window.__tb.root = "[data-session-terminal]"`);
    };
    async function newTerminal(): Promise<string> {
      const before = await run<string[]>(`return [...document.querySelectorAll("li[data-session-id]")].map((r) => r.dataset.sessionId)`);
      await waitFor("the terminal button", async () =>
        (await run(`const b = document.querySelector("button[aria-label='New terminal']"); if (b) b.click(); return !!b`)) === true);
      const id = await waitFor("a new Terminal tab", async () =>
        (await run<string | null>(
          `const id = document.querySelector("[data-session-terminal] [data-session-id]")?.dataset.sessionId;
           return id && !arguments[0].includes(id) ? id : null`,
          before,
        )) ?? undefined, 30_000);
      await promptShown("the new terminal's prompt");
      return id;
    }

    // Signed out at first: point the page at the stand-ins, install the daemon, seed and provision it.
    await pointAtStandIns(h, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    await hook("h.daemonAction('install')");
    await daemonCall("/internal/test/workspaces", daemonWorkspace(workspaceId, "bench-terminal", user));
    await daemonCall("/internal/provision", { deviceId: user.deviceId, apiToken: "bench-device-token", apiBaseUrl: cloud.url });
    await hook("h.refreshProvisioning()");
    await run("location.hash = '#/login'");
    await waitFor("the login form", async () => (await run(`return document.getElementById("email") instanceof HTMLInputElement`)) === true);
    await fillAndSubmit(h, { email: user.email, password: JOURNEY_PASSWORD }, "Sign In");
    await waitFor("the dashboard", async () => (await run(`return document.querySelector("[data-screen=dashboard]") !== null`)) === true, 30_000);
    await run("window.__QB_TEST_HOOKS__.setLocalDeviceId(arguments[0])", user.deviceId);
    // Wide enough for 120 columns without wrapping, as on the harness.
    await h.session.setWindowRect({ width: 1400, height: 900 });
    await waitFor("the workspace's row", async () =>
      (await run(`const r = document.querySelector('[data-workspace-id="${workspaceId}"] [role=button]'); if (r) r.click(); return !!r`)) === true, 30_000);
    await waitFor("the workspace page", async () => (await run(`return document.querySelector("[data-testid=workspace-page]") !== null`)) === true, 30_000);
    await installScript();
    await inPage(h, "useSocket", { url: `ws://127.0.0.1:${setup.daemonPort}/ws` });

    const replaySession = await newTerminal();
    await run("window.__tb.input(arguments[0], arguments[1])", replaySession, `${REPLAY_COMMAND.command}\r`);
    await waitFor("10,000 lines", () => shows(REPLAY_COMMAND.marker), 60_000);

    const session = await newTerminal();
    const { frame, keys, throughput, rawThroughput, rawKeys } = await sessionFigures(
      {
        call: (name, arg) => inPage(h, name, arg),
        promptShown,
        shows,
        clickSession: (id) => run(`document.querySelector('li[data-session-id="${id}"]').click()`),
      },
      { replaySession, session, seed: 200, label: "terminal, real window", log },
    );

    const replay: number[] = [];
    let late = 0;
    for (let n = 0; n < REPLAY_RUNS; n++) {
      await run(
        `window.__tbOld = true;
         setTimeout(() => { sessionStorage.setItem("tb-reload-at", String(performance.timeOrigin + performance.now())); location.reload(); }, 0)`,
      );
      const r = await waitFor("R's replay after the reload", async () => {
        try {
          return (await run<{ t0: number; at: number; late?: boolean } | null>(RELOAD_POLL, REPLAY_COMMAND.marker)) ?? undefined;
        } catch {
          return undefined; // the page is between documents
        }
      }, 60_000);
      replay.push(r.at - r.t0);
      if (r.late) late++;
      await sleep(500);
    }
    log(`terminal, real window: reload to replay ${replay.map((x) => x.toFixed(0)).join(", ")} ms`);

    uninstallDaemon(h);
    await h.stop();
    host = undefined;
    const coldStart: number[] = [];
    for (let n = 0; n < COLD_STARTS; n++) coldStart.push((await timeOnce(hostBinary, desktop.env)).ms);
    const notes = ["keys as input events on the emulator's textarea", `frames every ${frame.toFixed(1)} ms`, "raw: a bare WebSocket of the same page to the same daemon"];
    const replayNotes = late > 0 ? [`${late} of ${REPLAY_RUNS} replays were already drawn at the first look after the reload (timed at that look)`] : [];
    return { throughput, rawThroughput, keys, rawKeys, replay, bareWrite: [], coldStart, notes, replayNotes };
  } finally {
    if (host) {
      uninstallDaemon(host);
      await host.stop().catch(() => undefined);
    }
    await desktop.stop();
    await releases.close();
    await cloud.close();
    await emulator.stop();
    setup.remove();
    noBuild.remove();
  }
}
