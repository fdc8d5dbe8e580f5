// Cold start to the first painted frame: the host against a bare GTK + WebKitGTK window loading an
// empty page (the floor). Each program runs 10 times on its own Xvfb display and session bus; the
// figure is the ratio of the medians.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [hostBinary, floorBinary] = process.argv.slice(2);
const runs = 10;

function startXvfb() {
  return new Promise((ok, fail) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let buf = "";
    xvfb.stdio[3].on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) ok({ display: `:${buf.trim()}`, proc: xvfb });
    });
    xvfb.once("exit", () => fail(new Error("Xvfb exited")));
  });
}

function timeOnce(binary, env) {
  return new Promise((ok, fail) => {
    const home = mkdtempSync(join(tmpdir(), "qb-bench-"));
    const start = process.hrtime.bigint();
    const child = spawn("dbus-run-session", ["--", binary], {
      env: { ...env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache"),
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
        clearTimeout(timer);
        child.once("exit", () => setTimeout(() => { cleanUp(); ok(ms); }, 200));
        end();
      }
    });
    child.once("exit", (code) => {
      if (!out.includes("first-paint")) { clearTimeout(timer); cleanUp(); fail(new Error(`${binary} exited ${code} before painting`)); }
    });
  });
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return (s[4] + s[5]) / 2; };

const { display, proc } = await startXvfb();
const env = { ...process.env, DISPLAY: display, GDK_BACKEND: "x11" };
try {
  const floor = [], host = [];
  for (let i = 0; i < runs; i++) {
    floor.push(await timeOnce(floorBinary, env));
    host.push(await timeOnce(hostBinary, env));
  }
  const f = median(floor), h = median(host);
  console.log(`startup.floor_first_paint_ms   ${f.toFixed(1)}`);
  console.log(`startup.host_first_paint_ms    ${h.toFixed(1)}`);
  console.log(`startup.ratio                  ${(h / f).toFixed(2)}   (goal: at most 1.50)`);
} catch (e) {
  console.log(`startup: not measured: ${e.message}`);
} finally {
  proc.kill();
  process.exit(0);
}
