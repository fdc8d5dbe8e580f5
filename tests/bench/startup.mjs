// Cold start to the first painted frame: the host against a bare GTK + WebKitGTK window loading an
// empty page (the floor). Each program runs 10 times (BENCH_RUNS), alternating, on one private Xvfb
// display, each run under its own session bus with a fresh HOME. The host's figure is the first
// frame painted after its first route has rendered (signed out, no stand-ins: the sign-in screen);
// its load-finished frame, a signed-in start (a copy of the HOME given as the fourth argument: a
// stored session, the stand-ins running, the dashboard) and the floor painting on the CPU are
// printed beside it. Both programs print start-up marks ("mark <name> <CLOCK_MONOTONIC ns>", the
// clock of process.hrtime), which make the breakdown: medians, in ms from the spawn. Each figure is
// also written as a record for the report (records.mjs): a ratio's record holds the host's median as
// its value and the floor's as its floor; each host mark is a "startup.breakdown.<mark>" record with
// the floor's median of the same mark, when the floor has it.
//
//   node tests/bench/startup.mjs <host> <floor> [<web dist> [<signed-in HOME>]]
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

import { startXvfb } from "./display.mjs";
import { median, timeOnce } from "./first-paint.mjs";
import { writeRecord } from "./records.mjs";

const [hostBinary, floorBinary, distDir, signedInHome] = process.argv.slice(2);
const runs = Number(process.env.BENCH_RUNS) || 10;

const medianMarks = (samples) => {
  const names = [...new Set(samples.flatMap((s) => Object.keys(s.marks)))];
  return Object.fromEntries(names.map((n) => [n, median(samples.map((s) => s.marks[n]).filter((v) => v !== undefined))]));
};
const fmt = (v) => (v === undefined || Number.isNaN(v) ? "" : v.toFixed(1));

/** The gzip size of the entry script and its module preloads, in KB. */
function initialJsKb(dist) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const files = new Set();
  for (const [, src] of html.matchAll(/<script[^>]*type="module"[^>]*src="([^"]+)"/g)) files.add(src);
  for (const [, href] of html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g)) files.add(href);
  let bytes = 0;
  for (const f of files) bytes += gzipSync(readFileSync(join(dist, f.replace(/^\.?\//, ""))), { level: 9 }).length;
  return bytes / 1024;
}

const { display, proc } = await startXvfb();
const env = { ...process.env, DISPLAY: display, GDK_BACKEND: "x11" };
try {
  const floor = [], host = [], signedIn = [], floorCpu = [];
  for (let i = 0; i < runs; i++) {
    floor.push(await timeOnce(floorBinary, env));
    floorCpu.push(await timeOnce(floorBinary, env, undefined, ["--cpu-painting"]));
    host.push(await timeOnce(hostBinary, env));
    if (signedInHome) signedIn.push(await timeOnce(hostBinary, env, signedInHome));
  }
  const f = median(floor.map((r) => r.ms)), h = median(host.map((r) => r.ms));
  const hm = medianMarks(host), fm = medianMarks(floor), sm = medianMarks(signedIn);
  const load = median(host.map((r) => r.marks["host.load_painted"] ?? r.ms));

  console.log("startup.breakdown (median ms from spawn)      host     floor  signed-in");
  const order = [...new Set([...Object.keys(hm), ...Object.keys(sm)])].sort((a, b) => (hm[a] ?? sm[a]) - (hm[b] ?? sm[b]));
  for (const name of order) {
    console.log(`  ${name.padEnd(40)} ${fmt(hm[name]).padStart(8)}  ${fmt(fm[name]).padStart(8)}  ${fmt(sm[name]).padStart(9)}`);
  }
  for (const name of order) {
    if (hm[name] === undefined || Number.isNaN(hm[name])) continue;
    writeRecord({ id: `startup.breakdown.${name}`, value: hm[name], floor: Number.isFinite(fm[name]) ? fm[name] : null,
                  runs, median: hm[name], signed_in: Number.isFinite(sm[name]) ? sm[name] : null, notes: name });
  }
  console.log(`startup.floor_first_paint_ms   ${f.toFixed(1)}`);
  console.log(`startup.host_first_paint_ms    ${h.toFixed(1)}`);
  console.log(`startup.ratio                  ${(h / f).toFixed(2)}   (goal: at most 1.50)`);
  const spread = (rs) => ({ min: Math.min(...rs.map((r) => r.ms)), max: Math.max(...rs.map((r) => r.ms)) });
  writeRecord({ id: "startup.ratio", value: h, floor: f, runs, median: h, ...spread(host),
                notes: "ms from the spawn to the first frame after the first route (signed out); floor: the bare window's first frame" });
  // The host paints on the CPU where there is no GPU; beside the default floor, one painting the same way.
  const fc = median(floorCpu.map((r) => r.ms));
  console.log(`startup.floor_cpu_painting_ms  ${fc.toFixed(1)}`);
  console.log(`startup.ratio_same_painting    ${(h / fc).toFixed(2)}`);
  writeRecord({ id: "startup.ratio_same_painting", value: h, floor: fc, runs, median: h, ...spread(host),
                notes: "floor: the bare window painting on the CPU, as the host does without a GPU" });
  console.log(`startup.host_load_paint_ms     ${load.toFixed(1)}`);
  console.log(`startup.load_ratio             ${(load / f).toFixed(2)}`);
  writeRecord({ id: "startup.load_ratio", value: load, floor: f, runs, median: load,
                notes: "ms from the spawn to the page loaded plus two frames" });
  if (signedInHome) {
    const s = median(signedIn.map((r) => r.ms));
    console.log(`startup.signed_in_first_paint_ms ${s.toFixed(1)}`);
    console.log(`startup.signed_in_ratio        ${(s / f).toFixed(2)}`);
    writeRecord({ id: "startup.signed_in_ratio", value: s, floor: f, runs, median: s, ...spread(signedIn),
                  notes: "a stored session with the stand-ins running: the dashboard as the first route" });
  } else {
    console.log("startup.signed_in_ratio        not measured: no signed-in HOME given");
  }
} catch (e) {
  console.log(`startup: not measured: ${e.message}`);
} finally {
  proc.kill();
}
if (distDir) {
  const kb = initialJsKb(distDir);
  console.log(`startup.initial_js_kb          ${kb.toFixed(1)}   (goal: at most 250)`);
  writeRecord({ id: "startup.initial_js_kb", value: kb, floor: null, runs: 1, notes: "gzip -9 of the entry script and its module preloads" });
}
process.exit(0);
