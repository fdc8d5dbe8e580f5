// Workspaces created and deleted by the cloud ("workspace:create", "workspace:delete" over the
// daemon link). Each project becomes a Git repository in <state>/workspaces/<id>/<repo folder>:
// cloned when its address is on this machine (a path or file:// address, as the stand-ins'
// repositories are), else an empty repository on the branch, since remote hosts are out of reach
// here. The set-up's progress goes to the app's sockets and its outcome to the cloud as well.
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { isAbsolute, join } from "node:path";
import { isWorkspaceId } from "./workspaces.ts";

export interface SetupSinks {
  /** To every app socket. */
  broadcast(message: object): void;
  /** To the cloud over the daemon link (dropped while it is down). */
  cloud(message: object): void;
  workspaceDir(workspaceId: string): string;
  killSessions(workspaceId: string): Promise<void>;
}

export type SetupState = { status: "setting_up" } | { status: "ready" } | { status: "failed"; error: string; phase: string };

interface ProjectSpec {
  repoUrl: string;
  folder: string;
  branch: string;
  envContent?: string;
}

const FOLDER = /^[A-Za-z0-9._-]+$/;

function git(args: string[], cwd?: string): Promise<void> {
  return new Promise((ok, fail) => {
    execFile("git", args, { cwd, timeout: 120_000, env: { ...process.env, GIT_TERMINAL_PROMPT: "0" } }, (err, _out, stderr) => {
      if (err) fail(new Error(stderr.trim().split("\n").pop() || err.message));
      else ok();
    });
  });
}

function localSource(url: string): string | null {
  if (url.startsWith("file://")) return url;
  if (isAbsolute(url) && existsSync(url)) return url;
  return null;
}

export class WorkspaceSetup {
  private readonly states = new Map<string, SetupState>();

  constructor(private readonly sinks: SetupSinks) {}

  state(workspaceId: string): SetupState | undefined {
    return this.states.get(workspaceId);
  }

  /** Re-sends a finished set-up to a page that subscribed after it ended. */
  replay(workspaceId: string, send: (message: object) => void): void {
    const s = this.states.get(workspaceId);
    if (s?.status === "ready") send({ type: "workspace:setup:ready", workspaceId });
    else if (s?.status === "failed") send({ type: "workspace:setup:failed", workspaceId, error: s.error, phase: s.phase });
  }

  /** Handles a cloud command; false for a frame of another type. */
  handle(frame: Record<string, unknown>): boolean {
    if (frame.type === "workspace:create") {
      void this.create(frame);
      return true;
    }
    if (frame.type === "workspace:delete") {
      void this.remove(frame);
      return true;
    }
    return false;
  }

  private async create(frame: Record<string, unknown>): Promise<void> {
    const requestId = typeof frame.requestId === "string" ? frame.requestId : "";
    const workspaceId = typeof frame.workspaceId === "string" ? frame.workspaceId : "";
    const fail = (error: string, phase = "cloning") => {
      if (isWorkspaceId(workspaceId)) this.states.set(workspaceId, { status: "failed", error, phase });
      this.sinks.cloud({ type: "workspace:create:failed", requestId, workspaceId, error });
      this.sinks.broadcast({ type: "workspace:setup:failed", workspaceId, error, phase });
    };
    if (!requestId || !isWorkspaceId(workspaceId)) return fail("workspace:create: requestId and a valid workspaceId are needed");
    if (!Array.isArray(frame.projects)) return fail("workspace:create: projects must be a list");
    const projects: ProjectSpec[] = [];
    for (const p of frame.projects as Record<string, unknown>[]) {
      const repoUrl = typeof p?.repoUrl === "string" ? p.repoUrl : "";
      const name = typeof p?.repoName === "string" && p.repoName ? p.repoName : String(p?.repoFullName ?? "").split("/").pop() ?? "";
      const branch = typeof p?.branch === "string" && p.branch ? p.branch : "main";
      if (!FOLDER.test(name) || name === "." || name === "..") return fail(`workspace:create: unusable repository name ${JSON.stringify(name)}`);
      if (branch.startsWith("-")) return fail(`workspace:create: unusable branch ${JSON.stringify(branch)}`);
      projects.push({ repoUrl, folder: name, branch, envContent: typeof p?.envContent === "string" ? p.envContent : undefined });
    }
    const root = this.sinks.workspaceDir(workspaceId);
    this.states.set(workspaceId, { status: "setting_up" });
    try {
      mkdirSync(root, { recursive: true });
      for (const p of projects) {
        const progress = (status: string, extra: object = {}) =>
          this.sinks.broadcast({ type: "workspace:setup:progress", workspaceId, phase: "cloning", project: p.folder, status, ...extra });
        progress("active", { clonePercent: 0 });
        const dest = join(root, p.folder);
        if (!existsSync(dest)) {
          const source = localSource(p.repoUrl);
          if (source) await git(["clone", "--quiet", "--branch", p.branch, "--", source, dest]);
          else await git(["init", "--quiet", "-b", p.branch, dest]);
        }
        if (p.envContent !== undefined) writeFileSync(join(dest, ".env"), p.envContent, { mode: 0o600 });
        progress("done", { clonePercent: 100 });
      }
    } catch (err) {
      return fail((err as Error).message);
    }
    this.states.set(workspaceId, { status: "ready" });
    this.sinks.cloud({ type: "workspace:created", requestId, workspaceId, path: root });
    this.sinks.cloud({ type: "workspace:setup:ready", workspaceId });
    this.sinks.broadcast({ type: "workspace:setup:ready", workspaceId });
  }

  private async remove(frame: Record<string, unknown>): Promise<void> {
    const workspaceId = typeof frame.workspaceId === "string" ? frame.workspaceId : "";
    if (!isWorkspaceId(workspaceId)) return;
    await this.sinks.killSessions(workspaceId);
    rmSync(this.sinks.workspaceDir(workspaceId), { recursive: true, force: true });
    this.states.delete(workspaceId);
    this.sinks.cloud({ type: "workspace:deleted", workspaceId });
  }
}
