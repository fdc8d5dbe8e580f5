// The framework's window and menu in the real host: sizes, and menu items as GTK actions on the
// session bus (org.gtk.Actions on the app's object path), the way a test or a desktop shell calls them.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

const run = promisify(execFile);
const appId = "dev.quillbeck.desktop";
const objectPath = "/dev/quillbeck/desktop";

describe("the framework's window and menu", () => {
  let desktop: Desktop;
  let host: Host;
  const gdbus = (...args: string[]) =>
    run("gdbus", ["call", "--session", "--dest", appId, "--object-path", objectPath, ...args], { env: desktop.env });
  const activate = (action: string) => gdbus("--method", "org.gtk.Actions.Activate", action, "[]", "{}");

  beforeAll(async () => {
    desktop = await startDesktop();
    host = await launchHost(desktop);
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
  });

  it("exposes every menu item as an action of the application", async () => {
    const { stdout } = await gdbus("--method", "org.gtk.Actions.List");
    for (const action of ["menu.check-for-updates", "quit", "undo", "redo", "cut", "copy", "paste", "select-all"])
      expect(stdout).toContain(`'${action}'`);
  });

  it("turns a custom item into one menu event (the app sends it on as an event to the page)", async () => {
    const { session } = host;
    await session.execute(`
      window.__menuSeen = [];
      window.__QUILLBECK__.listen("check-for-updates", (e) => window.__menuSeen.push(e.payload))
        .then(() => { window.__menuListening = true; });`);
    await waitForPage(host, "window.__menuListening === true");
    await activate("menu.check-for-updates");
    await waitForPage(host, "window.__menuSeen.length >= 1");
    // Edit items and Quit's neighbours raise no event: activations run in order, so by the time the
    // second custom item's event is here, anything the Edit items sent would be too.
    await activate("select-all");
    await activate("copy");
    await activate("menu.check-for-updates");
    await waitForPage(host, "window.__menuSeen.length >= 2");
    expect(await session.execute("return window.__menuSeen")).toEqual([null, null]);
  });

  it("runs the standard Edit items on the focused text of the webview", async () => {
    const { session } = host;
    await session.execute(`
      const t = document.createElement("textarea");
      t.id = "menu-edit-probe";
      t.value = "select me";
      document.body.appendChild(t);
      t.focus();
      t.setSelectionRange(0, 0);`);
    await activate("select-all");
    await waitForPage(
      host,
      "(() => { const t = document.getElementById('menu-edit-probe'); return t.selectionStart === 0 && t.selectionEnd === 9; })()",
    );
  });

  it("opens at the configured inner size and keeps its minimum", async () => {
    const { session } = host;
    const inner = () => session.execute<{ w: number; h: number }>("return { w: window.innerWidth, h: window.innerHeight }");
    expect(await inner()).toEqual({ w: 1200, h: 800 });
    await session.setWindowRect({ width: 400, height: 300 });
    await waitForPage(host, "window.innerWidth < 1200");
    const small = await inner();
    expect(small.w).toBeGreaterThanOrEqual(900);
    expect(small.h).toBeGreaterThanOrEqual(600);
  });
});

async function waitForPage(host: Host, condition: string): Promise<void> {
  const until = Date.now() + 20_000;
  while (Date.now() < until) {
    if (await host.session.execute(`return Boolean(${condition})`)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`page condition never held: ${condition}`);
}
