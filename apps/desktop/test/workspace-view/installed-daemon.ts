// The daemon stand-in installed from its built file on a free loopback port, for the slice tests
// that drive a real workspace: `admin` calls it as the app's origin with the local secret.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { expect } from "vitest";
import { APP_ORIGIN, DaemonSandbox, daemonBinary, freePort, repoRoot } from "@quillbeck/standin-daemon";

export interface InstalledDaemon {
  sandbox: DaemonSandbox;
  base: string;
  admin(path: string, init?: { method?: string; body?: object }): Promise<Response>;
}

export async function installDaemon(): Promise<InstalledDaemon> {
  if (!existsSync(daemonBinary)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  const sandbox = new DaemonSandbox();
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const r = await sandbox.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
  const admin = (path: string, init: { method?: string; body?: object } = {}) =>
    fetch(base + path, {
      method: init.method ?? (init.body ? "POST" : "GET"),
      headers: { origin: APP_ORIGIN, authorization: `Bearer ${sandbox.secret()}`, "content-type": "application/json" },
      body: init.body && JSON.stringify(init.body),
    });
  return { sandbox, base, admin };
}
