// Starts the update-server stand-in.
//
//   --port <n>              0 picks a free one; default: the build setting ports.updateServer
//   --key <file>            publisher's secret key; default <build>/keys/daemon-publisher.key
//   --daemon <file>         daemon executable to pack; default <build>/standins/quillbeck-daemon
//                           when it exists, else a small placeholder script
//   --sidecar <dir>         companion programs to pack (every regular file in it); default: two
//                           small placeholder scripts
//   --release-version <v>   default: what the daemon prints for --version, else the app version
//   --minisign <program>    default: minisign on PATH
//   --test-controls         serve the fault controls under /control/<name>/
//   --exit-on-stdin-close   end when standard input closes (a test that started it over a pipe)
//
// <build> is $QUILLBECK_BUILD_DIR, else the repository's build/. Once listening it prints one line:
// "update-server listening on http://127.0.0.1:<port>".
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { loadSettings, repoRoot } from "../../../config/load.mjs";
import { startUpdateServer } from "./index.ts";
import { dummyDaemon, standinSidecar } from "./release.ts";

function argValue(name: string): string | undefined {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

function fatal(message: string): never {
  console.error(`update-server: ${message}`);
  process.exit(2);
}

const settings = loadSettings();
const buildDir = resolve(process.env.QUILLBECK_BUILD_DIR ?? join(repoRoot, "build"));

const portArg = argValue("--port");
const port = portArg !== undefined ? Number(portArg) : Number(settings.ports.updateServer);
if (!Number.isInteger(port) || port < 0 || port > 65535) fatal(`invalid port ${portArg}`);

const keyFile = resolve(argValue("--key") ?? join(buildDir, "keys", "daemon-publisher.key"));
if (!existsSync(keyFile)) fatal(`no publisher key at ${keyFile} (the CMake build generates it)`);

const daemonArg = argValue("--daemon");
const defaultDaemon = join(buildDir, "standins", "quillbeck-daemon");
const daemonPath = daemonArg ? resolve(daemonArg) : existsSync(defaultDaemon) ? defaultDaemon : undefined;
if (daemonPath && !existsSync(daemonPath)) fatal(`no daemon executable at ${daemonPath}`);

function daemonVersion(): string | undefined {
  if (!daemonPath) return undefined;
  try {
    const out = execFileSync(daemonPath, ["--version"], { timeout: 10_000, encoding: "utf8" }).trim();
    return out || undefined;
  } catch {
    return undefined;
  }
}
const version = argValue("--release-version") ?? daemonVersion() ?? String(settings.appVersion);

let sidecar: Record<string, Buffer | string> = standinSidecar(version);
const sidecarDir = argValue("--sidecar");
if (sidecarDir) {
  sidecar = {};
  for (const name of readdirSync(sidecarDir)) {
    const p = join(sidecarDir, name);
    if (statSync(p).isFile()) sidecar[name] = readFileSync(p);
  }
}

const server = await startUpdateServer({
  port,
  secretKeyFile: keyFile,
  minisign: argValue("--minisign"),
  version,
  content: { daemon: daemonPath ? readFileSync(daemonPath) : dummyDaemon(version), sidecar },
  testControls: process.argv.includes("--test-controls"),
});
if (!daemonPath) console.error("update-server: no built daemon stand-in found; packing a placeholder");
console.log(`update-server listening on ${server.url}`);

const stop = () => {
  server.close().finally(() => process.exit(0));
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
if (process.argv.includes("--exit-on-stdin-close")) {
  process.stdin.on("end", stop);
  process.stdin.on("close", stop);
  process.stdin.resume();
}
