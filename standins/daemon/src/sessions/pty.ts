// A real pseudo-terminal without a native addon: util-linux `script` opens the pty pair and runs
// the program on its slave side; we talk to the master through script's stdin and stdout. A
// small sh prologue on the slave side reports its pid and tty name and sets the first size, and
// resizes go to the slave with `stty -F <tty>` (the kernel then signals SIGWINCH to the
// foreground job).
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { randomBytes } from "node:crypto";

export interface PtyOptions {
  /** Program and its arguments, run with exec on the pty. */
  argv: string[];
  cwd: string;
  env: NodeJS.ProcessEnv;
  cols: number;
  rows: number;
  /** A private folder for the short-lived pid/tty report. */
  runDir: string;
}

export function shellQuote(s: string): string {
  return `'${s.replace(/'/g, `'\\''`)}'`;
}

// Runs under /bin/sh on the slave side of the pty; every value comes in through the environment.
const PROLOGUE =
  'printf "%s\\n%s\\n" "$$" "$(tty)" > "$QB_PTY_REPORT.tmp" && mv "$QB_PTY_REPORT.tmp" "$QB_PTY_REPORT"; ' +
  'stty cols "$QB_PTY_COLS" rows "$QB_PTY_ROWS" 2>/dev/null; ' +
  'SHELL="$QB_PTY_SHELL"; export SHELL; cmd="$QB_PTY_EXEC"; ' +
  "unset QB_PTY_REPORT QB_PTY_COLS QB_PTY_ROWS QB_PTY_SHELL QB_PTY_EXEC; " +
  'eval "exec $cmd"';

export class Pty {
  private readonly child: ChildProcess;
  private tty: string | null = null;
  private pid: number | null = null;
  private pendingSize: { cols: number; rows: number } | null = null;
  /** Resizes under way; input that comes meanwhile waits, so it reaches the program after them. */
  private sizing: Promise<void> = Promise.resolve();
  private resizesUnderWay = 0;
  private readonly heldInput: Buffer[] = [];
  private readonly report: string;
  private exited = false;
  readonly done: Promise<number | null>;

  constructor(
    opts: PtyOptions,
    onData: (chunk: Buffer) => void,
  ) {
    mkdirSync(opts.runDir, { recursive: true, mode: 0o700 });
    this.report = join(opts.runDir, `pty-${randomBytes(8).toString("hex")}`);
    const env: NodeJS.ProcessEnv = {
      ...opts.env,
      // script runs its command through $SHELL -c: keep that a POSIX shell.
      SHELL: "/bin/sh",
      QB_PTY_SHELL: opts.env.SHELL ?? "/bin/sh",
      QB_PTY_REPORT: this.report,
      QB_PTY_COLS: String(opts.cols),
      QB_PTY_ROWS: String(opts.rows),
      QB_PTY_EXEC: opts.argv.map(shellQuote).join(" "),
    };
    this.child = spawn("script", ["-qfec", PROLOGUE, "/dev/null"], {
      cwd: opts.cwd,
      env,
      stdio: ["pipe", "pipe", "pipe"],
      detached: true,
    });
    this.child.stdout!.on("data", onData);
    this.child.stderr!.on("data", onData);
    this.child.stdin!.on("error", () => {
      /* the program ended; input is dropped */
    });
    this.done = new Promise((ok) => {
      this.child.on("error", () => {
        this.exited = true;
        this.cleanup();
        ok(null);
      });
      this.child.on("exit", (code) => {
        this.exited = true;
        this.cleanup();
        ok(code);
      });
    });
    void this.waitForReport();
  }

  get running(): boolean {
    return !this.exited;
  }

  /**
   * Whether a command runs in the foreground of the terminal: the pty's foreground process group
   * is another than the program's own (a shell at its prompt owns the foreground itself).
   */
  foregroundBusy(): boolean | null {
    if (this.pid === null || this.exited) return null;
    try {
      const stat = readFileSync(`/proc/${this.pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const pgrp = Number(fields[2]);
      const tpgid = Number(fields[5]);
      return tpgid > 0 && tpgid !== pgrp;
    } catch {
      return null;
    }
  }

  private async waitForReport(): Promise<void> {
    for (let i = 0; i < 250 && !this.exited; i++) {
      try {
        const [pid, tty] = readFileSync(this.report, "utf8").split("\n");
        if (/^\d+$/.test(pid) && tty.startsWith("/dev/")) {
          this.pid = Number(pid);
          this.tty = tty;
          rmSync(this.report, { force: true });
          if (this.pendingSize) this.resize(this.pendingSize.cols, this.pendingSize.rows);
          return;
        }
      } catch {
        /* not written yet */
      }
      await new Promise((ok) => setTimeout(ok, 20));
    }
    // No report: the size cannot be set; the input held for it goes on.
    this.pendingSize = null;
    this.releaseInput();
  }

  /**
   * Input after a resize reaches the program after the resize, as it would after an ioctl: a shell
   * that redraws its line on SIGWINCH while a typed command runs would scramble the screen.
   */
  write(data: Buffer): void {
    if (this.exited) return;
    if (this.pendingSize !== null || this.resizesUnderWay > 0) this.heldInput.push(data);
    else this.child.stdin!.write(data);
  }

  private releaseInput(): void {
    if (this.pendingSize !== null || this.resizesUnderWay > 0) return;
    for (const data of this.heldInput.splice(0)) if (!this.exited) this.child.stdin!.write(data);
  }

  resize(cols: number, rows: number): void {
    if (this.exited) return;
    if (!this.tty) {
      this.pendingSize = { cols, rows };
      return;
    }
    this.pendingSize = null;
    const tty = this.tty;
    this.resizesUnderWay++;
    this.sizing = this.sizing.then(
      () =>
        new Promise<void>((ok) =>
          // A pty that just closed cannot be resized; nothing to do then.
          execFile("stty", ["-F", tty, "cols", String(cols), "rows", String(rows)], () => ok()),
        ),
    );
    void this.sizing.then(() => {
      this.resizesUnderWay--;
      this.releaseInput();
    });
  }

  /** Hangs up the program (SIGHUP, as a closed terminal would), then ends script. */
  kill(): void {
    if (this.exited) return;
    if (this.pid !== null) {
      try {
        process.kill(this.pid, "SIGHUP");
      } catch {
        /* gone */
      }
    }
    try {
      this.child.kill("SIGTERM");
    } catch {
      /* gone */
    }
    const timer = setTimeout(() => {
      if (!this.exited) {
        if (this.pid !== null) {
          try {
            process.kill(this.pid, "SIGKILL");
          } catch {
            /* gone */
          }
        }
        this.child.kill("SIGKILL");
      }
    }, 2000);
    timer.unref();
  }

  private cleanup(): void {
    rmSync(this.report, { force: true });
    rmSync(`${this.report}.tmp`, { force: true });
  }
}
