// The OAuth loopback listener and the page's own dialogs, from the real page.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

describe("oauth loopback and page dialogs", () => {
  let desktop: Desktop;
  let host: Host;
  beforeAll(async () => {
    desktop = await startDesktop();
    host = await launchHost(desktop);
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
  });

  it("reports a redirect to the loopback listener and stops on cancel", async () => {
    const { session } = host;
    await session.evaluate(
      "(window.__redirects = [], await window.__QUILLBECK__.listen('oauth://url', (e) => window.__redirects.push(e.payload)), null)",
    );
    const port = (await session.evaluate("await window.__QUILLBECK__.invoke('oauth.start', {})")).ok as number;
    expect(port).toBeGreaterThan(0);
    const res = await fetch(`http://127.0.0.1:${port}/callback?code=abc&state=s`);
    expect(res.status).toBe(200);
    expect(await res.text()).toContain("return to the app");
    const redirects = await waitFor("the redirect", async () => {
      const r = await session.execute<string[]>("return window.__redirects");
      return r.length ? r : undefined;
    });
    expect(redirects).toEqual([`http://127.0.0.1:${port}/callback?code=abc&state=s`]);
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('oauth.cancel', { port: arguments[0] })", port)).toEqual({
      ok: null,
    });
    await waitFor("the listener to close", async () => {
      try {
        await fetch(`http://127.0.0.1:${port}/again`);
        return false;
      } catch {
        return true;
      }
    });
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('oauth.cancel', { port: arguments[0] })", port)).toEqual({
      err: "oauth.cancel: no listener on that port",
    });
  });

  it("keeps window.confirm and window.prompt working in the webview", async () => {
    const { session } = host;
    const alert = async (method: string, path: string, body?: unknown) => {
      const r = await fetch(`${session.base}/session/${session.id}/alert${path}`, {
        method,
        headers: body ? { "content-type": "application/json" } : {},
        body: body ? JSON.stringify(body) : undefined,
      });
      return ((await r.json()) as any).value;
    };
    await session.execute("setTimeout(() => { window.__confirmed = confirm('Delete this workspace?'); }, 0); return null");
    await waitFor("the confirmation dialog", async () => (await alert("GET", "/text")) === "Delete this workspace?");
    await alert("POST", "/accept", {});
    expect(await waitFor("the answer", () => session.execute("return window.__confirmed"))).toBe(true);

    await session.execute("setTimeout(() => { window.__name = prompt('Name?', 'x'); }, 0); return null");
    await waitFor("the prompt", async () => (await alert("GET", "/text")) === "Name?");
    await alert("POST", "/text", { text: "main-branch" });
    await alert("POST", "/accept", {});
    expect(await waitFor("the answer", () => session.execute("return window.__name"))).toBe("main-branch");
  });

  it("shows native dialogs without holding up the main loop", async () => {
    const { session } = host;
    // The dialogs wait for the user; meanwhile the host keeps answering.
    await session.execute(`
      window.__dialogs = [];
      for (const [cmd, args] of [["dialog.message", { message: "Saved", kind: "info" }], ["dialog.open", { multiple: true }],
                                 ["dialog.save", { defaultPath: "/tmp/notes.txt" }]])
        window.__QUILLBECK__.invoke(cmd, args).then((v) => window.__dialogs.push(v), (e) => window.__dialogs.push("err " + e));
      return null`);
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('app.name', {})")).toEqual({ ok: "Quillbeck" });
    expect(await session.execute("return window.__dialogs")).toEqual([]);
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('dialog.message', {})")).toEqual({
      err: 'invoke dialog.message: argument "message": missing',
    });
  });

  it("answers granted commands this platform cannot serve with a clear error", async () => {
    const call = (cmd: string) => host.session.evaluate("await window.__QUILLBECK__.invoke(arguments[0], {})", cmd);
    for (const cmd of ["tray.new", "menu.popup", "image.size", "window.activity_name", "app.register_listener"])
      expect(await call(cmd)).toEqual({ err: `${cmd}: not supported on this platform` });
    expect(await call("window.set_theme")).toEqual({ err: 'invoke window.set_theme: command not found' });
    expect(await call("app.version")).toEqual({ ok: "0.8.52" });
    expect(await call("window.title")).toEqual({ ok: "Quillbeck" });
    expect((await call("window.inner_size")).ok).toMatchObject({ width: expect.any(Number), height: expect.any(Number) });
  });
});
