// A daemon with seeded workspaces for the workspace suites: bare remotes in a temporary folder,
// workspaces made through the seeding control (the same path as the cloud's "workspace:create"),
// and small helpers for requests, sockets and git.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import WebSocket from "ws";
import { APP_ORIGIN, DaemonSandbox, freePort } from "../src/harness.ts";

export const GIT_ENV = { ...process.env, GIT_AUTHOR_NAME: "Fixture", GIT_AUTHOR_EMAIL: "fixture@example.com", GIT_COMMITTER_NAME: "Fixture", GIT_COMMITTER_EMAIL: "fixture@example.com", GIT_CONFIG_NOSYSTEM: "1", HOME: tmpdir() };

export function gitIn(cwd: string, ...args: string[]): string {
  return execFileSync("git", args, { cwd, env: GIT_ENV, encoding: "utf8" });
}

/** A bare repository <dir>/remotes/<name>.git holding `files` in one commit on `branch`. */
export function bareRemote(dir: string, name: string, files: Record<string, string>, branch = "main"): string {
  const bare = join(dir, "remotes", `${name}.git`);
  const work = join(dir, "src", name);
  mkdirSync(work, { recursive: true });
  gitIn(work, "init", "-q", "-b", branch);
  for (const [p, content] of Object.entries(files)) {
    mkdirSync(dirname(join(work, p)), { recursive: true });
    writeFileSync(join(work, p), content);
  }
  gitIn(work, "add", "-A");
  gitIn(work, "commit", "-q", "-m", "initial");
  mkdirSync(dirname(bare), { recursive: true });
  gitIn(dir, "clone", "-q", "--bare", work, bare);
  return bare;
}

/** A creation message for the seeding control, one project per bare remote. */
export function creationMessage(workspaceId: string, ownerId: string, projects: { name: string; bare: string; branch?: string; envContent?: string; setupCommands?: string[]; runtimes?: string[] }[], extra: Record<string, unknown> = {}) {
  return {
    name: "Fixture workspace",
    workspaceId,
    projects: projects.map((p, i) => ({
      repoUrl: `file://${p.bare}`,
      repoName: p.name,
      repoFullName: `acme/${p.name}`,
      repoId: `repo-${i}`,
      provider: "github",
      branch: p.branch ?? "main",
      ...(p.envContent !== undefined ? { envContent: p.envContent } : {}),
      ...(p.setupCommands ? { setupCommands: p.setupCommands } : {}),
      ...(p.runtimes ? { runtimes: p.runtimes } : {}),
    })),
    credentials: {
      userId: ownerId,
      claudeToken: null,
      sshKeys: {},
      projects: projects.map((_, i) => ({ repoKey: `repo-${i}`, sshHost: "github.com", authorName: "Owner One", authorEmail: "owner@example.com" })),
    },
    ...extra,
  };
}

export interface Reply {
  status: number;
  text: string;
  json: any;
}

export type Frame = Record<string, any> & { type: string };

export class WorkspaceEnv {
  readonly tmp = mkdtempSync(join(tmpdir(), "qb-ws-"));
  readonly remotes = join(this.tmp, "remotes");
  s!: DaemonSandbox;
  port = 0;

  /** `extraEnv` gets the temporary folder, for settings that point into it. */
  static async start(extraEnv: (tmp: string) => NodeJS.ProcessEnv = () => ({})): Promise<WorkspaceEnv> {
    const env = new WorkspaceEnv();
    env.s = new DaemonSandbox(extraEnv(env.tmp));
    env.port = await freePort();
    const r = await env.s.daemon(["install", "--port", String(env.port)]);
    if (r.code !== 0) throw new Error(`install failed: ${r.stderr}`);
    return env;
  }

  /** A bare remote <remotes>/<name>.git holding `files` in one commit on `branch`. */
  remote(name: string, files: Record<string, string>, branch = "main"): string {
    return bareRemote(this.tmp, name, files, branch);
  }

  /** Seeds a workspace through the control; returns its id once its set-up has finished. */
  async seed(projects: { name: string; bare: string; branch?: string; envContent?: string; setupCommands?: string[]; runtimes?: string[] }[], extra: Record<string, unknown> = {}): Promise<string> {
    const workspaceId = (extra.workspaceId as string) ?? randomUUID();
    const r = await this.admin("POST", "/internal/test/workspaces", creationMessage(workspaceId, "owner-1", projects, extra));
    if (r.status !== 200) throw new Error(`seed failed: ${r.status} ${r.text}`);
    return workspaceId;
  }

  dir(workspaceId: string, ...rest: string[]): string {
    return join(this.s.stateDir, "workspaces", workspaceId, ...rest);
  }

  async request(method: string, path: string, body?: unknown, headers: Record<string, string> = {}): Promise<Reply> {
    const res = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { origin: APP_ORIGIN, ...(body !== undefined ? { "content-type": "application/json" } : {}), ...headers },
      body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
    });
    const text = await res.text();
    let json: unknown = undefined;
    try {
      json = JSON.parse(text);
    } catch {
      /* not JSON */
    }
    return { status: res.status, text, json };
  }

  admin(method: string, path: string, body?: unknown): Promise<Reply> {
    return this.request(method, path, body, { authorization: `Bearer ${this.s.secret()}` });
  }

  socket(): Promise<Socket> {
    return Socket.open(this.port);
  }

  async dispose(): Promise<void> {
    await this.s.dispose();
    rmSync(this.tmp, { recursive: true, force: true });
  }
}

export class Socket {
  frames: Frame[] = [];
  private constructor(readonly ws: WebSocket) {
    ws.on("message", (d) => this.frames.push(JSON.parse(d.toString())));
  }

  static open(port: number): Promise<Socket> {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, { origin: APP_ORIGIN });
    const s = new Socket(ws);
    return new Promise((ok, fail) => {
      ws.once("open", () => ok(s));
      ws.once("error", fail);
    });
  }

  send(msg: object): void {
    this.ws.send(JSON.stringify(msg));
  }

  async next(pred: (f: Frame) => boolean, timeoutMs = 10_000): Promise<Frame> {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const f = this.frames.find(pred);
      if (f) return f;
      await new Promise((ok) => setTimeout(ok, 25));
    }
    throw new Error(`no matching frame among ${this.frames.map((f) => f.type).join(", ")}`);
  }

  close(): void {
    this.ws.close();
  }
}
