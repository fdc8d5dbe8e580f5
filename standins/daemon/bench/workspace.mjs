// Speed figures of the daemon stand-in's workspace endpoints, each against its floor (the bare
// program doing the same work) measured in the same run, runs alternating; medians printed, and
// written as records for the report of `make bench` (tests/bench/records.mjs).
//   node standins/daemon/bench/workspace.mjs        (builds its fixtures into build/bench/daemon)
// It asserts nothing: the goals are printed beside the figures.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { appendFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";

import { writeRecord } from "../../../tests/bench/records.mjs";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const exe = join(repoRoot, "build/standins/quillbeck-daemon");
const root = join(repoRoot, "build/bench/daemon");
const ORIGIN = "quillbeck-app://localhost";
const RUNS = Number(process.env.QB_BENCH_RUNS || 7);
const GIT_ENV = { ...process.env, GIT_AUTHOR_NAME: "Bench", GIT_AUTHOR_EMAIL: "bench@example.com", GIT_COMMITTER_NAME: "Bench", GIT_COMMITTER_EMAIL: "bench@example.com" };
const git = (cwd, ...args) => execFileSync("git", args, { cwd, env: GIT_ENV, maxBuffer: 1 << 30, stdio: ["pipe", "pipe", "pipe"] });

if (!existsSync(exe)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "inherit" });

// ---- fixtures ------------------------------------------------------------------------------

/** Deterministic pseudo-random numbers, so every run builds the same tree. */
let seed = 42;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);

function writeTree(dir, count, { needleFiles = 0 } = {}) {
  for (let i = 0; i < count; i++) {
    const sub = join(dir, `d${i % 100}`, `e${Math.floor(i / 100) % 10}`);
    if (i < 1000) mkdirSync(sub, { recursive: true });
    const lines = 1 + Math.floor(rand() * 40);
    let text = "";
    for (let l = 0; l < lines; l++) text += l % 7 === 3 ? `ligne ${l} été café ÉTÉ\n` : `line ${l} of file ${i} ${"x".repeat(Math.floor(rand() * 60))}\n`;
    if (i < needleFiles) text += "quillneedle ".repeat(5) + "\n";
    writeFileSync(join(sub, `f${i}.txt`), text);
  }
}

function bareFrom(work, name) {
  git(work, "init", "-q", "-b", "main");
  git(work, "add", "-A");
  git(work, "commit", "-q", "-m", "fixture");
  const bare = join(root, "remotes", `${name}.git`);
  git(root, "clone", "-q", "--bare", work, bare);
  return bare;
}

function buildFixtures() {
  rmSync(join(root, "state"), { recursive: true, force: true });
  const names = ["big", "mid", "small", "changes", "history"];
  if (!process.env.QB_BENCH_REBUILD && names.every((n) => existsSync(join(root, "remotes", `${n}.git`, "HEAD")))) {
    return Object.fromEntries(names.map((n) => [n, join(root, "remotes", `${n}.git`)]));
  }
  rmSync(root, { recursive: true, force: true });
  mkdirSync(join(root, "src"), { recursive: true });
  const remotes = {};
  for (const [name, count, needles] of [["big", 60_000, 2000], ["mid", 30_000, 0], ["small", 10_000, 0]]) {
    const work = join(root, "src", name);
    mkdirSync(work, { recursive: true });
    writeTree(work, count - (name === "mid" ? 10_000 : 0) - (name === "big" ? 5_000 : 0), { needleFiles: needles });
    if (name === "mid") {
      mkdirSync(join(work, "flat"), { recursive: true });
      for (let i = 0; i < 10_000; i++) writeFileSync(join(work, "flat", `n${i}.txt`), `${i}\n`);
    }
    if (name === "big") writeFileSync(join(work, ".gitignore"), "dist/\n");
    remotes[name] = bareFrom(work, name);
  }
  // The repository with 10,000 changes: 10,000 tracked files to start with.
  const changes = join(root, "src", "changes");
  mkdirSync(changes, { recursive: true });
  writeTree(changes, 10_000);
  remotes.changes = bareFrom(changes, "changes");
  // 50,000 commits through fast-import, a 20,000-line file at the tip.
  const hist = join(root, "src", "history");
  mkdirSync(hist, { recursive: true });
  git(hist, "init", "-q", "-b", "main");
  let stream = "";
  const big = Array.from({ length: 20_000 }, (_, i) => `row ${i}`).join("\n") + "\n";
  for (let c = 1; c <= 50_000; c++) {
    const content = c === 50_000 ? big : `commit ${c}\n`;
    stream += `commit refs/heads/main\nmark :${c}\ncommitter Bench <bench@example.com> ${1_600_000_000 + c} +0000\ndata ${`c${c}`.length}\nc${c}\n${c > 1 ? `from :${c - 1}\n` : ""}M 644 inline ${c === 50_000 ? "big.txt" : "log.txt"}\ndata ${Buffer.byteLength(content)}\n${content}\n`;
  }
  execFileSync("git", ["fast-import", "--quiet"], { cwd: hist, input: stream, env: GIT_ENV, maxBuffer: 1 << 30 });
  git(hist, "reset", "-q", "--hard", "main");
  remotes.history = join(root, "remotes", "history.git");
  git(root, "clone", "-q", "--bare", hist, remotes.history);
  return remotes;
}

// ---- the daemon ----------------------------------------------------------------------------

const freePort = () =>
  new Promise((ok) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });

async function startDaemon() {
  const state = join(root, "state");
  mkdirSync(join(root, "home"), { recursive: true });
  const port = await freePort();
  const child = spawn(exe, ["serve", "--port", String(port)], { env: { PATH: process.env.PATH, HOME: join(root, "home"), LANG: "C.UTF-8", SHELL: "/bin/sh", QUILLBECK_STATE_DIR: state }, stdio: "ignore" });
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`, { headers: { origin: ORIGIN } })).ok) break;
    } catch {
      /* not yet */
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
  const secret = readFileSync(join(state, "local-secret"), "utf8").trim();
  return { port, child, state, secret };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (n) => `${n.toFixed(1)} ms`;
const time = async (fn) => {
  const t = performance.now();
  await fn();
  return performance.now() - t;
};
const run = (cmd, args, cwd, input) => () =>
  new Promise((ok) => {
    const c = spawn(cmd, args, { cwd, stdio: [input === undefined ? "ignore" : "pipe", "ignore", "ignore"] });
    if (input !== undefined) c.stdin.end(input);
    c.on("close", ok);
  });

/** Alternating runs of the measured call and its floor; prints both medians and the ratio, records them as `id`. */
async function compare(id, label, measured, floor, goal, before = async () => {}) {
  const a = [];
  const b = [];
  await measured();
  await floor();
  for (let i = 0; i < RUNS; i++) {
    await before();
    a.push(await time(measured));
    b.push(await time(floor));
  }
  const ratio = median(a) / median(b);
  console.log(`${label}: ${ms(median(a))} against ${ms(median(b))} (${ratio.toFixed(2)} × floor; goal at most ${goal} ×)`);
  writeRecord({ id, value: median(a), floor: median(b), runs: RUNS, median: median(a), p95: pct(a, 0.95), min: Math.min(...a), max: Math.max(...a), notes: label });
  return median(a);
}

async function main() {
  console.log("fixtures: 100,000 files, 10,000 changes, 50,000 commits (built once into build/bench/daemon; QB_BENCH_REBUILD=1 builds them again)");
  const remotes = buildFixtures();
  const d = await startDaemon();
  const api = (method, path, body) =>
    fetch(`http://127.0.0.1:${d.port}${path}`, { method, headers: { origin: ORIGIN, "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) }).then(async (r) => {
      const text = await r.text();
      if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text}`);
      return text;
    });
  const seedWs = async (projects) => {
    const id = randomUUID();
    const res = await fetch(`http://127.0.0.1:${d.port}/internal/test/workspaces`, {
      method: "POST",
      headers: { origin: ORIGIN, "content-type": "application/json", authorization: `Bearer ${d.secret}` },
      body: JSON.stringify({
        name: "Bench",
        workspaceId: id,
        projects: projects.map((p, i) => ({ repoUrl: `file://${remotes[p]}`, repoName: p, repoFullName: `bench/${p}`, repoId: `r${i}`, provider: "github", branch: "main" })),
        credentials: { userId: "bench", claudeToken: null, sshKeys: {}, projects: projects.map((_, i) => ({ repoKey: `r${i}`, sshHost: "github.com", authorName: "Bench", authorEmail: "bench@example.com" })) },
      }),
    });
    if (!res.ok) throw new Error(`seed: ${await res.text()}`);
    return { id, dir: join(d.state, "workspaces", id) };
  };
  try {
    const tree = await seedWs(["big", "mid", "small"]);
    // The ignored folder of 5,000 files.
    const dist = join(tree.dir, "big", "dist");
    mkdirSync(dist, { recursive: true });
    for (let i = 0; i < 5000; i++) writeFileSync(join(dist, `o${i}.js`), "x\n");

    console.log("== daemon stand-in: files");
    const flat = join(tree.dir, "mid", "flat");
    await compare(
      "daemon_standin.files_list_ms",
      "GET /files, 10,000 entries",
      () => api("GET", `/files?workspaceId=${tree.id}&path=mid/flat`),
      async () => {
        const names = execFileSync("find", [flat, "-mindepth", "1", "-maxdepth", "1", "-printf", "%f\\t%y\\t%s\\n"], { maxBuffer: 1 << 28 }).toString().split("\n").filter(Boolean).map((l) => `flat/${l.split("\t")[0]}`);
        await run("git", ["check-ignore", "-z", "--stdin"], join(tree.dir, "mid"), names.join("\0") + "\0")();
      },
      2,
    );
    // A write before each run (not timed) drops the cached list.
    await compare(
      "daemon_standin.list_all_ms",
      "GET /files/list-all, 100,000 files",
      () => api("GET", `/files/list-all?workspaceId=${tree.id}`),
      run("rg", ["--files", "--hidden"], tree.dir),
      1.5,
      () => api("PUT", "/files/content", { workspaceId: tree.id, path: "small/touch.txt", content: String(Math.random()) }),
    );

    console.log("== daemon stand-in: search");
    // A write outside the measured time drops the cached runs, so each first page runs rg.
    const invalidate = () => api("PUT", "/files/content", { workspaceId: tree.id, path: "small/touch.txt", content: String(Math.random()) });
    const firsts = [];
    const floors = [];
    const search = (query, caseSensitive, offset = 0) => api("POST", "/files/search", { workspaceId: tree.id, query, path: "", caseSensitive, wholeWord: false, regex: false, offset, limit: 100 });
    for (let i = 0; i <= RUNS; i++) {
      await invalidate();
      const a = await time(() => search("quillneedle", true));
      const b = await time(run("rg", ["--json", "-F", "-e", "quillneedle"], tree.dir));
      if (i > 0) {
        firsts.push(a);
        floors.push(b);
      }
    }
    const first = median(firsts);
    console.log(`POST /files/search, first page (~10,000 matches in 2,000 files): ${ms(first)} against ${ms(median(floors))} (${(first / median(floors)).toFixed(2)} × floor; goal at most 1.5 ×)`);
    writeRecord({ id: "daemon_standin.search_first_page_ms", value: first, floor: median(floors), runs: RUNS, median: first, p95: pct(firsts, 0.95),
                  min: Math.min(...firsts), max: Math.max(...firsts), notes: "~10,000 matches in 2,000 files; floor rg --json" });
    const ci = [];
    for (let i = 0; i < RUNS; i++) {
      await invalidate();
      ci.push(await time(() => search("ÉTÉ", false)));
    }
    console.log(`POST /files/search, case-insensitive non-ASCII query: ${ms(median(ci))}`);
    writeRecord({ id: "daemon_standin.search_non_ascii_ms", value: median(ci), floor: null, runs: RUNS, median: median(ci), p95: pct(ci, 0.95),
                  min: Math.min(...ci), max: Math.max(...ci), notes: 'query "ÉTÉ", case-insensitive' });
    await search("quillneedle", true);
    const next = [];
    for (let i = 1; i <= RUNS; i++) next.push(await time(() => search("quillneedle", true, i * 100)));
    console.log(`POST /files/search, a next page from the cache: ${ms(median(next))} (${(median(next) / first).toFixed(3)} of the first page; goal at most 0.1)`);
    writeRecord({ id: "daemon_standin.search_next_page_ms", value: median(next), floor: first, runs: RUNS, median: median(next), p95: pct(next, 0.95),
                  min: Math.min(...next), max: Math.max(...next), notes: "floor: the first page's median" });
    const rss = spawnSync("ps", ["-o", "rss=", "-p", String(d.child.pid)], { encoding: "utf8" }).stdout.trim();
    console.log(`daemon resident memory after the searches: ${Math.round(Number(rss) / 1024)} MiB`);
    if (Number(rss) > 0) writeRecord({ id: "daemon_standin.search_memory_mib", value: Math.round(Number(rss) / 1024), floor: null, runs: 1, notes: "resident set size from ps" });

    console.log("== daemon stand-in: Git");
    const ch = await seedWs(["changes"]);
    const repo = join(ch.dir, "changes");
    const files = git(repo, "ls-files", "-z").toString().split("\0").filter(Boolean);
    for (let i = 0; i < 5000; i++) appendFileSync(join(repo, files[i]), "modified\n");
    for (let i = 5000; i < 6000; i++) appendFileSync(join(repo, files[i]), "staged\n");
    git(repo, "add", "--", ...files.slice(5000, 6000));
    mkdirSync(join(repo, "new"), { recursive: true });
    for (let i = 0; i < 4000; i++) writeFileSync(join(repo, "new", `u${i}.txt`), "untracked\n");
    const status = await compare("daemon_standin.status_multi_ms", "GET /git/status-multi, 10,000 changes", () => api("GET", `/git/status-multi?workspaceId=${ch.id}`), run("git", ["status", "--porcelain=v2", "-z", "--untracked-files=all"], repo), 1.5);
    await compare("daemon_standin.git_status_ms", "GET /workspaces/<id>/git-status, 10,000 changes", () => api("GET", `/workspaces/${ch.id}/git-status`), run("git", ["status", "--porcelain", "-z"], repo), 1.5);
    const ws = new WebSocket(`ws://127.0.0.1:${d.port}/ws`, { origin: ORIGIN });
    await new Promise((ok) => ws.once("open", ok));
    const lat = [];
    const original = readFileSync(join(repo, files[9000]), "utf8");
    for (let i = 0; i < RUNS; i++) {
      const got = new Promise((ok) => {
        const on = (data) => {
          const m = JSON.parse(data.toString());
          if (m.type === "git:status:changed" && m.workspaceId === ch.id) {
            ws.off("message", on);
            ok();
          }
        };
        ws.on("message", on);
      });
      lat.push(await time(async () => {
        // Changed and back again: each write changes the status, so each gets its frame.
        await api("PUT", "/files/content", { workspaceId: ch.id, path: `changes/${files[9000]}`, content: i % 2 === 0 ? `edit ${i}\n` : original });
        await got;
      }));
    }
    ws.close();
    console.log(`PUT to its git:status:changed: median ${ms(median(lat))}, 95th percentile ${ms(pct(lat, 0.95))} (goal at most ${ms(300 + 1.5 * status)} … with the status floor)`);
    writeRecord({ id: "daemon_standin.status_changed_ms", value: median(lat), floor: status, runs: RUNS, median: median(lat), p95: pct(lat, 0.95),
                  min: Math.min(...lat), max: Math.max(...lat), notes: "floor: the GET /git/status-multi median" });

    const hist = await seedWs(["history"]);
    const hrepo = join(hist.dir, "history");
    git(hrepo, "commit-graph", "write", "--reachable");
    await compare(
      "daemon_standin.log_graph_ms",
      "GET /git/log-graph, 100 of 50,000 commits",
      () => api("GET", `/git/log-graph?base=${encodeURIComponent(hrepo)}&limit=100&ref=HEAD`),
      run("git", ["log", "--topo-order", "-n", "100", "--format=%H%x00%h%x00%P%x00%s%x00%an%x00%ae%x00%at%x00", "HEAD"], hrepo),
      1.2,
    );
    const lines = readFileSync(join(hrepo, "big.txt"), "utf8").split("\n");
    writeFileSync(join(hrepo, "big.txt"), lines.map((l, i) => (i % 20 === 10 ? `${l} changed` : l)).join("\n"));
    await compare("daemon_standin.diff_hunks_ms", "GET /git/diff-hunks, 20,000 lines with 1,000 hunks", () => api("GET", `/git/diff-hunks?base=${encodeURIComponent(hrepo)}&path=big.txt`), run("git", ["diff", "--", "big.txt"], hrepo), 2);
    console.log("workspace set-up from 200 MB repositories: not measured by this bench");
  } finally {
    d.child.kill("SIGTERM");
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
