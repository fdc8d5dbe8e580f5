// The host at idle against the bare window (the floor, tests/bench/idle_floor.cpp):
//   - host.idle_memory_mb: the proportional set sizes (smaps_rollup) of the program and its WebKit
//     processes, summed, 30 s after its first paint (taken as 2 s after its web process appears:
//     the first-paint switch ends the host, so it is not armed here);
//   - host.watcher_cpu_percent: the CPU time of those processes over the next 60 s, less the bare
//     window's over its 60 s, as a share of one core. The host's runs have the daemon stand-in
//     (build/standins/quillbeck-daemon) serving from their state folder on a free loopback port;
//     its own CPU time is not counted.
// After a warm-up start of each, floor and host runs alternate (QUILLBECK_BENCH_IDLE_RUNS pairs,
// 2 by default), each on one private Xvfb display under its own session bus and process group with
// a fresh HOME. Appends its records to $QUILLBECK_BENCH_RECORDS; asserts nothing.
//   node tests/bench/idle.mjs <quillbeck> <idle_floor>
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { startXvfb } from "./display.mjs";
import { writeRecord as record } from "./records.mjs";
import { setTimeout as sleep } from "node:timers/promises";

const [hostBinary, floorBinary] = process.argv.slice(2);
const pairs = Number(process.env.QUILLBECK_BENCH_IDLE_RUNS ?? 2);
const settleMs = 30_000;
const cpuWindowMs = 60_000;
const clockTicks = 100; // USER_HZ on Linux
const daemonBinary = resolve(dirname(fileURLToPath(import.meta.url)), "../../build/standins/quillbeck-daemon");

function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

/** Starts the daemon stand-in for a run's HOME and state folder; resolves once daemon.pid is written. */
async function startDaemon(home, env) {
  const port = await freePort();
  const state = join(home, "state");
  const daemon = spawn(daemonBinary, ["serve", "--port", String(port)], {
    env: { ...env, HOME: home, QUILLBECK_STATE_DIR: state }, stdio: "ignore", detached: true,
  });
  const stop = () => { try { process.kill(-daemon.pid, "SIGKILL"); } catch { /* gone */ } };
  for (let i = 0; i < 300; i++) {
    if (existsSync(join(state, "daemon.pid"))) return { port, stop };
    if (daemon.exitCode !== null) break;
    await sleep(50);
  }
  stop();
  throw new Error("the daemon stand-in did not start");
}

/** The processes of process group `pgid`, but the session bus the run brought along. */
function groupProcesses(pgid) {
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      if (Number(fields[2]) !== pgid || comm.startsWith("dbus-")) continue;
      pids.push({ pid: Number(name), comm, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      /* ended meanwhile */
    }
  }
  return pids;
}

function pssMb(pids) {
  let kb = 0;
  for (const { pid } of pids) {
    try {
      kb += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
    } catch {
      /* ended meanwhile */
    }
  }
  return kb / 1024;
}

const cpuTicks = (pids) => pids.reduce((sum, p) => sum + p.ticks, 0);

/** Starts `binary`, waits for its first paint; with `measure`, samples memory and CPU as above. */
async function runOnce(binary, env, measure, withDaemon = false) {
  const home = mkdtempSync(join(tmpdir(), "qb-bench-idle-"));
  const daemon = withDaemon ? await startDaemon(home, env) : null;
  try {
    return await runIn(home, binary, daemon ? { ...env, QUILLBECK_DAEMON_PORT: String(daemon.port) } : env, measure);
  } finally {
    daemon?.stop();
  }
}

async function runIn(home, binary, env, measure) {
  const child = spawn("dbus-run-session", ["--", binary], {
    env: { ...env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache"),
           QUILLBECK_STATE_DIR: join(home, "state"), NO_AT_BRIDGE: "1" },
    stdio: "ignore",
    detached: true,
  });
  let exited = null;
  child.once("exit", (code) => { exited = code ?? "by a signal"; });
  const alive = () => {
    if (exited !== null) throw new Error(`${binary} exited ${exited}`);
  };
  try {
    const deadline = Date.now() + 60_000;
    while (!groupProcesses(child.pid).some((p) => p.comm.startsWith("WebKitWebProces"))) {
      alive();
      if (Date.now() > deadline) throw new Error(`${binary} started no web process within 60 s`);
      await sleep(100);
    }
    await sleep(2_000 + (measure ? settleMs : 0));
    alive();
    if (!measure) return {};
    const memory = pssMb(groupProcesses(child.pid));
    const before = cpuTicks(groupProcesses(child.pid));
    const t0 = process.hrtime.bigint();
    await sleep(cpuWindowMs);
    alive();
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    const cpu = ((cpuTicks(groupProcesses(child.pid)) - before) / clockTicks / seconds) * 100;
    return { memory, cpu };
  } finally {
    try { process.kill(-child.pid, "SIGKILL"); } catch { /* gone */ }
    await sleep(200);
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const { display, proc } = await startXvfb();
const env = { ...process.env, DISPLAY: display, GDK_BACKEND: "x11" };
let failed = false;
try {
  await runOnce(floorBinary, env, false);
  await runOnce(hostBinary, env, false);
  const floor = [], host = [];
  for (let i = 0; i < pairs; i++) {
    floor.push(await runOnce(floorBinary, env, true));
    host.push(await runOnce(hostBinary, env, true, true));
  }
  const mem = host.map((h) => h.memory), memFloor = floor.map((f) => f.memory);
  record({ id: "host.idle_memory_mb", value: median(mem), floor: median(memFloor), runs: pairs, median: median(mem),
           min: Math.min(...mem), max: Math.max(...mem), notes: `floor ${memFloor.map((x) => x.toFixed(1)).join(", ")} MB` });
  const cpu = host.map((h, i) => h.cpu - floor[i].cpu);
  record({ id: "host.watcher_cpu_percent", value: median(cpu), floor: null, runs: pairs, median: median(cpu),
           min: Math.min(...cpu), max: Math.max(...cpu),
           notes: `host ${host.map((h) => h.cpu.toFixed(3)).join(", ")} %, bare window ${floor.map((f) => f.cpu.toFixed(3)).join(", ")} %` });
} catch (e) {
  console.error(`idle: ${e.message}`);
  failed = true;
} finally {
  proc.kill();
}
process.exit(failed ? 1 : 0);
