// Where the daemon keeps its files. The app passes no state directory: the daemon lives at
// <state>/bin/quillbeck-daemon and finds the folder from its own location.
import { existsSync, realpathSync } from "node:fs";
import { homedir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";

export const SERVICE_LABEL = "dev.quillbeck.daemon";

/** Absolute path of this executable (the bundled script node runs). */
export function executablePath(): string {
  const script = process.argv[1] ?? "";
  const abs = resolve(script);
  return existsSync(abs) ? abs : script;
}

/**
 * The state directory: the parent of the `bin` folder holding this executable; otherwise
 * `QUILLBECK_STATE_DIR`, else `$HOME/Library/Application Support/Quillbeck` as the app defines it.
 */
export function resolveStateDir(exe = executablePath()): string {
  const folder = dirname(exe);
  if (basename(folder) === "bin") {
    try {
      return dirname(realpathSync(folder));
    } catch {
      return dirname(folder);
    }
  }
  const fromEnv = process.env.QUILLBECK_STATE_DIR;
  if (fromEnv) return resolve(fromEnv);
  const home = process.env.HOME || homedir();
  return join(home, "Library", "Application Support", "Quillbeck");
}

export interface StatePaths {
  root: string;
  pidFile: string;
  localSecret: string;
  identity: string;
  /** The stand-in's own snapshot: VM configurations, scripted phases, applied version. */
  standinState: string;
  log: string;
  workspaces: string;
  bin: string;
  /** Test control (test-hook builds): while this file exists, `serve` starts without serving. */
  neverServe: string;
}

export function statePaths(root: string): StatePaths {
  return {
    root,
    pidFile: join(root, "daemon.pid"),
    localSecret: join(root, "local-secret"),
    identity: join(root, "identity.toml"),
    standinState: join(root, "daemon-state.json"),
    log: join(root, "daemon.log"),
    workspaces: join(root, "workspaces"),
    bin: join(root, "bin"),
    neverServe: join(root, "test-never-serve"),
  };
}

/** The per-user folder of service records that our `launchctl` stand-in reads. */
export function serviceDir(): string {
  if (process.env.QUILLBECK_SERVICE_DIR) return resolve(process.env.QUILLBECK_SERVICE_DIR);
  const home = process.env.HOME || homedir();
  return join(home, ".local", "state", "quillbeck", "services");
}
