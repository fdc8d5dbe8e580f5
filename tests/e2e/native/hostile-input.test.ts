// The real host under hostile input from its own page and planted files: a too-deep argument, a
// FIFO where a store file should be, a FIFO in the place of daemon.pid. Each is answered with an
// error (or "no record"), and the host answers get_hostname at once after each.
import { execFileSync } from "node:child_process";
import { hostname } from "node:os";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

describe("the host under hostile input", () => {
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

  const call = (cmd: string, args: unknown = {}) =>
    host.session.evaluate("await window.__QUILLBECK__.invoke(arguments[0], arguments[1])", cmd, args);
  // The page builds the deep value itself: 10,000 levels of arrays under an undeclared key.
  const callDeep = (cmd: string, levels: number) =>
    host.session.evaluate(
      `await (() => { let v = 1; for (let i = 0; i < arguments[1]; i++) v = [v]; return window.__QUILLBECK__.invoke(arguments[0], { junk: v }); })()`,
      cmd,
      levels,
    );
  const answersAtOnce = async () => expect(await call("get_hostname")).toEqual({ ok: hostname() });

  it("refuses each with an error and keeps answering", async () => {
    expect(await callDeep("get_hostname", 10_000)).toEqual({
      err: "invoke get_hostname: the arguments are nested deeper than 128 levels",
    });
    await answersAtOnce();

    const stores = join(host.home, ".local/share/dev.quillbeck.desktop/stores");
    mkdirSync(stores, { recursive: true });
    execFileSync("mkfifo", [join(stores, "planted.json")]);
    expect(await call("store.load", { path: "planted.json" })).toEqual({
      err: `store.load: read ${join(stores, "planted.json")}: not a regular file`,
    });
    await answersAtOnce();

    execFileSync("mkfifo", [join(host.stateDir, "daemon.pid")]);
    expect(await call("daemon_status")).toEqual({
      ok: { installed: false, running: false, port: null, installedVersion: null },
    });
    await answersAtOnce();
  });
});
