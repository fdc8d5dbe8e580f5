// One cold start of a window program to its first painted frame: the program prints "first-paint"
// (and its start-up marks, "mark <name> <CLOCK_MONOTONIC ns>") on stdout with
// QUILLBECK_BENCH_FIRST_PAINT=1. Each run gets a fresh HOME (a copy of `template` when given) and a
// session bus of its own.
import { spawn } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** One run: ms from the spawn to "first-paint", and each mark in ms from the spawn. */
export function timeOnce(binary, env, template, args = []) {
  return new Promise((ok, fail) => {
    const home = mkdtempSync(join(tmpdir(), "qb-bench-"));
    if (template) cpSync(template, home, { recursive: true });
    const start = process.hrtime.bigint();
    const child = spawn("dbus-run-session", ["--", binary, ...args], {
      env: { ...env, HOME: home, XDG_DATA_HOME: join(home, ".local/share"), XDG_CACHE_HOME: join(home, ".cache"),
             QUILLBECK_STATE_DIR: join(home, "state"), QUILLBECK_BENCH_FIRST_PAINT: "1", NO_AT_BRIDGE: "1" },
      stdio: ["ignore", "pipe", "ignore"],
      detached: true, // its own process group: the host and its web processes end together
    });
    const end = () => {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        /* already gone */
      }
    };
    const cleanUp = () => rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    let out = "";
    const timer = setTimeout(end, 30_000);
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("first-paint")) {
        const ms = Number(process.hrtime.bigint() - start) / 1e6;
        const marks = {};
        for (const [, name, ns] of out.matchAll(/^mark (\S+) (-?\d+)$/gm)) {
          marks[name] ??= Number(BigInt(ns) - start) / 1e6;
        }
        clearTimeout(timer);
        child.once("exit", () => setTimeout(() => { cleanUp(); ok({ ms, marks }); }, 200));
        end();
      }
    });
    child.once("exit", (code) => {
      if (!out.includes("first-paint")) { clearTimeout(timer); cleanUp(); fail(new Error(`${binary} exited ${code} before painting`)); }
    });
  });
}

/** The median (NaN for none). */
export const median = (xs) => {
  if (xs.length === 0) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
