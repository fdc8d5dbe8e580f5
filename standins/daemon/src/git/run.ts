// Runs the real git: argument lists only (never a shell), literal pathspecs, no prompts, ssh in
// batch mode, only ssh and https transports (and file under the test setting), a time limit,
// and one call at a time per repository.
import { spawn } from "node:child_process";
import { buildInfo } from "../build-info.ts";

export interface GitResult {
  code: number;
  stdout: Buffer;
  stderr: string;
}

export interface GitOptions {
  /** Read-only calls take no optional locks. */
  readOnly?: boolean;
  input?: string | Buffer;
  timeoutMs?: number;
  /** Network calls (clone, push, pull, fetch): the longer time limit. */
  network?: boolean;
  /** check-ignore takes paths, not pathspecs, and refuses the literal flag. */
  plainPaths?: boolean;
}

const queues = new Map<string, Promise<unknown>>();

/** Environment for git and the programs it starts: none of the daemon's own secrets. */
export function gitEnv(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const k of ["PATH", "HOME", "LANG", "LC_ALL", "TMPDIR", "USER", "SSH_AUTH_SOCK", "GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_GLOBAL"]) {
    if (process.env[k] !== undefined) env[k] = process.env[k];
  }
  env.GIT_TERMINAL_PROMPT = "0";
  env.GIT_SSH_COMMAND = "ssh -o BatchMode=yes";
  return env;
}

export function gitConfigArgs(): string[] {
  const args = ["-c", "protocol.allow=never", "-c", "protocol.ssh.allow=always", "-c", "protocol.https.allow=always", "-c", "core.quotePath=false"];
  if (buildInfo.testHooks) args.push("-c", "protocol.file.allow=always");
  return args;
}

function spawnGit(cwd: string, args: string[], opts: GitOptions): Promise<GitResult> {
  const full = [...gitConfigArgs(), ...(opts.plainPaths ? [] : ["--literal-pathspecs"]), ...(opts.readOnly ? ["--no-optional-locks"] : []), ...args];
  return new Promise((ok) => {
    const child = spawn("git", full, { cwd, env: gitEnv(), stdio: ["pipe", "pipe", "pipe"] });
    const out: Buffer[] = [];
    let err = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), opts.timeoutMs ?? (opts.network ? 120_000 : 30_000));
    child.stdout.on("data", (d: Buffer) => out.push(d));
    child.stderr.on("data", (d: Buffer) => {
      if (err.length < 64 * 1024) err += d.toString("utf8");
    });
    child.stdin.on("error", () => {});
    child.stdin.end(opts.input ?? "");
    child.on("error", (e) => {
      clearTimeout(timer);
      ok({ code: 127, stdout: Buffer.alloc(0), stderr: e.message });
    });
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      ok({ code: code ?? 128, stdout: Buffer.concat(out), stderr: signal === "SIGKILL" ? `git ${args[0]} timed out` : err });
    });
  });
}

/** One git call in `repo`, after the calls already queued there. */
export function git(repo: string, args: string[], opts: GitOptions = {}): Promise<GitResult> {
  const prev = queues.get(repo) ?? Promise.resolve();
  const next = prev.then(() => spawnGit(repo, args, opts));
  const tail = next.catch(() => {});
  queues.set(repo, tail);
  void tail.then(() => {
    if (queues.get(repo) === tail) queues.delete(repo);
  });
  return next;
}

/** git's error text as the page shows it: trimmed, at most 2,000 characters. */
export function gitError(r: GitResult, opts: { withStdout?: boolean } = {}): string {
  const out = r.stdout.toString("utf8").trim();
  const err = r.stderr.trim();
  // pull reports its conflicts on standard output.
  const t = (opts.withStdout ? [err, out].filter(Boolean).join("\n") : err || out) || `git exited with status ${r.code}`;
  return t.length > 2000 ? t.slice(0, 2000) : t;
}
