// The daemon status watcher and daemon_start seen from the page: "daemon://status" follows the
// stand-in daemon as it starts, is killed and is restarted through the service manager.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../lib/processes.ts";
import { builtDaemon, daemonHostEnv, daemonVersion, invoke, uninstallDaemon, type DaemonHostEnv } from "./daemon-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

type Status = { installed: boolean; running: boolean; port: number | null; installedVersion: string | null };

describe("the daemon status watcher", () => {
  let desktop: Desktop;
  let host: Host;
  let setup: DaemonHostEnv;
  const version = daemonVersion();

  beforeAll(async () => {
    desktop = await startDesktop();
    // No update server is needed: the daemon is placed and started from outside the app.
    setup = await daemonHostEnv("http://127.0.0.1:9");
    host = await launchHost(desktop, { home: setup.home, env: setup.env });
    await host.session.evaluate(`(async () => {
      window.__statuses = [];
      await window.__QUILLBECK__.listen("daemon://status", (e) => window.__statuses.push(e.payload));
    })()`);
  });
  afterAll(async () => {
    if (host) uninstallDaemon(host);
    await host?.stop();
    await desktop?.stop();
    setup?.remove();
  });

  const statuses = () => host.session.execute<Status[]>("return window.__statuses");
  const nextStatus = (after: number, want: Partial<Status>) =>
    waitFor(`a status ${JSON.stringify(want)}`, async () => {
      const seen = (await statuses()).slice(after);
      return seen.find((s) => Object.entries(want).every(([k, v]) => (s as any)[k] === v));
    });

  it("reports the daemon as it starts, dies and is restarted", async () => {
    // Nothing runs yet. (The watcher's first report may come before the page listens.)
    expect(await host.session.evaluate(invoke("daemon_status"))).toEqual({
      ok: { installed: false, running: false, port: null, installedVersion: null },
    });
    expect((await statuses()).every((s) => !s.running)).toBe(true);

    // The daemon registers its service and starts, as the app's installation would make it.
    const exe = join(host.stateDir, "bin", "quillbeck-daemon");
    mkdirSync(join(host.stateDir, "bin"), { recursive: true });
    copyFileSync(builtDaemon, exe);
    execFileSync(exe, ["install", "--port", "19284"], { env: host.env, timeout: 30_000 });
    let count = (await statuses()).length;
    const up = await nextStatus(count, { running: true });
    expect(up).toEqual({ installed: true, running: true, port: setup.daemonPort, installedVersion: version });
    expect(await host.session.evaluate(invoke("daemon_status"))).toEqual({ ok: up });

    // Killed outright: its pid file stays, nothing answers any more.
    const pid = Number(readFileSync(join(host.stateDir, "daemon.pid"), "utf8").split("\n")[0]);
    count = (await statuses()).length;
    process.kill(pid, "SIGKILL");
    const down = await nextStatus(count, { running: false });
    expect(down).toEqual({ installed: true, running: false, port: null, installedVersion: version });

    // daemon_start restarts the service through launchctl.
    count = (await statuses()).length;
    expect(await host.session.evaluate(invoke("daemon_start"))).toEqual({ ok: null });
    const back = await nextStatus(count, { running: true });
    expect(back).toEqual({ installed: true, running: true, port: setup.daemonPort, installedVersion: version });

    // Every report was a change: never two equal running states in a row.
    const all = await statuses();
    for (let i = 1; i < all.length; i++)
      expect(all[i].running !== all[i - 1].running || all[i].installedVersion !== all[i - 1].installedVersion).toBe(true);
  });
});
