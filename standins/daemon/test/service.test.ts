// The command lines and the per-user service: install, restart through the launchctl stand-in,
// provisioning across restarts, uninstall, client mode.
import { rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { APP_ORIGIN, DaemonSandbox, freePort, processAlive, waitFor } from "../src/harness.ts";

const sandboxes: DaemonSandbox[] = [];
function sandbox(): DaemonSandbox {
  const s = new DaemonSandbox();
  sandboxes.push(s);
  return s;
}
afterEach(async () => {
  await Promise.all(sandboxes.splice(0).map((s) => s.dispose()));
});

const get = (port: number, path: string, headers: Record<string, string> = {}) =>
  fetch(`http://127.0.0.1:${port}${path}`, { headers: { origin: APP_ORIGIN, ...headers } });

const alive = processAlive;

describe("quillbeck-daemon command lines", () => {
  it("prints its version, and refuses unknown commands and arguments with the reason", async () => {
    const s = sandbox();
    const version = await s.daemon(["--version"]);
    expect(version).toMatchObject({ code: 0, stdout: "0.8.52\n" });
    for (const args of [["frobnicate"], ["install", "--port", "70000"], ["install", "--port"], ["install", "--bogus"], []]) {
      const r = await s.daemon(args);
      expect(r.code, args.join(" ")).not.toBe(0);
      expect(r.stderr, args.join(" ")).toMatch(/^quillbeck-daemon: /);
    }
  });

  it("install starts the service: pid and secret files (0600 secret), answering on its port", async () => {
    const s = sandbox();
    const port = await freePort();
    const r = await s.daemon(["install", "--port", String(port)]);
    expect(r).toMatchObject({ code: 0 });

    const [pid, pidPort, version] = s.file("daemon.pid").split("\n");
    expect(Number(pid)).toBeGreaterThan(0);
    expect(alive(Number(pid))).toBe(true);
    expect(Number(pidPort)).toBe(port);
    expect(version).toBe("0.8.52");
    expect(statSync(join(s.stateDir, "local-secret")).mode & 0o777).toBe(0o600);
    expect(s.secret()).toMatch(/^[0-9a-f]{64}$/);

    const res = await get(port, "/status");
    expect(res.status).toBe(200);
    expect(await res.json()).toMatchObject({ ok: true, mode: "full" });
  });

  it("a second install restarts the service on the file now in place; uninstall stops it", async () => {
    const s = sandbox();
    const port = await freePort();
    await s.daemon(["install", "--port", String(port)]);
    const first = s.pid();
    const firstSecret = s.secret();

    const again = await s.daemon(["install", "--port", String(port)]);
    expect(again.code).toBe(0);
    const second = s.pid();
    expect(second).not.toBe(first);
    expect(alive(first)).toBe(false);
    expect(s.secret()).not.toBe(firstSecret);
    expect((await get(port, "/status")).status).toBe(200);

    const un = await s.daemon(["uninstall"]);
    expect(un.code).toBe(0);
    await waitFor("the daemon to stop", () => !alive(second));
    await expect(get(port, "/status")).rejects.toThrow();
    // Nothing installed any more: uninstall again is still a success.
    expect((await s.daemon(["uninstall"])).code).toBe(0);
  });

  it("launchctl kickstart -k restarts it with a new pid, and the provisioning survives", async () => {
    const s = sandbox();
    const port = await freePort();
    await s.daemon(["install", "--port", String(port)]);
    const first = s.pid();
    const admin = () => ({ authorization: `Bearer ${s.secret()}` });

    const before = await (await get(port, "/internal/status", admin())).json();
    expect(before).toEqual({ provisioned: false, upstreamState: "never_connected", lastSyncedAt: null, deviceId: null });

    const deviceId = "5f0c6f0e-3b7e-4f7e-9d55-0c6f0e3b7e4f";
    const prov = await fetch(`http://127.0.0.1:${port}/internal/provision`, {
      method: "POST",
      headers: { origin: APP_ORIGIN, "content-type": "application/json", ...admin() },
      // Nothing listens at this address: the link keeps retrying, which is fine here.
      body: JSON.stringify({ deviceId, apiToken: "device-token-1", apiBaseUrl: `http://127.0.0.1:${await freePort()}` }),
    });
    expect(prov.status).toBe(200);
    expect(statSync(join(s.stateDir, "identity.toml")).mode & 0o777).toBe(0o600);
    expect(s.file("identity.toml")).toMatch(/^device_id = "5f0c6f0e-[^"]+"\napi_token = "device-token-1"\napi_base_url = "http:\/\/127\.0\.0\.1:\d+"\nprovisioned_at = "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\n$/);

    const uid = String(process.getuid!());
    const kick = await s.launchctl(["kickstart", "-k", `gui/${uid}/dev.quillbeck.daemon`]);
    expect(kick).toMatchObject({ code: 0, stderr: "" });
    const second = await waitFor("a new daemon.pid", () => {
      try {
        const pid = s.pid();
        return pid !== first && pid;
      } catch {
        return false;
      }
    });
    expect(alive(first)).toBe(false);
    const after = await (await get(port, "/internal/status", admin())).json();
    expect(after).toMatchObject({ provisioned: true, deviceId });
    expect(["never_connected", "retrying"]).toContain(after.upstreamState);
    expect(alive(second)).toBe(true);

    // Re-provisioning a provisioned daemon is accepted.
    const again = await fetch(`http://127.0.0.1:${port}/internal/provision`, {
      method: "POST",
      headers: { origin: APP_ORIGIN, "content-type": "application/json", ...admin() },
      body: JSON.stringify({ deviceId: "another-device", apiToken: "device-token-2", apiBaseUrl: "http://127.0.0.1:1" }),
    });
    expect(again.status).toBe(200);
    expect(await (await get(port, "/internal/status", admin())).json()).toMatchObject({ deviceId: "another-device" });
  });

  it("launchctl kickstart refuses unknown services, other users' domains and malformed targets", async () => {
    const s = sandbox();
    const uid = process.getuid!();
    const cases: [string[], number, RegExp][] = [
      [["kickstart", "-k", `gui/${uid}/dev.quillbeck.daemon`], 113, /Could not find service "dev\.quillbeck\.daemon"/],
      [["kickstart", "-k", `gui/${uid + 1}/dev.quillbeck.daemon`], 1, /is not this user's/],
      [["kickstart", "-k", "dev.quillbeck.daemon"], 64, /bad service target/],
      [["kickstart", "-x", `gui/${uid}/dev.quillbeck.daemon`], 64, /unknown option/],
      [["bootstrap"], 64, /unrecognised subcommand/],
    ];
    for (const [args, code, stderr] of cases) {
      const r = await s.launchctl(args);
      expect(r.code, args.join(" ")).toBe(code);
      expect(r.stderr, args.join(" ")).toMatch(stderr);
    }
  });

  it("POST /update/restart makes the daemon exit and come back as the service", async () => {
    const s = sandbox();
    const port = await freePort();
    await s.daemon(["install", "--port", String(port)]);
    const first = s.pid();
    // A ready update is applied by the restart: the new instance reports its version.
    const json = { origin: APP_ORIGIN, "content-type": "application/json" };
    await fetch(`http://127.0.0.1:${port}/internal/test/update`, { method: "POST", headers: { ...json, authorization: `Bearer ${s.secret()}` }, body: JSON.stringify({ latestVersion: "0.9.1" }) });
    await fetch(`http://127.0.0.1:${port}/update/check`, { method: "POST", headers: json });
    await expect.poll(async () => (await (await get(port, "/update-status")).json()).state).toBe("ready");
    const res = await fetch(`http://127.0.0.1:${port}/update/restart`, { method: "POST", headers: { origin: APP_ORIGIN } });
    expect(res.status).toBe(202);
    const second = await waitFor("the restarted daemon", async () => {
      const pid = (() => {
        try {
          return s.pid();
        } catch {
          return 0;
        }
      })();
      if (!pid || pid === first) return false;
      return (await get(port, "/status")).ok && pid;
    });
    await waitFor("the old instance to exit", () => !alive(first));
    expect(await (await get(port, "/update-status")).json()).toMatchObject({ currentVersion: "0.9.1", state: "idle" });
    expect(s.file("daemon.pid").split("\n")[2]).toBe("0.9.1");
    // The service manager knows the new instance: kickstart -k stops exactly it.
    const kick = await s.launchctl(["kickstart", "-k", `gui/${process.getuid!()}/dev.quillbeck.daemon`]);
    expect(kick.code).toBe(0);
    await waitFor("the old instance to go", () => !alive(second));
  });

  it("a second instance that cannot take the port leaves the running one's secret and pid file alone", async () => {
    const s = sandbox();
    const port = await freePort();
    await s.daemon(["install", "--port", String(port)]);
    const [secret, pidFile] = [s.secret(), s.file("daemon.pid")];
    const second = await s.daemon(["serve", "--port", String(port)]);
    expect(second.code).toBe(1);
    expect(second.stderr).toMatch(/cannot listen on 127\.0\.0\.1:\d+/);
    expect(s.secret()).toBe(secret);
    expect(s.file("daemon.pid")).toBe(pidFile);
    expect((await get(port, "/internal/status", { authorization: `Bearer ${secret}` })).status).toBe(200);
  });

  it("QUILLBECK_DAEMON_PORT moves an install made with the app's port", async () => {
    const port = await freePort();
    const s = new DaemonSandbox({ QUILLBECK_DAEMON_PORT: String(port) });
    sandboxes.push(s);
    expect((await s.daemon(["install", "--port", "19284"])).code).toBe(0);
    expect(s.file("daemon.pid").split("\n")[1]).toBe(String(port));
    expect((await get(port, "/status")).status).toBe(200);
  });

  it("client mode runs no local server but keeps running", async () => {
    const s = sandbox();
    const port = await freePort();
    const r = await s.daemon(["install", "--port", String(port), "--client"]);
    expect(r.code).toBe(0);
    const pid = s.pid();
    expect(alive(pid)).toBe(true);
    await expect(get(port, "/status")).rejects.toThrow();
    expect(s.file("daemon-state.json")).toContain("vmConfigs");
  });

  it("with the never-serve control in place, install registers and starts a daemon that never serves", async () => {
    const s = sandbox();
    const port = await freePort();
    writeFileSync(join(s.stateDir, "test-never-serve"), "");
    expect((await s.daemon(["install", "--port", String(port)])).code).toBe(0);
    expect(alive(s.pid())).toBe(true);
    await expect(get(port, "/status")).rejects.toThrow();
    rmSync(join(s.stateDir, "test-never-serve"));
    expect((await s.daemon(["install", "--port", String(port)])).code).toBe(0);
    expect((await get(port, "/status")).ok).toBe(true);
  });
});
