// Helpers for tests and journeys that run the built daemon stand-in: a temporary HOME and state
// folder, the executable copied to <state>/bin/quillbeck-daemon as the app places it, commands
// run against it, and clean-up.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
/** Where `npm run build -w standins/daemon` (and `make build`) puts the executable. */
export const daemonBinary = join(repoRoot, "build/standins/quillbeck-daemon");
export const launchctlStandin = join(repoRoot, "apps/desktop/native/platform/linux/launchctl");
export const ioregStandin = join(repoRoot, "apps/desktop/native/platform/linux/ioreg");
export const APP_ORIGIN = "quillbeck-app://localhost";

export { isAlive as processAlive } from "./service/records.ts";

export function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.on("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => ok(port));
    });
  });
}

export interface RunResult {
  code: number;
  stdout: string;
  stderr: string;
}

export function run(cmd: string, args: string[], env: NodeJS.ProcessEnv, timeoutMs = 30_000): Promise<RunResult> {
  return new Promise((ok) => {
    execFile(cmd, args, { env, timeout: timeoutMs, encoding: "utf8" }, (err, stdout, stderr) => {
      const code = err ? (typeof (err as { code?: unknown }).code === "number" ? ((err as { code: number }).code) : 1) : 0;
      ok({ code, stdout, stderr });
    });
  });
}

/** A sandbox: its own HOME (so its own service records) and state folder with the daemon in bin/. */
export class DaemonSandbox {
  readonly root = mkdtempSync(join(tmpdir(), "qb-daemon-"));
  readonly home = join(this.root, "home");
  readonly stateDir = join(this.root, "state");
  readonly exe = join(this.stateDir, "bin", "quillbeck-daemon");
  readonly env: NodeJS.ProcessEnv;

  constructor(extraEnv: NodeJS.ProcessEnv = {}) {
    mkdirSync(this.home, { recursive: true });
    mkdirSync(dirname(this.exe), { recursive: true });
    copyFileSync(daemonBinary, this.exe);
    this.env = {
      PATH: process.env.PATH,
      HOME: this.home,
      SHELL: "/bin/sh",
      LANG: "C.UTF-8",
      QUILLBECK_STATE_DIR: this.stateDir,
      ...extraEnv,
    };
  }

  daemon(args: string[]): Promise<RunResult> {
    return run(this.exe, args, this.env);
  }

  launchctl(args: string[]): Promise<RunResult> {
    return run(launchctlStandin, args, this.env);
  }

  file(name: string): string {
    return readFileSync(join(this.stateDir, name), "utf8");
  }

  secret(): string {
    return this.file("local-secret").trim();
  }

  pid(): number {
    return Number(this.file("daemon.pid").split("\n")[0]);
  }

  async dispose(): Promise<void> {
    await this.daemon(["uninstall"]);
    rmSync(this.root, { recursive: true, force: true });
  }
}

/** A daemon run in the foreground (`serve`), for a second device in mesh tests. */
export function serve(sandbox: DaemonSandbox, port: number, env: NodeJS.ProcessEnv = {}): { child: ChildProcess; stop(): Promise<void> } {
  const child = spawn(sandbox.exe, ["serve", "--port", String(port)], { env: { ...sandbox.env, ...env }, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  child.stderr!.on("data", (d) => (log += d));
  return {
    child,
    stop: () =>
      new Promise<void>((ok) => {
        if (child.exitCode !== null || child.signalCode !== null) return ok();
        child.once("exit", () => ok());
        child.kill("SIGTERM");
      }),
  };
}

export async function waitFor<T>(what: string, probe: () => Promise<T | undefined | null | false> | T | undefined | null | false, timeoutMs = 15_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < deadline) {
    try {
      const v = await probe();
      if (v) return v as T;
    } catch (err) {
      last = err;
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${(last as Error).message}` : ""}`);
}
