// The workspace page in the real window: a signed-in, onboarded user opens a workspace seeded on
// the installed daemon stand-in from the dashboard, gets a live terminal on its login shell, and
// types into it with real X key events (xdotool), so the window's own accelerators are in the path:
// Control keys pressed in the terminal reach the shell, the same keys elsewhere act as the page and
// the layout say. The terminal follows the window's size, survives a reload with its scroll-back,
// and a restart of the daemon ends its session. After a restart of the app the layout is back.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../lib/processes.ts";
import { sessionSized } from "../lib/session-size.ts";
import { invoke } from "./daemon-fixtures.ts";
import { WorkspaceWindow } from "./workspace-window.ts";

describe("the workspace page in the native window", () => {
  let w: WorkspaceWindow;
  let shellPid: string;
  const run = <T = unknown>(script: string, ...args: unknown[]) => w.run<T>(script, ...args);
  const hookAsync = <T>(expr: string) => w.hook<T>(expr);
  const daemonCall = (path: string, body?: unknown) => w.daemonCall(path, body);
  const xdo = (...args: string[]) => w.xdo(...args);
  const type = (text: string) => w.type(text);
  const typeLine = (text: string) => {
    type(text);
    xdo("key", "Return");
  };
  /** The terminal's rows as text, trailing blanks dropped. */
  const lines = () =>
    run<string[]>(
      `return [...document.querySelectorAll("[data-session-terminal] .xterm-rows > div")].map((d) => (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd())`,
    );
  const screen = async () => (await lines()).join("\n");
  /** Whether `line` is among the terminal's lines, scrolling up through the scroll-back as a wheel would. */
  const inScrollback = async (line: string) => {
    for (let i = 0; i < 20; i++) {
      if ((await lines()).includes(line)) return true;
      await run(`document.querySelector("[data-session-terminal] .xterm-screen").dispatchEvent(new WheelEvent("wheel", { deltaY: -300, bubbles: true, cancelable: true }))`);
    }
    return false;
  };
  /** What is typed after the last prompt. */
  const commandLine = async () => {
    const prompts = (await lines()).filter((l) => /[#$]( |$)/.test(l));
    return (prompts.at(-1) ?? "").replace(/^.*?[#$] ?/, "");
  };
  const tabCount = () => run<number>(`return document.querySelectorAll("[role=tablist] [role=tab]").length`);
  const focusTerminal = () => run(`document.querySelector("[data-session-terminal] textarea")?.focus()`);
  const focusOutside = () => run(`document.activeElement?.blur(); document.querySelector("[data-testid=workspace-page]").focus()`);
  const quickOpenShown = () => run<boolean>(`return document.querySelector("[data-testid=quick-open-backdrop]") !== null`);
    const promptShown = () => waitFor("the prompt", async () => /[#$]$/.test((await lines()).filter(Boolean).at(-1) ?? ""));
  let marker = 0;
  /** Runs a command and answers its output, told apart from earlier output by a fresh marker. */
  async function output(command: string): Promise<string> {
    const tag = `mark-${++marker}`;
    await focusTerminal();
    typeLine(`echo ${tag}; ${command}; echo end-${tag}`);
    const text = await waitFor(`the output of ${command}`, async () => {
      const all = await screen();
      const m = new RegExp(`^${tag}\n([\\s\\S]*?)\nend-${tag}$`, "m").exec(all);
      return m?.[1];
    });
    return text.trim();
  }
  /** The emulator's rows (drawn) and columns (last sent to the session), and what the shell says. */
  async function sizes() {
    const shown = (await lines()).length;
    const [r, c] = (await output("stty size")).split(/\s+/).map(Number);
    const resizes = (await daemonCall("/internal/test/requests")).messages.filter((m: any) => m.type === "session:resize");
    return { shown, cols: resizes.at(-1)?.cols as number, stty: [r, c] };
  }

  async function newTerminal() {
    const before = await run<string[]>(`return [...document.querySelectorAll("li[data-session-id]")].map((r) => r.dataset.sessionId)`);
    await waitFor("the terminal button", async () =>
      (await run(`const b = document.querySelector("button[aria-label='New terminal']"); if (b) b.click(); return !!b`)) === true,
    );
    await waitFor("a new Terminal tab, active", async () =>
      (await run<boolean>(
        `const t = document.querySelector("[role=tablist] [role=tab][aria-selected=true]");
         const id = document.querySelector("[data-session-terminal] [data-session-id]")?.dataset.sessionId;
         return !!t && t.textContent.includes("Terminal") && !!id && !arguments[0].includes(id)`,
        before,
      )) === true,
    );
    await promptShown();
    const id = await run<string>(`return document.querySelector("[data-session-terminal] [data-session-id]").dataset.sessionId`);
    await sessionSized(async () => (await daemonCall("/internal/test/requests")).messages, id);
  }

  beforeAll(async () => {
    w = await WorkspaceWindow.start({
      name: "native-terminal",
      files: { "README.md": "# web-app\n", "src/app.ts": "export const answer = 42;\n" },
    });
  }, 180_000);

  afterAll(async () => {
    await w?.stop();
  });

  it("opens from the dashboard with a live terminal on the login shell in the workspace folder", async () => {
    await w.openWorkspaceFromDashboard();
    expect(await run<string>("return location.hash")).toContain(`/workspaces/${w.workspaceId}`);
    // The file tree lists the project the daemon cloned.
    await waitFor("the project in the file tree", async () => (await run<string>(`return document.querySelector("[data-testid=workspace-page]").innerText`)).includes("web-app"));
    await newTerminal();
    await focusTerminal();
    typeLine("echo quill-$((6*7))");
    await waitFor("quill-42", async () => /^quill-42$/m.test(await screen()));
    expect(await output("pwd")).toMatch(new RegExp(`/workspaces/${w.workspaceId}$`));
    expect(await output("git -C web-app log --format=%s")).toBe("initial");
    expect(await output("shopt -q login_shell && echo login")).toBe("login");
    shellPid = await output("echo $$");
    expect(shellPid).toMatch(/^\d+$/);
  });

  it("gives the shell one row fewer than the emulator shows, following the window's size", async () => {
    const first = await sizes();
    expect(first.stty).toEqual([first.shown - 1, first.cols]);
    await w.host.session.setWindowRect({ width: 1300, height: 900 });
    await waitFor("more rows drawn", async () => (await lines()).length > first.shown);
    const larger = await sizes();
    expect(larger.cols).toBeGreaterThan(first.cols);
    expect(larger.stty).toEqual([larger.shown - 1, larger.cols]);
    await w.host.session.setWindowRect({ width: 900, height: 600 });
    await waitFor("fewer rows drawn", async () => (await lines()).length < larger.shown);
    const back = await sizes();
    expect(back.stty).toEqual([back.shown - 1, back.cols]);
    expect(back.cols).toBeLessThan(larger.cols);
  });

  it("comes back after a reload with the same tab, its scroll-back and the same shell", async () => {
    await run("location.reload()");
    await waitFor("the page again", async () => (await run(`return document.querySelector("[data-testid=workspace-page]") !== null`)) === true);
    await waitFor("the replayed scroll-back", () => inScrollback("quill-42"));
    expect(await run<string>(`return document.querySelector("[role=tab][aria-selected=true]")?.textContent ?? ""`)).toContain("Terminal");
    expect(await output("echo $$")).toBe(shellPid);
  });

  it("leaves the shell's Control keys in the terminal to the shell", async () => {
    await focusTerminal();
    // Ctrl+W deletes a word; the tab stays.
    type("echo one two");
    xdo("key", "ctrl+w");
    await waitFor("the word deleted", async () => (await commandLine()) === "echo one");
    expect(await tabCount()).toBe(1);
    typeLine("three");
    await waitFor("one three", async () => /^one three$/m.test(await screen()));

    // Ctrl+A then Ctrl+K empties the line; no search dialog.
    type("echo gone");
    xdo("key", "ctrl+a");
    xdo("key", "ctrl+k");
    await waitFor("the line emptied", async () => (await commandLine()) === "");
    // Ctrl+P recalls the last command, Ctrl+N steps back down; neither quick open nor the add-project dialog.
    xdo("key", "ctrl+p");
    await waitFor("the previous command", async () => (await commandLine()) === "echo one three");
    xdo("key", "ctrl+n");
    await waitFor("back down", async () => (await commandLine()) === "");
    expect(await quickOpenShown()).toBe(false);
    expect(await hookAsync("h.globalDialogs()")).toEqual({ searchOpen: false, addProjectOpen: false });

    // Ctrl+C ends a running command at once.
    typeLine("sleep 30");
    await waitFor("sleep running", async () => /sleep 30$/.test((await lines()).filter(Boolean).at(-1) ?? ""));
    xdo("key", "ctrl+c");
    typeLine("echo after-interrupt");
    await waitFor("the prompt back at once", async () => /^after-interrupt$/m.test(await screen()), 5_000);

    // Ctrl+Q in the terminal does not quit the app.
    xdo("key", "ctrl+q");
    typeLine("echo still-here");
    await waitFor("the app still running", async () => /^still-here$/m.test(await screen()));
  });

  it("gives the same keys outside the terminal to the page and the layout", async () => {
    await focusOutside();
    xdo("key", "ctrl+k");
    await waitFor("the search dialog", async () => (await hookAsync<any>("h.globalDialogs()")).searchOpen === true);
    xdo("key", "Escape");
    await waitFor("the search dialog closed", async () => (await hookAsync<any>("h.globalDialogs()")).searchOpen === false);

    await focusOutside();
    xdo("key", "ctrl+w");
    await waitFor("the tab closed", async () => (await tabCount()) === 0);
    expect(await run(`return document.body.innerText.includes("No files selected or terminals open")`)).toBe(true);
    expect(await run<number>(`return document.querySelectorAll("li[data-session-id]").length`)).toBe(1);

    await run(`document.querySelector("li[data-session-id]").click()`);
    await waitFor("the tab again, replayed", async () => (await tabCount()) === 1 && /^still-here$/m.test(await screen()));
  });

  it("ends the tab of a session the daemon's restart ended, and starts a new one", async () => {
    const ended = await run<string>(`return document.querySelector("li[data-session-id]").dataset.sessionId`);
    expect(await w.host.session.evaluate(invoke("daemon_start"))).toEqual({ ok: null });
    await waitFor("Reconnecting…", async () => (await run<string>("return document.body.innerText")).includes("Reconnecting…"));
    await waitFor("the ended session's tab gone", async () =>
      (await run<boolean>(
        `return !document.body.innerText.includes("Reconnecting…") && document.querySelector('[data-tab-id="' + arguments[0] + '"], li[data-session-id="' + arguments[0] + '"]') === null && document.querySelectorAll("[role=tab]").length === 0`,
        ended,
      )) === true,
      30_000,
    );
    await newTerminal();
    expect(await output("echo fresh-$((1+1))")).toBe("fresh-2");
  });

  it("remembers the open tab across a restart of the app and replays its scroll-back", async () => {
    await w.host.stop();
    await w.openApp();
    await w.signIn();
    await w.openWorkspace();
    await waitFor("the replayed scroll-back", async () => /^fresh-2$/m.test(await screen()));
    expect(await tabCount()).toBe(1);
  });

  it("plays the completion chime for a background session without the web view refusing it", async () => {
    const background = await run<string>(`return document.querySelector("li[data-session-id]").dataset.sessionId`);
    await newTerminal();
    await run(`window.__plays = [];
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function () {
        const p = play.call(this);
        p.then(() => window.__plays.push("played"), (e) => window.__plays.push(e.name));
        return p;
      };`);
    await daemonCall("/internal/test/broadcast", { workspaceId: w.workspaceId, type: "session:idle", sessionId: background });
    await waitFor("the bell on the background session", async () =>
      (await run<boolean>(`return document.querySelector('li[data-session-id="' + arguments[0] + '"] [data-slot=session-bell]') !== null`, background)) === true,
    );
    expect(await waitFor("the chime's outcome", async () => (await run<string[]>("return window.__plays")).at(0))).toBe("played");
  });

  it("quits on Control+Q outside the terminal", async () => {
    expect(w.appRunning()).toBe(true);
    await focusOutside();
    xdo("key", "ctrl+q");
    await waitFor("the app to quit", () => !w.appRunning());
  });
});
