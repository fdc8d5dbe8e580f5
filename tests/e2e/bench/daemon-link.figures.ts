// Daemon-link figures in the real window: the HTTP client's round trip to the local daemon
// stand-in beside a bare fetch of the same URL, and the health poll's traffic at idle. Each figure
// is written as a record for the report of `make bench` (tests/bench/records.mjs).
import { copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, it } from "vitest";
import { writeRecord } from "../../bench/records.mjs";
import { repoRoot, waitFor } from "../lib/processes.ts";
import { builtDaemon, daemonHostEnv, uninstallDaemon, type DaemonHostEnv } from "../native/daemon-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "../native/harness.ts";

const release = join(repoRoot, "build/release/bin/quillbeck");
let desktop: Desktop;
let host: Host;
let setup: DaemonHostEnv;

beforeAll(async () => {
  desktop = await startDesktop();
  setup = await daemonHostEnv("http://127.0.0.1:9");
  host = await launchHost(desktop, { home: setup.home, env: setup.env, binary: existsSync(release) ? release : undefined });
  const exe = join(host.stateDir, "bin", "quillbeck-daemon");
  mkdirSync(join(host.stateDir, "bin"), { recursive: true });
  copyFileSync(builtDaemon, exe);
  execFileSync(exe, ["install", "--port", "19284"], { env: host.env, timeout: 30_000 });
  await waitFor("the daemon store to read running", async () =>
    (await host.session.execute<any>("return window.__QB_TEST_HOOKS__.daemonState().status?.running")) === true, 30_000);
});
afterAll(async () => {
  if (host) uninstallDaemon(host);
  await host?.stop();
  await desktop?.stop();
  setup?.remove();
});

// The page's clock may be coarse (WebKit rounds to 1 ms), so the mean over all calls is given too.
const stats = (ms: number[]) => {
  const s = [...ms].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)]!, p95: s[Math.floor(s.length * 0.95)]!, mean: s.reduce((a, b) => a + b, 0) / s.length };
};
const fmt = (v: number) => `${v.toFixed(3)} ms`;

it("client round trip against a bare fetch", async () => {
  const r = await host.session.evaluate<{ client: number[]; bare: number[] }>(`(async () => {
    const h = window.__QB_TEST_HOOKS__;
    const url = "http://127.0.0.1:${setup.daemonPort}/status";
    const client = [], bare = [];
    for (let i = 0; i < 50; i++) { await h.daemonCall("GET", "/status"); await (await fetch(url)).json(); }
    for (let i = 0; i < 1000; i++) {
      let t = performance.now(); await h.daemonCall("GET", "/status"); client.push(performance.now() - t);
      t = performance.now(); await (await fetch(url)).json(); bare.push(performance.now() - t);
    }
    return { client, bare };
  })()`);
  if (r.err) throw new Error(r.err);
  const c = stats(r.ok!.client);
  const b = stats(r.ok!.bare);
  const over = (x: number, y: number) => `${((x / y - 1) * 100).toFixed(1)} %`;
  console.log(
    `daemon HTTP client, local GET /status x1000: client median ${fmt(c.median)} p95 ${fmt(c.p95)} mean ${fmt(c.mean)}; ` +
      `bare fetch median ${fmt(b.median)} p95 ${fmt(b.p95)} mean ${fmt(b.mean)}; ` +
      `client over bare: median ${over(c.median, b.median)}, mean ${over(c.mean, b.mean)} (goal <= 10 %)`,
  );
  writeRecord({
    id: "daemon_link.status_round_trip", value: c.median, floor: b.median, runs: r.ok!.client.length, median: c.median, p95: c.p95,
    notes: `mean ${fmt(c.mean)} against ${fmt(b.mean)}; bare fetch p95 ${fmt(b.p95)}; local GET /status in the real window`,
  });

});

it("health poll at idle over 60 s", async () => {
  const secret = () => readFileSync(join(host.stateDir, "local-secret"), "utf8").trim();
  const control = (method: string) =>
    fetch(`http://127.0.0.1:${setup.daemonPort}/internal/test/requests`, {
      method,
      headers: { origin: "quillbeck-app://localhost", authorization: `Bearer ${secret()}` },
    });
  await host.session.execute(`
    window.__benchInvokes = 0;
    const q = window.__QUILLBECK__;
    const real = q.invoke.bind(q);
    q.invoke = (cmd, ...rest) => { if (cmd === "daemon_status") window.__benchInvokes++; return real(cmd, ...rest); };`);
  await control("DELETE");
  await new Promise((r) => setTimeout(r, 60_000));
  const { requests } = (await (await control("GET")).json()) as { requests: { path: string; method: string }[] };
  const polls = requests.filter((q) => q.path === "/status" && q.method === "GET").length;
  const invokes = await host.session.execute<number>("return window.__benchInvokes");
  console.log(`health poll, 60 s at idle: GET /status ${polls} (goal 6); daemon_status calls ${invokes} (goal 0)`);
  writeRecord({ id: "daemon_link.idle_health_requests", value: polls, floor: null, runs: 1, notes: "GET /status over 60 s at idle" });
  writeRecord({ id: "daemon_link.idle_status_calls", value: invokes, floor: null, runs: 1, notes: "daemon_status calls over 60 s at idle" });
});
