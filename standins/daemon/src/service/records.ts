// Per-user service records, the Linux stand-in for a LaunchAgent. One folder per user (see
// serviceDir()); for each label:
//   <label>.service  the record: `label=`, `program=`, one `argument=` per argument, `stdout=`
//   <label>.pid      the pid of the running instance, written by whoever started it
// Our `launchctl` stand-in reads the same files (its README documents them).
import { spawn } from "node:child_process";
import { closeSync, mkdirSync, openSync, readFileSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { readTextOrNull, writeFileAtomic } from "../state/files.ts";

export interface ServiceRecord {
  label: string;
  program: string;
  arguments: string[];
  stdout: string;
}

function checkValue(what: string, value: string): void {
  if (/[\n\r\0]/.test(value)) throw new Error(`service record: ${what} contains a line break`);
}

export function formatRecord(rec: ServiceRecord): string {
  checkValue("label", rec.label);
  checkValue("program", rec.program);
  checkValue("stdout", rec.stdout);
  rec.arguments.forEach((a) => checkValue("argument", a));
  return [
    `label=${rec.label}`,
    `program=${rec.program}`,
    ...rec.arguments.map((a) => `argument=${a}`),
    `stdout=${rec.stdout}`,
  ].join("\n") + "\n";
}

export function parseRecord(text: string): ServiceRecord | null {
  const rec: ServiceRecord = { label: "", program: "", arguments: [], stdout: "/dev/null" };
  for (const line of text.split("\n")) {
    const eq = line.indexOf("=");
    if (eq < 0) continue;
    const key = line.slice(0, eq);
    const value = line.slice(eq + 1);
    if (key === "label") rec.label = value;
    else if (key === "program") rec.program = value;
    else if (key === "argument") rec.arguments.push(value);
    else if (key === "stdout") rec.stdout = value;
  }
  return rec.label && rec.program ? rec : null;
}

export class ServiceRegistry {
  constructor(readonly dir: string) {}

  recordPath(label: string): string {
    return join(this.dir, `${label}.service`);
  }

  pidPath(label: string): string {
    return join(this.dir, `${label}.pid`);
  }

  read(label: string): ServiceRecord | null {
    const text = readTextOrNull(this.recordPath(label));
    return text === null ? null : parseRecord(text);
  }

  write(rec: ServiceRecord): void {
    writeFileAtomic(this.recordPath(rec.label), formatRecord(rec), 0o644);
  }

  remove(label: string): void {
    rmSync(this.recordPath(label), { force: true });
    rmSync(this.pidPath(label), { force: true });
  }

  /** The pid of the running instance of `label`, if its process still runs our program. */
  runningPid(label: string, program: string): number | null {
    const text = readTextOrNull(this.pidPath(label));
    if (!text || !/^\d+\s*$/.test(text)) return null;
    const pid = Number(text.trim());
    if (!isAlive(pid)) return null;
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      if (!argv.includes(program)) return null;
    } catch {
      // No /proc: trust the pid file.
    }
    return pid;
  }

  /** Stops the running instance: SIGTERM, then SIGKILL after `graceMs`. */
  async stop(label: string, program: string, graceMs = 10_000): Promise<void> {
    const pid = this.runningPid(label, program);
    if (pid === null) {
      rmSync(this.pidPath(label), { force: true });
      return;
    }
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      /* already gone */
    }
    const deadline = Date.now() + graceMs;
    while (isAlive(pid) && Date.now() < deadline) await sleep(50);
    if (isAlive(pid)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        /* gone */
      }
      while (isAlive(pid)) await sleep(20);
    }
    rmSync(this.pidPath(label), { force: true });
  }

  /** Starts the service's program in a session of its own and records its pid. */
  start(rec: ServiceRecord): number {
    mkdirSync(dirname(rec.stdout), { recursive: true });
    const out = openSync(rec.stdout, "a", 0o600);
    try {
      const child = spawn(rec.program, rec.arguments, {
        detached: true,
        stdio: ["ignore", out, out],
        env: process.env,
      });
      if (child.pid === undefined) throw new Error(`service start: cannot run ${rec.program}`);
      child.unref();
      writeFileAtomic(this.pidPath(rec.label), `${child.pid}\n`, 0o644);
      return child.pid;
    } finally {
      closeSync(out);
    }
  }
}

export function isAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
  } catch (err) {
    return (err as NodeJS.ErrnoException).code === "EPERM";
  }
  // A zombie (exited, not yet reaped by its parent) counts as gone.
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const state = stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
    return state !== "Z";
  } catch {
    return true;
  }
}

export const sleep = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));
