// The identity service's local emulator: firebase-tools' Auth emulator (no Java), project
// `demo-quillbeck`, UI off. Each instance gets its own folder for its configuration, its
// firebase-tools settings and its temporary files, so instances never share state, and runs
// with everything that would reach the network turned off (update check, MOTD, usage).
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
/** The committed emulator configuration; ports are filled in per instance. */
export const baseConfigPath = join(here, "..", "firebase.json");

export interface EmulatorOptions {
  /** Auth emulator port; 0 picks a free one. */
  port: number;
  host?: string;
  projectId?: string;
  /** Folder for the instance's files; a temporary one (removed at stop) by default. */
  stateDir?: string;
  /** How long to wait for the emulator to answer. */
  timeoutMs?: number;
  /** Receives the emulator's output lines. */
  onOutput?: (text: string) => void;
}

export interface RunningEmulator {
  /** host:port, for FIREBASE_AUTH_EMULATOR_HOST and the web client. */
  hostPort: string;
  url: string;
  projectId: string;
  child: ChildProcess;
  stop(): Promise<void>;
}

export function freePort(host = "127.0.0.1"): Promise<number> {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.unref();
    server.on("error", fail);
    server.listen(0, host, () => {
      const { port } = server.address() as { port: number };
      server.close(() => ok(port));
    });
  });
}

function firebaseBin(): string {
  const require = createRequire(import.meta.url);
  const pkg = require.resolve("firebase-tools/package.json");
  return join(dirname(pkg), "lib", "bin", "firebase.js");
}

/** True once the Auth emulator answers its root with `ready`. */
export async function emulatorAnswers(url: string): Promise<boolean> {
  try {
    const res = await fetch(`${url}/`, { signal: AbortSignal.timeout(1000) });
    const body = (await res.json()) as { authEmulator?: { ready?: boolean } };
    return body.authEmulator?.ready === true;
  } catch {
    return false;
  }
}

export async function startIdentityEmulator(options: EmulatorOptions): Promise<RunningEmulator> {
  // A free port can be taken by another process before the emulator binds it (tests start many
  // servers side by side); ports we picked ourselves are picked again a few times.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startOnce(options);
    } catch (err) {
      // A port taken under us shows as a port error, or as the tools' "unexpected error" when it
      // is the hub's or the logging port: both are tried again on fresh ports.
      const taken = err instanceof Error && /port taken|is not open|exited early|failed to start/i.test(err.message);
      if (!taken || options.port || attempt >= 4) throw err;
    }
  }
}

/** The end of the tools' own log, which names the error their console output leaves out. */
function debugLog(dir: string): string {
  try {
    const text = readFileSync(join(dir, "firebase-debug.log"), "utf8");
    return `\nfirebase-debug.log (end):\n${text.slice(-3000)}`;
  } catch {
    return "";
  }
}

async function startOnce(options: EmulatorOptions): Promise<RunningEmulator> {
  const host = options.host ?? "127.0.0.1";
  const projectId = options.projectId ?? "demo-quillbeck";
  const port = options.port || (await freePort(host));
  const ownDir = options.stateDir === undefined;
  const dir = options.stateDir ?? mkdtempSync(join(tmpdir(), "qb-identity-"));
  for (const sub of ["config", "tmp", "home"]) mkdirSync(join(dir, sub), { recursive: true });

  // The hub and logging ports would default to fixed numbers; pick free ones.
  const base = JSON.parse(readFileSync(baseConfigPath, "utf8"));
  const config = {
    ...base,
    emulators: {
      ...base.emulators,
      auth: { ...base.emulators.auth, host, port },
      hub: { host, port: await freePort(host) },
      logging: { host, port: await freePort(host) },
    },
  };
  const configPath = join(dir, "firebase.json");
  writeFileSync(configPath, JSON.stringify(config, null, 2));

  const child = spawn(
    process.execPath,
    [firebaseBin(), "emulators:start", "--only", "auth", "--project", projectId, "--config", configPath],
    {
      cwd: dir,
      stdio: ["ignore", "pipe", "pipe"],
      env: {
        ...process.env,
        HOME: join(dir, "home"),
        XDG_CONFIG_HOME: join(dir, "config"),
        TMPDIR: join(dir, "tmp"),
        NO_UPDATE_NOTIFIER: "1",
        // firebase-tools skips its start-up MOTD fetch under CI; usage reporting stays off with a fresh
        // settings folder.
        CI: "true",
        NO_COLOR: "1",
        FORCE_COLOR: "0",
      },
    },
  );
  let output = "";
  const onData = (d: Buffer) => {
    const text = d.toString();
    output = (output + text).slice(-20_000);
    options.onOutput?.(text);
  };
  child.stdout!.on("data", onData);
  child.stderr!.on("data", onData);
  const exited = new Promise<void>((ok) => child.once("exit", () => ok()));

  const url = `http://${host}:${port}`;
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
    }
    if (ownDir) rmSync(dir, { recursive: true, force: true });
  };

  const deadline = Date.now() + (options.timeoutMs ?? 60_000);
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) {
      const log = debugLog(dir);
      await stop();
      throw new Error(`start identity emulator: it exited early:\n${output}${log}`);
    }
    // The tools report a failure of one of their servers and go on for a moment before they end.
    if (/An unexpected error has occurred/.test(output)) {
      const log = debugLog(dir);
      await stop();
      throw new Error(`start identity emulator: it failed to start:\n${output}${log}`);
    }
    if (/All emulators ready/.test(output) && (await emulatorAnswers(url))) break;
    if (Date.now() > deadline) {
      await stop();
      throw new Error(`start identity emulator: no answer on ${url}:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return { hostPort: `${host}:${port}`, url, projectId, child, stop };
}
