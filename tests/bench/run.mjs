// Runs every bench of the figure registry one after another and writes the report:
//   node tests/bench/run.mjs <release build folder> <report folder>
// Each bench command (the `bench` of a row; "{release}" stands for the release build folder) runs
// in its own process group from the repository root, with QUILLBECK_BENCH_RECORDS naming the file
// it appends its records to (one JSON object a line, see report.mjs), within its row's
// `timeout_s` (600 s unless given). Rows with `needs: ["stack"]` get the stand-in stack, started
// once before the first of them and stopped by process id at the end. A bench that fails or runs
// out of time gives "not measured" rows and the next bench still runs.
//
// QUILLBECK_BENCH_FAIL=<figure id> makes the bench of that figure fail at once (to see the report's
// "not measured" rows while the other benches are measured).
//
// Exits 0 once the report is written, whatever the verdicts.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, totalmem } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { benchError, breakdownRows, buildRows, firstLine, readRecords, renderMarkdown } from "./report.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const [releaseArg = "build/release", outArg = "build/bench"] = process.argv.slice(2);
const release = resolve(root, releaseArg);
const out = resolve(root, outArg);
mkdirSync(out, { recursive: true });

const registry = JSON.parse(readFileSync(join(root, "tests/bench/figures.json"), "utf8"));
const failSwitch = process.env.QUILLBECK_BENCH_FAIL ?? "";

/** Runs `command` through the shell in a process group of its own; resolves with its outcome. */
function runBench(command, seconds, recordsFile) {
  return new Promise((done) => {
    const child = spawn("bash", ["-c", command], {
      cwd: root,
      detached: true,
      env: { ...process.env, QUILLBECK_BENCH_RECORDS: recordsFile },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stdout = "", stderr = "", timedOut = false;
    child.stdout.on("data", (d) => { stdout += d; process.stdout.write(d); });
    child.stderr.on("data", (d) => { stderr += d; });
    const stop = () => { try { process.kill(-child.pid, "SIGKILL"); } catch { /* gone */ } };
    const timer = setTimeout(() => { timedOut = true; stop(); }, seconds * 1000);
    child.once("close", (code, signal) => {
      clearTimeout(timer);
      stop(); // whatever the bench left in its group
      done({ code, signal, timedOut, stdout, stderr });
    });
  });
}

function sh(cmd, args) {
  try {
    return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"], timeout: 10_000 }).trim();
  } catch {
    return "";
  }
}

function header() {
  const model = cpus()[0]?.model?.trim() ?? "unknown processor";
  const versions = {
    WebKitGTK: sh("pkg-config", ["--modversion", "webkit2gtk-4.1"]),
    Chromium: firstLine(sh("chromium", ["--version"])).replace(/^Chromium\s*/, ""),
    Node: process.version,
    git: sh("git", ["--version"]).replace(/^git version\s*/, ""),
    rg: firstLine(sh("rg", ["--version"])).replace(/^ripgrep\s*/, ""),
    "g++": firstLine(sh("g++", ["--version"])).replace(/^g\+\+\s*/, ""),
    clang: firstLine(sh("clang", ["--version"])),
  };
  for (const [k, v] of Object.entries(versions)) if (!v) versions[k] = "not found";
  return {
    commit: sh("git", ["-C", root, "rev-parse", "--short", "HEAD"]) || "unknown",
    date: new Date().toISOString(),
    machine: `${model}, ${cpus().length} cores, ${Math.round(totalmem() / 2 ** 30)} GiB`,
    build: "Release, without sanitizers (build/release)",
    versions,
  };
}

let stackStarted = false;
function startStack() {
  if (stackStarted) return;
  execFileSync("scripts/stack.sh", ["--background"], { cwd: root, stdio: ["ignore", "inherit", "inherit"] });
  stackStarted = true;
}
function stopStack() {
  if (!stackStarted) return;
  const pids = readFileSync(join(root, "build/stack/pids"), "utf8").split("\n").filter(Boolean).map(Number);
  for (const pid of pids) try { process.kill(pid, "SIGTERM"); } catch { /* gone */ }
}

const benches = new Map();
for (const fig of registry.figures) {
  if (!fig.bench) continue;
  const b = benches.get(fig.bench) ?? { ids: [], seconds: 0, needs: new Set() };
  b.ids.push(fig.id);
  b.seconds = Math.max(b.seconds, fig.timeout_s ?? 600);
  for (const n of fig.needs ?? []) b.needs.add(n);
  benches.set(fig.bench, b);
}

const outcomes = {};
try {
  for (const [template, bench] of benches) {
    const command = template.replaceAll("{release}", release);
    console.log(`\n== ${bench.ids.join(", ")}`);
    if (bench.ids.includes(failSwitch)) {
      outcomes[template] = { records: [], unreadable: [], error: `made to fail by QUILLBECK_BENCH_FAIL=${failSwitch}` };
      console.log(`not run: ${outcomes[template].error}`);
      continue;
    }
    try {
      if (bench.needs.has("stack")) startStack();
    } catch (e) {
      outcomes[template] = { records: [], unreadable: [], error: `the stand-in stack did not start: ${firstLine(String(e.message))}` };
      continue;
    }
    const recordsFile = join(out, `records-${[...benches.keys()].indexOf(template) + 1}.jsonl`);
    rmSync(recordsFile, { force: true });
    const result = await runBench(command, bench.seconds, recordsFile);
    const written = existsSync(recordsFile) ? readFileSync(recordsFile, "utf8") : "";
    const { records, unreadable } = readRecords(written);
    outcomes[template] = { records, unreadable, error: benchError({ ...result, seconds: bench.seconds }, records.length) };
  }
} finally {
  stopStack();
}

const previousFile = join(out, "report.json");
let previous = null;
try {
  previous = JSON.parse(readFileSync(previousFile, "utf8"));
} catch {
  previous = null;
}
const head = header();
const rows = buildRows(registry, outcomes, previous);
const breakdown = breakdownRows(outcomes);
const markdown = renderMarkdown(head, rows, breakdown);
writeFileSync(join(out, "report.md"), markdown);
writeFileSync(previousFile, JSON.stringify({ ...head, rows, breakdown }, null, 2) + "\n");
console.log(`\n${markdown}`);
console.log(`written: ${join(outArg, "report.md")}, ${join(outArg, "report.json")}`);
