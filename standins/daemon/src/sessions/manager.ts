// Terminal and Claude sessions: one pseudo-terminal each, output streamed to every client as
// Base64 "session:output" frames and kept in a bounded scroll-back of chunks; an ended session's
// output is kept as lines for a while so a late replay still shows it.
import { randomUUID } from "node:crypto";
import { accessSync, constants } from "node:fs";
import { delimiter, join } from "node:path";
import { userInfo } from "node:os";
import { Pty } from "./pty.ts";

export type SessionKind = "terminal" | "claude";

export const SCROLLBACK_BYTES = 2 * 1024 * 1024;
const IDLE_AFTER_MS = 1500;
// Terminals: how often the pty's foreground is looked at besides on output.
const FOREGROUND_POLL_MS = 200;

/** Exit statuses of the fake `claude` that name a subscription failure. */
export const CLAUDE_FAILURE_STATUS: Record<number, "expired" | "limited" | "unavailable"> = { 70: "expired", 71: "limited", 72: "unavailable" };
// Output is sent in frames of up to 64 KiB, gathered for at most a few milliseconds, so a flood
// of small writes does not become a flood of frames.
const FLUSH_AFTER_MS = 4;
const FLUSH_AT_BYTES = 64 * 1024;
// Ended sessions keep the tail of their output, as lines, for late replays.
const ENDED_KEPT = 50;
const ENDED_TAIL_BYTES = 512 * 1024;

export interface SessionEvents {
  broadcast(message: object): void;
}

interface LiveSession {
  id: string;
  workspaceId: string;
  kind: SessionKind;
  userId: string;
  startedAt: number;
  pty: Pty;
  chunks: Buffer[];
  bytes: number;
  busy: boolean;
  idleTimer: NodeJS.Timeout | null;
  /** The busy state last reported in a frame (terminals: from the foreground check). */
  reported: boolean;
  pollTimer: NodeJS.Timeout | null;
  killed: boolean;
  pending: Buffer[];
  pendingBytes: number;
  flushTimer: NodeJS.Timeout | null;
}

function onPath(name: string, env: NodeJS.ProcessEnv): string | null {
  for (const dir of (env.PATH ?? "").split(delimiter)) {
    if (!dir) continue;
    const candidate = join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      /* next */
    }
  }
  return null;
}

export function loginShell(env: NodeJS.ProcessEnv): string {
  if (env.SHELL) return env.SHELL;
  try {
    const shell = userInfo().shell;
    if (shell) return shell;
  } catch {
    /* no passwd entry */
  }
  return "/bin/sh";
}

// Stands in for `claude` on a device without it: a line-echoing prompt that behaves like a
// session (busy while it answers, idle afterwards).
const CLAUDE_STANDIN =
  "printf 'Claude stand-in: the claude tool is not installed on this device.\\r\\n'; " +
  "while IFS= read -r line; do printf 'claude: %s\\r\\n' \"$line\"; done";

export class SessionManager {
  private readonly live = new Map<string, LiveSession>();
  private readonly ended = new Map<string, { workspaceId: string; lines: string[] }>();
  /** A Claude session's quiet time before it counts as idle (a test control sets it). */
  claudeQuietMs = IDLE_AFTER_MS;
  /** Delay of the next scroll-back reply (a test control); 0 answers at once. */
  nextBufferDelayMs = 0;

  constructor(
    private readonly events: SessionEvents,
    private readonly runDir: string,
    private readonly env: NodeJS.ProcessEnv = process.env,
  ) {}

  get count(): number {
    return this.live.size;
  }

  get busyCount(): number {
    let n = 0;
    for (const s of this.live.values()) if (this.isBusy(s)) n++;
    return n;
  }

  create(
    workspaceId: string,
    kind: SessionKind,
    userId: string,
    cwd: string,
    extraEnv: NodeJS.ProcessEnv = {},
    opts: { claudeArgv?: string[]; onExit?: (status: number | null, killed: boolean) => void } = {},
  ): { sessionId: string } {
    const shell = loginShell(this.env);
    let argv: string[];
    if (kind === "claude") {
      const claude = onPath("claude", this.env);
      argv = opts.claudeArgv ?? (claude ? [claude] : ["/bin/sh", "-c", CLAUDE_STANDIN]);
    } else {
      argv = [shell, "-l"];
    }
    const id = randomUUID();
    const env: NodeJS.ProcessEnv = {
      ...this.env,
      SHELL: shell,
      TERM: "xterm-256color",
      COLORTERM: "truecolor",
      QUILLBECK_WORKSPACE_ID: workspaceId,
      QUILLBECK_SESSION_ID: id,
      ...extraEnv,
    };
    const session: LiveSession = {
      id,
      workspaceId,
      kind,
      userId,
      startedAt: Date.now(),
      pty: undefined as unknown as Pty,
      chunks: [],
      bytes: 0,
      busy: kind === "claude",
      idleTimer: null,
      reported: kind === "claude",
      pollTimer: null,
      killed: false,
      pending: [],
      pendingBytes: 0,
      flushTimer: null,
    };
    session.pty = new Pty({ argv, cwd, env, cols: 80, rows: 24, runDir: this.runDir }, (chunk) =>
      this.output(session, chunk),
    );
    this.live.set(id, session);
    if (kind === "terminal") session.pollTimer = setInterval(() => this.checkForeground(session), FOREGROUND_POLL_MS);
    void session.pty.done.then((status) => {
      opts.onExit?.(status, session.killed);
      this.finish(session);
    });
    return { sessionId: id };
  }

  private output(s: LiveSession, data: Buffer): void {
    s.pending.push(data);
    s.pendingBytes += data.length;
    if (s.pendingBytes >= FLUSH_AT_BYTES) this.flush(s);
    else s.flushTimer ??= setTimeout(() => this.flush(s), FLUSH_AFTER_MS);
  }

  private flush(s: LiveSession): void {
    if (s.flushTimer) clearTimeout(s.flushTimer);
    s.flushTimer = null;
    if (s.pendingBytes === 0) return;
    const chunk = s.pending.length === 1 ? s.pending[0] : Buffer.concat(s.pending);
    s.pending = [];
    s.pendingBytes = 0;
    s.chunks.push(chunk);
    s.bytes += chunk.length;
    while (s.bytes > SCROLLBACK_BYTES && s.chunks.length > 1) s.bytes -= s.chunks.shift()!.length;
    this.events.broadcast({
      type: "session:output",
      sessionId: s.id,
      workspaceId: s.workspaceId,
      data: chunk.toString("base64"),
    });
    s.busy = true;
    if (s.kind === "claude") this.report(s, true);
    else this.checkForeground(s);
    if (s.idleTimer) clearTimeout(s.idleTimer);
    s.idleTimer = setTimeout(() => {
      s.idleTimer = null;
      s.busy = false;
      if (s.kind === "claude" && this.live.has(s.id)) this.report(s, false);
    }, s.kind === "claude" ? this.claudeQuietMs : IDLE_AFTER_MS);
  }

  /** "session:busy" / "session:idle", each on a change only. */
  private report(s: LiveSession, busy: boolean): void {
    if (s.reported === busy || !this.live.has(s.id)) return;
    s.reported = busy;
    this.events.broadcast({ type: busy ? "session:busy" : "session:idle", sessionId: s.id, workspaceId: s.workspaceId });
  }

  /** A terminal is busy while a command, not the shell, holds the pty's foreground. */
  private checkForeground(s: LiveSession): void {
    const fg = s.pty.foregroundBusy();
    if (fg !== null) this.report(s, fg);
  }

  private finish(s: LiveSession): void {
    if (!this.live.has(s.id)) return;
    this.flush(s);
    this.live.delete(s.id);
    if (s.idleTimer) clearTimeout(s.idleTimer);
    if (s.pollTimer) clearInterval(s.pollTimer);
    const all = Buffer.concat(s.chunks);
    const tail = all.length > ENDED_TAIL_BYTES ? all.subarray(all.length - ENDED_TAIL_BYTES) : all;
    this.ended.set(s.id, { workspaceId: s.workspaceId, lines: tail.toString("utf8").split("\n") });
    while (this.ended.size > ENDED_KEPT) this.ended.delete(this.ended.keys().next().value!);
    this.events.broadcast({
      type: "session:ended",
      sessionId: s.id,
      workspaceId: s.workspaceId,
      kind: s.kind,
      durationSecs: Math.round((Date.now() - s.startedAt) / 1000),
    });
  }

  has(id: string): boolean {
    return this.live.has(id);
  }

  workspaceOf(id: string): string | null {
    return this.live.get(id)?.workspaceId ?? null;
  }

  input(id: string, data: Buffer): boolean {
    const s = this.live.get(id);
    if (!s) return false;
    s.pty.write(data);
    return true;
  }

  resize(id: string, cols: number, rows: number): boolean {
    const s = this.live.get(id);
    if (!s) return false;
    s.pty.resize(cols, rows);
    return true;
  }

  kill(id: string): boolean {
    const s = this.live.get(id);
    if (!s) return false;
    s.killed = true;
    s.pty.kill();
    return true;
  }

  /** GET /sessions/<id>/buffer: chunks of a live session, lines of an ended one. */
  buffer(id: string): { chunks: string[] } | { lines: string[] } | null {
    const s = this.live.get(id);
    if (s) {
      this.flush(s);
      return { chunks: s.chunks.map((c) => c.toString("base64")) };
    }
    const e = this.ended.get(id);
    return e ? { lines: e.lines } : null;
  }

  /**
   * Busy: a Claude session that is answering (output within the last moments); a terminal that
   * runs a command in its foreground (else, where that cannot be seen, recent output).
   */
  isBusy(s: LiveSession): boolean {
    if (s.kind === "terminal") return s.pty.foregroundBusy() ?? s.busy;
    return s.busy;
  }

  /** GET /sessions/active: live sessions by workspace. */
  active(): Record<string, { sessionId: string; kind: SessionKind; busy: boolean }[]> {
    const out: Record<string, { sessionId: string; kind: SessionKind; busy: boolean }[]> = {};
    for (const s of this.live.values()) {
      (out[s.workspaceId] ??= []).push({ sessionId: s.id, kind: s.kind, busy: this.isBusy(s) });
    }
    return out;
  }

  async killWorkspace(workspaceId: string): Promise<void> {
    const all = [...this.live.values()].filter((s) => s.workspaceId === workspaceId);
    for (const s of all) s.pty.kill();
    await Promise.all(all.map((s) => s.pty.done));
  }

  async killAll(): Promise<void> {
    const all = [...this.live.values()];
    for (const s of all) s.pty.kill();
    await Promise.all(all.map((s) => s.pty.done));
  }
}
