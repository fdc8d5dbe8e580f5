// The Git sidebar, its commit graph and the diff tab in the real window, on a workspace whose demo
// project the daemon cloned from a local bare repository. A change made in the workspace's
// terminal reaches the sidebar's lists and the file tree's colours live ("git:status:changed");
// the change opens side by side in the diff tab, where one hunk is staged; the added file is staged
// with its row's plus under the pointer; a message typed with real X keys is committed, pushed into
// the bare remote, and a commit made in another clone is pulled; the graph shows each at its top,
// and its right-click menu creates a branch through the page's prompt and checks a commit out.
// Every step is checked with git on disk.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { gitIn } from "../../../standins/daemon/test/workspace-env.ts";
import { waitFor } from "../lib/processes.ts";
import { sessionSized } from "../lib/session-size.ts";
import { WorkspaceWindow } from "./workspace-window.ts";

const NUMBERS = ["one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen"];
const APP_TS = NUMBERS.map((n, i) => `export const ${n} = ${i + 1};\n`).join("");

describe("the Git sidebar and the diff tab in the native window", () => {
  let w: WorkspaceWindow;
  let other: string;
  const run = <T = unknown>(script: string, ...args: unknown[]) => w.run<T>(script, ...args);
  const project = () => join(w.workspaceDir, "web-app");
  const git = (...args: string[]) => gitIn(project(), ...args).trim();

  /** Clicks, as the pointer would, the first element matching `css` whose text contains `text` (or is `text`). */
  async function clickOn(css: string, text = "", exact = false) {
    await waitFor(`${css} "${text}"`, () =>
      run<boolean>(
        `document.querySelectorAll("[data-journey-target]").forEach((e) => e.removeAttribute("data-journey-target"));
         const el = [...document.querySelectorAll(arguments[0])].find((e) => (arguments[2] ? e.textContent.trim() === arguments[1] : e.textContent.includes(arguments[1])));
         if (el) el.setAttribute("data-journey-target", "");
         return !!el`,
        css,
        text,
        exact,
      ),
    );
    await w.host.session.click("[data-journey-target]");
  }
  /** Moves the pointer to the middle of the first element matching `css`, through WebDriver's pointer actions, and presses `button` there. */
  async function pointAt(css: string, button?: number) {
    const at = await waitFor(css, () =>
      run<{ x: number; y: number } | false>(
        `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
         return r && r.width > 0 ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : false`,
        css,
      ),
    );
    const press = button === undefined ? [] : [{ type: "pointerDown", button }, { type: "pointerUp", button }];
    await w.host.session.performActions([
      { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, origin: "viewport", x: at.x, y: at.y }, ...press] },
    ]);
  }
  const rightClick = (css: string) => pointAt(css, 2);
  const menuItem = (label: string) => clickOn("[role=menuitem]", label, true);
  const toastShown = (text: string) =>
    waitFor(`the toast "${text}"`, () => run<boolean>(`return [...document.querySelectorAll("[data-sonner-toast]")].some((t) => t.textContent.includes(arguments[0]))`, text));
  const sidebarText = () => run<string>(`return document.querySelector("[data-slot=sidebar-git]")?.innerText ?? ""`);
  const rows = () => run<{ path: string; letter: string; staged: boolean }[]>(
    `return [...document.querySelectorAll("[data-slot=change-row]")].map((r) => ({
       path: r.dataset.path, letter: r.querySelector("span").textContent,
       staged: r.closest("[data-slot=collapsible-section]").querySelector("button").textContent.startsWith("Staged") }))`,
  );
  const graphSubjects = () => run<string[]>(`return [...document.querySelectorAll("[data-slot=git-graph-row]")].map((r) => r.innerText.split("\\n")[0])`);
  const statusLoads = async () => (await w.daemonCall("/internal/test/requests")).requests.filter((r: { path: string }) => r.path === "/git/status-multi").length as number;
  const showView = (label: string) => w.host.session.click(`[data-slot=sidebar-icon-bar] button[aria-label="${label}"]`);
  /** Closes and reopens the "Commit Graph" section: the graph loads again. */
  async function reopenGraph() {
    await clickOn("[data-slot=collapsible-section] button[aria-expanded=true]", "Commit Graph");
    await clickOn("[data-slot=collapsible-section] button[aria-expanded=false]", "Commit Graph");
  }

  beforeAll(async () => {
    w = await WorkspaceWindow.start({ name: "native-git", files: { "README.md": "# web-app\n", "src/app.ts": APP_TS } });
    other = mkdtempSync(join(tmpdir(), "qb-native-git-other-"));
    await w.openWorkspaceFromDashboard();
    await w.host.session.setWindowRect({ width: 1280, height: 860 });
  }, 180_000);

  afterAll(async () => {
    await w?.stop();
    if (other) rmSync(other, { recursive: true, force: true });
  });

  it("shows a change made in the terminal live in the sidebar's lists and the tree's colours", async () => {
    await waitFor("the project in the tree", () => run<boolean>(`return document.querySelector('[data-kind=folder][data-path="web-app"]') !== null`));
    await w.host.session.click("button[aria-label='New terminal']");
    await waitFor("the shell's prompt", () =>
      run<boolean>(`return [...document.querySelectorAll("[data-session-terminal] .xterm-rows > div")].some((d) => /[#$]\\s*$/.test(d.textContent.replace(/\\u00a0/g, " ")))`),
    );
    const sessionId = await run<string>(`return document.querySelector("[data-session-terminal] [data-session-id]").dataset.sessionId`);
    await sessionSized(async () => (await w.daemonCall("/internal/test/requests")).messages, sessionId);
    await showView("Git");
    await waitFor("the empty lists", async () => /Changes \(0\)/i.test(await sidebarText()));
    const loadsBefore = await statusLoads();

    // Two lines changed far apart (two hunks) and a file added, as a user would in the shell. The
    // daemon looks at the status when the terminal goes idle after a command held it; the sleep
    // holds it past the daemon's look at the terminal's foreground.
    await run(`document.querySelector("[data-session-terminal] textarea").focus()`);
    w.type(`sed -i -e 's/two = 2/two = 22/' -e 's/sixteen = 16/sixteen = 66/' web-app/src/app.ts && echo 'export const added = 1;' > web-app/src/added.ts && sleep 0.5`);
    w.key("Return");
    await waitFor("both changes listed", async () => (await rows()).length === 2, 20_000);
    expect(await rows()).toEqual([
      { path: "web-app/src/app.ts", letter: "M", staged: false },
      { path: "web-app/src/added.ts", letter: "U", staged: false },
    ]);
    expect(await sidebarText()).toMatch(/\+1/);
    // live: the lists came with the daemon's message, not a reload of the status
    expect(await statusLoads()).toBe(loadsBefore);

    await showView("Files");
    await clickOn('[data-kind=folder][data-path="web-app"]');
    await clickOn('[data-kind=folder][data-path="web-app/src"]');
    const colour = (path: string) => run<string>(`return getComputedStyle(document.querySelector('[data-path="' + arguments[0] + '"]')).color`, path);
    await waitFor("the changed file's colour", async () => (await colour("web-app/src/app.ts")) === "rgb(212, 147, 13)");
    expect(await colour("web-app/src/added.ts")).toBe("rgb(46, 160, 67)");
    expect(await colour("web-app/src")).toBe("rgb(212, 147, 13)");
    expect(await colour("web-app/README.md")).not.toMatch(/rgb\((212, 147, 13|46, 160, 67)\)/);
  });

  it("opens a change side by side in the diff tab and stages one of its hunks", async () => {
    await showView("Git");
    await clickOn('[data-slot=change-row][data-path="web-app/src/app.ts"]');
    await waitFor("the diff's title", () => run<boolean>(`return document.querySelector("[data-slot=diff-editor]")?.innerText.includes("src/app.ts (Working Tree)") ?? false`));
    await waitFor("two hunk buttons", () => run<boolean>(`return document.querySelectorAll("[data-slot=hunk-button]").length === 2`));
    const sides = await run<{ left: number; right: number; top: number; topB: number; textA: string; textB: string }>(
      `const [a, b] = document.querySelectorAll("[data-slot=diff-view] .cm-mergeView .cm-editor");
       const ra = a.getBoundingClientRect(), rb = b.getBoundingClientRect();
       return { left: ra.left, right: rb.left, top: ra.top, topB: rb.top, textA: a.querySelector(".cm-content").innerText, textB: b.querySelector(".cm-content").innerText }`,
    );
    expect(sides.right).toBeGreaterThan(sides.left + 100);
    expect(sides.topB).toBe(sides.top);
    expect(sides.textA).toContain("sixteen = 16;");
    expect(sides.textB).toContain("sixteen = 66;");
    // Each button sits 2 px below the top of its hunk's first line on the right (hunks: lines 1-5 and 13-18).
    const placed = await run<{ start: number; button: number; line: number }[]>(
      `const lines = document.querySelectorAll("[data-slot=diff-view] .cm-mergeView .cm-editor")[1].querySelectorAll(".cm-line");
       return [...document.querySelectorAll("[data-slot=hunk-button]")].map((b) => ({
         start: Number(b.dataset.newStart), button: b.getBoundingClientRect().top, line: lines[Number(b.dataset.newStart) - 1].getBoundingClientRect().top }))`,
    );
    expect(placed.map((p) => p.start)).toEqual([1, 13]);
    for (const p of placed) expect(Math.abs(p.button - (p.line + 2))).toBeLessThan(2);

    await w.host.session.click('[data-slot=hunk-button][data-new-start="13"]');
    await waitFor("one hunk left in the tab", () => run<boolean>(`return document.querySelectorAll("[data-slot=hunk-button]").length === 1`));
    expect(git("diff", "--cached", "--", "src/app.ts")).toMatch(/^\+export const sixteen = 66;$/m);
    expect(git("diff", "--cached", "--", "src/app.ts")).not.toContain("two = 22");
    expect(git("diff", "--", "src/app.ts")).toMatch(/^\+export const two = 22;$/m);
    await waitFor("the file in both lists", async () => (await rows()).filter((r) => r.path === "web-app/src/app.ts").length === 2);
    // The tab still shows the working tree: the rest of the change, with its one button.
    expect(await run<string>(`return document.querySelector("[data-slot=diff-editor]").innerText`)).toContain("src/app.ts (Working Tree)");
    expect(await run<string[]>(`return [...document.querySelectorAll("[data-slot=hunk-button]")].map((b) => b.textContent + "@" + b.dataset.newStart)`)).toEqual(["Stage Hunk@1"]);
  });

  it("commits a message typed with real keys, and the graph shows the commit at its top", async () => {
    // The row's plus shows while the pointer is over the row.
    const added = '[data-slot=change-row][data-path="web-app/src/added.ts"]';
    await pointAt(added);
    await pointAt(`${added} button[aria-label=Stage]`, 0);
    await waitFor("the added file staged", async () => (await rows()).some((r) => r.path === "web-app/src/added.ts" && r.staged));
    await run(`document.querySelector("textarea[aria-label='Commit message']").focus()`);
    w.type("Stage sixteen");
    w.key("Return", "Return");
    w.type("Only the second hunk.");
    await waitFor("the typed message", () => run<boolean>(`return document.querySelector("textarea[aria-label='Commit message']").value === "Stage sixteen\\n\\nOnly the second hunk."`));
    await clickOn("[data-slot=sidebar-git] button", "Commit", true);
    await toastShown("Committed: Stage sixteen");
    expect(git("log", "-1", "--format=%B")).toBe("Stage sixteen\n\nOnly the second hunk.");
    expect(await run<string>(`return document.querySelector("textarea[aria-label='Commit message']").value`)).toBe("");
    expect(gitIn(project(), "status", "--porcelain")).toBe(" M src/app.ts\n");

    await clickOn("[data-slot=collapsible-section] button[aria-expanded=false]", "Commit Graph");
    await waitFor("the graph's rows", async () => (await graphSubjects()).length === 2);
    expect(await graphSubjects()).toEqual([expect.stringContaining("Stage sixteen"), expect.stringContaining("initial")]);
  });

  it("pushes into the bare remote and pulls a commit made in another clone", async () => {
    await clickOn("button[aria-label='More actions']");
    await waitFor("the menu above the button", () => run<boolean>(`return document.querySelector("[role=menu]") !== null`));
    expect(await run<{ width: number; above: boolean }>(
      `const m = document.querySelector("[role=menu]");
       return { width: m.offsetWidth, above: m.getBoundingClientRect().bottom <= document.querySelector("button[aria-label='More actions']").getBoundingClientRect().top }`,
    )).toEqual({ width: 144, above: true });
    await menuItem("Push");
    await toastShown("Pushed to remote");
    expect(gitIn(w.demoBare, "log", "-1", "--format=%s", "main").trim()).toBe("Stage sixteen");

    gitIn(other, "clone", "-q", w.demoBare, "clone");
    const clone = join(other, "clone");
    writeFileSync(join(clone, "NOTES.md"), "from elsewhere\n");
    gitIn(clone, "add", "NOTES.md");
    gitIn(clone, "commit", "-qm", "From elsewhere");
    gitIn(clone, "push", "-q", "origin", "HEAD:main");

    await clickOn("button[aria-label='More actions']");
    await menuItem("Pull");
    await toastShown("Pulled from remote");
    expect(git("log", "-1", "--format=%s")).toBe("From elsewhere");
    expect(readFileSync(join(project(), "NOTES.md"), "utf8")).toBe("from elsewhere\n");
    await reopenGraph();
    await waitFor("the pulled commit at the top", async () => (await graphSubjects())[0]?.includes("From elsewhere") ?? false);
  });

  it("creates a branch at a commit through the graph's prompt and checks a commit out", async () => {
    const initial = git("rev-list", "--max-parents=0", "HEAD");
    await rightClick(`[data-slot=git-graph-row][data-hash="${initial}"]`);
    await menuItem("Create Branch Here");
    await waitFor("the prompt", async () => (await w.host.session.alertText().catch(() => null)) === "Branch name:");
    await w.host.session.sendAlertText("from-initial");
    await w.host.session.acceptAlert();
    await waitFor("the branch", async () => git("branch", "--list", "from-initial") !== "");
    expect(git("rev-parse", "from-initial")).toBe(initial);
    // A dismissed prompt creates nothing.
    const branches = () => git("for-each-ref", "--format=%(refname:short)", "refs/heads");
    expect(branches()).toBe("from-initial\nmain");
    await rightClick(`[data-slot=git-graph-row][data-hash="${initial}"]`);
    await menuItem("Create Branch Here");
    await waitFor("the prompt again", async () => (await w.host.session.alertText().catch(() => null)) === "Branch name:");
    await w.host.session.dismissAlert();
    await waitFor("the prompt gone", async () => (await w.host.session.alertText().then(() => false, () => true)));

    const staged = git("rev-parse", "HEAD~1");
    await rightClick(`[data-slot=git-graph-row][data-hash="${staged}"]`);
    await menuItem("Checkout (detached)");
    await waitFor("HEAD detached at the commit", async () => git("rev-parse", "HEAD") === staged && git("rev-parse", "--abbrev-ref", "HEAD") === "HEAD");
    expect(branches()).toBe("from-initial\nmain");
  });
});
