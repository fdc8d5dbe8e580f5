// The terminal's figures on the harness (the terminal bench page, fixtures/terminal) in Debian's
// Chromium, against the daemon stand-in's real shell on loopback. Two sessions: R holds 10,000
// lines of 120 columns, S takes the typing and the output. S's figures go through its terminal
// first, then (R's tab shown, S's terminal unmounted) raw on the same pool socket; R's replay is
// a remount of its terminal beside writing the same bytes into an open emulator.
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { waitFor } from "../../../standins/daemon/src/harness.ts";
import { startWorkspaceViewStack } from "../browser/workspace-view-stack.ts";
import { REPLAY_COMMAND, TERMINAL_PAGE_SCRIPT, percentiles, throughputCommand } from "./terminal-page.ts";

export interface TerminalFigures {
  /** MB/s through the terminal and raw, a list of runs each. */
  throughput: number[];
  rawThroughput: number[];
  /** ms per key, through the terminal and raw. */
  keys: number[];
  rawKeys: number[];
  /** ms from mount (or reload) to the last line drawn, and (harness) of the bare write. */
  replay: number[];
  bareWrite: number[];
  /** How the keys were typed, and anything worth knowing about the runs. */
  notes: string[];
}

export const KEYS = 200;
export const THROUGHPUT_RUNS = 3;
export const REPLAY_RUNS = 5;
const DEVICE = "this-machine";
const PROMPT = /[#$]$/;

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
export const median = (xs: number[]) => percentiles(xs).median;

/** What the session figures need of a page that runs the bench script, in either engine. */
export interface BenchPage {
  /** `__tb[name](arg)` in the page, answered once it has ended. */
  call<T>(name: string, arg?: unknown): Promise<T>;
  promptShown(what: string): Promise<unknown>;
  /** Whether the shown terminal draws the text. */
  shows(text: string): Promise<boolean>;
  /** Clicks the session's row in the Sessions section: its tab shows, the other terminal unmounts. */
  clickSession(sessionId: string): Promise<unknown>;
}

export type SessionFigures = Pick<TerminalFigures, "keys" | "throughput" | "rawThroughput" | "rawKeys"> & {
  /** ms between the page's frames. */
  frame: number;
};

/**
 * S's keys into cat and throughput through its terminal, then (R's tab shown, S's terminal
 * unmounted) the same raw on the pool's socket. `seed` sets the throughput commands' output apart
 * from other runs'; `label` starts the log lines.
 */
export async function sessionFigures(
  p: BenchPage,
  { replaySession, session, seed, label, log }: { replaySession: string; session: string; seed: number; label: string; log: (line: string) => void },
): Promise<SessionFigures> {
  const rate = (r: { bytes: number; ms: number }) => r.bytes / 1e6 / (r.ms / 1000);
  const list = (xs: number[]) => xs.map((x) => x.toFixed(1)).join(", ");

  await p.call("startCat", session);
  const frame = await p.call<number>("frameInterval");
  const keys = await p.call<number[]>("keys", { sessionId: session, count: KEYS });
  await p.call("stopCat", session);
  await p.promptShown("the prompt after cat");
  log(`${label}: keys through the terminal median ${median(keys).toFixed(1)} ms`);

  const throughput: number[] = [];
  for (let run = 1; run <= THROUGHPUT_RUNS; run++) {
    throughput.push(rate(await p.call("throughput", { sessionId: session, ...throughputCommand(seed + run) })));
    await p.promptShown("the prompt after the output");
    await sleep(500);
  }
  log(`${label}: throughput through the terminal ${list(throughput)} MB/s`);

  await p.clickSession(replaySession);
  await waitFor("R's terminal", () => p.shows(REPLAY_COMMAND.marker), 30_000);
  const rawThroughput: number[] = [];
  for (let run = 1; run <= THROUGHPUT_RUNS; run++) {
    rawThroughput.push(rate(await p.call("throughput", { sessionId: session, ...throughputCommand(seed + 100 + run), raw: true })));
    await sleep(1000);
  }
  await p.call("startCat", session);
  const rawKeys = await p.call<number[]>("keys", { sessionId: session, count: KEYS, raw: true });
  await p.call("stopCat", session);
  log(`${label}: raw throughput ${list(rawThroughput)} MB/s; raw keys median ${median(rawKeys).toFixed(1)} ms`);
  return { frame, keys, throughput, rawThroughput, rawKeys };
}

/** Calls `__tb[name](arg)` in the page. */
const tb = <T>(page: Page, name: string, arg?: unknown) =>
  page.evaluate(([n, a]) => (window as any).__tb[n as string](a), [name, arg] as const) as Promise<T>;

async function promptShown(page: Page, what: string): Promise<void> {
  await waitFor(what, async () => PROMPT.test((await tb<string[]>(page, "rowTexts")).filter(Boolean).at(-1) ?? ""), 30_000);
}

/** Starts a terminal from the Sessions section and answers its id once its prompt is drawn. */
async function newTerminal(page: Page): Promise<string> {
  const before = await page.locator("li[data-session-id]").evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.sessionId!));
  await page.getByRole("button", { name: "New terminal" }).click();
  const id = await waitFor("a new terminal", async () => {
    const shown = await page.locator("[data-slot=session-terminal]").getAttribute("data-session-id").catch(() => null);
    return shown && !before.includes(shown) ? shown : undefined;
  }, 30_000);
  await promptShown(page, "the new terminal's prompt");
  return id;
}

export async function measureHarness(log: (line: string) => void = () => {}): Promise<TerminalFigures> {
  const stack = await startWorkspaceViewStack({ fixture: join(import.meta.dirname, "fixtures", "terminal"), daemonEnv: { SHELL: "/bin/bash" } });
  const { site, port, browser } = stack;
  try {
    const workspace = randomUUID();
    const seeded = await stack.admin("/internal/test/workspaces", {
      name: "Bench", workspaceId: workspace, projects: [],
      credentials: { userId: "bench-user", claudeToken: null, sshKeys: {}, projects: [] },
    });
    if (!seeded.ok) throw new Error(`seeding the workspace: ${seeded.status} ${await seeded.text()}`);

    // Wide enough for 120 columns without wrapping.
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(`${site.url}/index.html?daemonPort=${port}&workspace=${workspace}&view=sessions&appUser=bench-user`);
    await page.getByText("No sessions").waitFor({ timeout: 30_000 });
    await page.evaluate(TERMINAL_PAGE_SCRIPT);
    await page.evaluate(() => ((window as any).__tb.root = "#terminal-box"));
    await waitFor("the pool's socket", () => page.evaluate((d) => (window as any).__terminalBench.handle(d)?.readyState === 1, DEVICE));
    await tb(page, "useSocket", { deviceId: DEVICE });

    const replaySession = await newTerminal(page);
    await page.evaluate(([s, c]) => (window as any).__tb.input(s, c + "\r"), [replaySession, REPLAY_COMMAND.command]);
    await waitFor("10,000 lines", () => tb<boolean>(page, "shows", REPLAY_COMMAND.marker), 60_000);

    log("terminal, chromium harness: a session of 10,000 lines");
    const session = await newTerminal(page);
    const { frame, keys, throughput, rawThroughput, rawKeys } = await sessionFigures(
      {
        call: (name, arg) => tb(page, name, arg),
        promptShown: (what) => promptShown(page, what),
        shows: (text) => tb<boolean>(page, "shows", text),
        clickSession: (id) => page.locator(`li[data-session-id="${id}"]`).click(),
      },
      { replaySession, session, seed: 0, label: "terminal, chromium harness", log },
    );

    const replay: number[] = [];
    const bareWrite: number[] = [];
    for (let run = 0; run < REPLAY_RUNS; run++) {
      replay.push(await tb<number>(page, "remount", { marker: REPLAY_COMMAND.marker }));
      await sleep(300);
      bareWrite.push(await tb<number>(page, "bareWrite", { sessionId: replaySession, marker: REPLAY_COMMAND.marker }));
      await sleep(300);
    }
    await page.close();
    return {
      throughput, rawThroughput, keys, rawKeys, replay, bareWrite,
      notes: ["keys as input events on the emulator's textarea", `frames every ${frame.toFixed(1)} ms`],
    };
  } finally {
    await stack.stop();
  }
}
