// The command lines the app runs: `install --port <n> [--client]`, `uninstall`, `--version`, and
// `serve`, the service's own mode.
import { openSync, readSync, closeSync, statSync } from "node:fs";
import { buildInfo } from "./build-info.ts";
import { executablePath, resolveStateDir, serviceDir, SERVICE_LABEL, statePaths } from "./paths.ts";
import { ServiceRegistry, isAlive, sleep, type ServiceRecord } from "./service/records.ts";
import { parsePidFile } from "./state/files.ts";
import { readTextOrNull } from "./state/files.ts";

export class UsageError extends Error {}

export interface ServeOptions {
  port: number;
  client: boolean;
  stateDir: string;
}

function parsePort(value: string | undefined): number {
  if (value === undefined || !/^\d{1,5}$/.test(value) || Number(value) < 1 || Number(value) > 65535) {
    throw new UsageError(`--port needs a port number (1-65535), got ${value === undefined ? "nothing" : JSON.stringify(value)}`);
  }
  return Number(value);
}

/** Options shared by `install` and `serve`. */
export function parseServeArgs(args: string[]): ServeOptions {
  let port = buildInfo.defaultPort;
  let client = false;
  let stateDir: string | undefined;
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg === "--port") port = parsePort(args[++i]);
    else if (arg.startsWith("--port=")) port = parsePort(arg.slice(7));
    else if (arg === "--client") client = true;
    else if (arg === "--state-dir") {
      stateDir = args[++i];
      if (!stateDir) throw new UsageError("--state-dir needs a folder");
    } else throw new UsageError(`unknown argument ${JSON.stringify(arg)}`);
  }
  return { port, client, stateDir: stateDir ?? resolveStateDir() };
}

function tail(path: string, bytes = 2000): string {
  try {
    const size = statSync(path).size;
    const fd = openSync(path, "r");
    try {
      const len = Math.min(bytes, size);
      const buf = Buffer.alloc(len);
      readSync(fd, buf, 0, len, size - len);
      return buf.toString("utf8");
    } finally {
      closeSync(fd);
    }
  } catch {
    return "";
  }
}

/**
 * Registers the per-user service and (re)starts it on this executable: a second install stops
 * the running instance first, so the new file is what runs. Returns once the new instance has
 * written its daemon.pid (it serves by then), or fails with the reason.
 */
export async function install(args: string[]): Promise<void> {
  const opts = parseServeArgs(args);
  // Journeys run the real app, which installs with 19284: with the test hooks on, this moves the
  // daemon to a port of the test's choosing, the port the host then probes first.
  const override = process.env.QUILLBECK_DAEMON_PORT;
  if (override && buildInfo.testHooks) opts.port = parsePort(override);
  const paths = statePaths(opts.stateDir);
  const registry = new ServiceRegistry(serviceDir());
  const program = executablePath();
  const rec: ServiceRecord = {
    label: SERVICE_LABEL,
    program,
    arguments: ["serve", "--port", String(opts.port), ...(opts.client ? ["--client"] : [])],
    stdout: paths.log,
  };
  const previous = registry.read(SERVICE_LABEL);
  await registry.stop(SERVICE_LABEL, previous?.program ?? program);
  registry.write(rec);
  const pid = registry.start(rec);

  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    const text = readTextOrNull(paths.pidFile);
    const pidRec = text ? parsePidFile(text) : null;
    if (pidRec && pidRec.pid === pid) return;
    if (!isAlive(pid)) {
      const log = tail(paths.log).trim();
      throw new Error(`the daemon exited during start-up${log ? `:\n${log}` : ""}`);
    }
    await sleep(50);
  }
  throw new Error("the daemon did not finish starting within 15s");
}

/** Stops the service and removes its record. Nothing to remove is no failure. */
export async function uninstall(args: string[]): Promise<void> {
  if (args.length) throw new UsageError(`unknown argument ${JSON.stringify(args[0])}`);
  const registry = new ServiceRegistry(serviceDir());
  const rec = registry.read(SERVICE_LABEL);
  await registry.stop(SERVICE_LABEL, rec?.program ?? executablePath());
  registry.remove(SERVICE_LABEL);
}
