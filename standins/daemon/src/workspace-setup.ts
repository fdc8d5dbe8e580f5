// Workspaces created and deleted by the cloud ("workspace:create", "workspace:delete" over the
// daemon link, or the seeding control). "workspace:created" goes back as soon as the folder and
// its record exist; the set-up then runs in the background: real clones with git's progress,
// simulated asset downloads and VM boot (the projects' setup commands run for real while it
// "configures"), and the services. Progress goes to the sockets, the outcome to the cloud too.
import { spawn } from "node:child_process";
import { appendFileSync, chmodSync, existsSync, mkdirSync, openSync, closeSync, readFileSync, rmSync } from "node:fs";
import { isAbsolute, join } from "node:path";
import { WorkspaceCreateMessageSchema, type CredentialsPayload, type WorkspaceCreateMessage } from "@quillbeck/protocol";
import { git, gitConfigArgs, gitEnv } from "./git/run.ts";
import { readTextOrNull, writeFileAtomic } from "./state/files.ts";
import { CLAUDE_MD, EVENTS_LOG, isProjectFolder, isUuid, type ProjectRecord, type SetupRecord, type WorkspaceRecord, type Workspaces } from "./workspaces.ts";

export interface SetupSinks {
  /** To the sockets allowed to see the workspace. */
  broadcast(message: object): void;
  /** To the cloud over the daemon link (dropped while it is down). */
  cloud(message: object): void;
  workspaces: Workspaces;
  killSessions(workspaceId: string): Promise<void>;
  /** Tunnels of a deleted workspace go with it. */
  dropTunnels(workspaceId: string): void;
  /** <state>: credentials and the asset cache live here, outside every workspace. */
  stateRoot: string;
  /** Where the clone addresses of the Git hosts lead under the test setting (insteadOf). */
  urlRewrites(): Record<string, string>;
  log(line: string): void;
}

export type SetupState = SetupRecord;

/** Timings of the simulated phases (milliseconds), set by a test control. */
export interface SetupTimings {
  assetTickMs: number;
  bootStepMs: number;
  serviceMs: number;
}

export const BOOT_STEPS = ["vm_started", "waiting_for_agent", "agent_connected", "configuring", "ready"] as const;

class SetupFailure extends Error {
  constructor(
    message: string,
    readonly phase: string,
  ) {
    super(message);
  }
}

/** The forms of clone address the cloud sends: SSH form, https, ssh://, and local ones. */
function cloneUrlAllowed(url: string): boolean {
  if (url.startsWith("-")) return false;
  return /^git@[A-Za-z0-9.-]+:[^\s]+$/.test(url) || /^(https|ssh|file):\/\/\S+$/.test(url) || (isAbsolute(url) && !/\s/.test(url));
}

export interface StoredCredentials {
  owner: CredentialsPayload;
  users: Record<string, CredentialsPayload>;
}

export class WorkspaceSetup {
  /** The last progress message while a set-up runs, per workspace. */
  private readonly lastProgress = new Map<string, object>();
  private readonly running = new Map<string, AbortController>();
  timings: SetupTimings = { assetTickMs: 60, bootStepMs: 80, serviceMs: 80 };
  /** Phase or boot-step names the set-up stops before until released. */
  private readonly pauses = new Set<string>();
  private readonly waiting = new Map<string, (() => void)[]>();
  /** A phase or boot step that fails with the given text. */
  failAt: { at: string; error: string } | null = null;

  constructor(private readonly sinks: SetupSinks) {}

  state(workspaceId: string): SetupState | undefined {
    return this.sinks.workspaces.get(workspaceId)?.setup;
  }

  /** The current state to one socket: the last progress while setting up, else the outcome. */
  replay(workspaceId: string, send: (message: object) => void): void {
    const s = this.state(workspaceId);
    if (!s) return;
    if (s.status === "ready") send({ type: "workspace:setup:ready", workspaceId });
    else if (s.status === "failed") send({ type: "workspace:setup:failed", workspaceId, error: s.error, phase: s.phase });
    else {
      const last = this.lastProgress.get(workspaceId);
      if (last) send(last);
    }
  }

  pause(name: string): void {
    this.pauses.add(name);
  }

  release(name?: string): void {
    for (const n of name === undefined ? [...this.pauses] : [name]) {
      this.pauses.delete(n);
      for (const go of this.waiting.get(n) ?? []) go();
      this.waiting.delete(n);
    }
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
    if (frame.type === "workspace:credentials:push") {
      this.pushCredentials(frame);
      return true;
    }
    if (frame.type === "workspace:settings") {
      this.settings(frame);
      return true;
    }
    return false;
  }

  credentialsFile(workspaceId: string): string {
    return join(this.sinks.stateRoot, "workspace-credentials", `${workspaceId}.json`);
  }

  credentials(workspaceId: string): StoredCredentials | null {
    const raw = readTextOrNull(this.credentialsFile(workspaceId));
    if (!raw) return null;
    try {
      return JSON.parse(raw) as StoredCredentials;
    } catch {
      return null;
    }
  }

  private writeCredentials(workspaceId: string, creds: StoredCredentials): void {
    const dir = join(this.sinks.stateRoot, "workspace-credentials");
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    chmodSync(dir, 0o700);
    writeFileAtomic(this.credentialsFile(workspaceId), JSON.stringify(creds), 0o600);
  }

  /**
   * Validates the creation message, makes the folder, record and credentials, answers
   * "workspace:created" and runs the set-up in the background. The outcome of the validation
   * and of the folder: an error text, or null.
   */
  async create(frame: Record<string, unknown>, opts: { awaitSetup?: boolean } = {}): Promise<{ error: string } | { path: string; done: Promise<void> }> {
    const requestId = typeof frame.requestId === "string" ? frame.requestId : "";
    const workspaceId = typeof frame.workspaceId === "string" ? frame.workspaceId : "";
    const refuse = (error: string) => {
      this.sinks.log(`workspace:create ${JSON.stringify(workspaceId)} refused: ${error}`);
      this.sinks.cloud({ type: "workspace:create:failed", requestId, workspaceId, error });
      return { error };
    };
    const parsed = WorkspaceCreateMessageSchema.safeParse(frame);
    if (!parsed.success) {
      const issue = parsed.error.issues[0];
      return refuse(`workspace:create: ${issue.path.join(".") || "message"}: ${issue.message}`);
    }
    const msg: WorkspaceCreateMessage = parsed.data;
    const flag = (k: string, dflt: boolean) => (typeof frame[k] === "boolean" ? (frame[k] as boolean) : dflt);
    if (frame.isPrivate !== undefined && typeof frame.isPrivate !== "boolean") return refuse("workspace:create: isPrivate: true or false expected");
    if (frame.allowPush !== undefined && typeof frame.allowPush !== "boolean") return refuse("workspace:create: allowPush: true or false expected");
    if (frame.claudeSource !== undefined && frame.claudeSource !== "owner" && frame.claudeSource !== "own") return refuse('workspace:create: claudeSource: "owner" or "own" expected');
    if (!isUuid(msg.workspaceId)) return refuse("workspace:create: workspaceId: a UUID expected");
    if (this.sinks.workspaces.get(msg.workspaceId)) return refuse("workspace:create: the workspace already exists on this device");
    const projects: ProjectRecord[] = [];
    const folders = new Set<string>();
    for (const [i, p] of msg.projects.entries()) {
      const folder = p.repoFullName.split("/").pop() ?? "";
      if (!isProjectFolder(folder)) return refuse(`workspace:create: projects.${i}.repoFullName: unusable folder name ${JSON.stringify(folder)}`);
      if (folders.has(folder)) return refuse(`workspace:create: two projects use the folder ${folder}`);
      folders.add(folder);
      if (p.branch.startsWith("-")) return refuse(`workspace:create: projects.${i}.branch: unusable branch ${JSON.stringify(p.branch)}`);
      if (p.sourceBranch !== undefined && p.sourceBranch.startsWith("-")) return refuse(`workspace:create: projects.${i}.sourceBranch: unusable branch ${JSON.stringify(p.sourceBranch)}`);
      if (!cloneUrlAllowed(p.repoUrl)) return refuse(`workspace:create: projects.${i}.repoUrl: unusable clone address`);
      projects.push({ folder, fullName: p.repoFullName, repoId: p.repoId, branch: p.sourceBranch ?? p.branch, cloneUrl: p.repoUrl, runtimes: p.runtimes ?? [] });
    }
    const rec: WorkspaceRecord = {
      id: msg.workspaceId,
      name: msg.name,
      ownerId: msg.credentials.userId,
      isPrivate: flag("isPrivate", false),
      allowPush: flag("allowPush", true),
      claudeSource: frame.claudeSource === "own" ? "own" : "owner",
      model: msg.model ?? null,
      services: msg.services ?? [],
      runtimes: [...new Set(msg.projects.flatMap((p) => p.runtimes ?? []))],
      projects,
      setup: { status: "setting_up" },
    };
    const root = this.sinks.workspaces.dir(rec.id);
    try {
      mkdirSync(root, { recursive: true });
      this.sinks.workspaces.save(rec);
      closeSync(openSync(join(root, EVENTS_LOG), "a", 0o600));
      writeFileAtomic(join(root, CLAUDE_MD), claudeMd(rec), 0o644);
      this.writeCredentials(rec.id, { owner: msg.credentials, users: { [msg.credentials.userId]: msg.credentials } });
    } catch (err) {
      rmSync(root, { recursive: true, force: true });
      rmSync(this.credentialsFile(rec.id), { force: true });
      this.sinks.workspaces.forget(rec.id);
      return refuse(`workspace:create: ${(err as Error).message}`);
    }
    this.sinks.cloud({ type: "workspace:created", requestId, workspaceId: rec.id, path: root });
    const abort = new AbortController();
    this.running.set(rec.id, abort);
    const done = this.run(rec, msg, abort.signal).finally(() => this.running.delete(rec.id));
    if (opts.awaitSetup) await done;
    return { path: root, done };
  }

  private progress(message: Record<string, unknown>): void {
    const m = { type: "workspace:setup:progress", ...message };
    this.lastProgress.set(message.workspaceId as string, m);
    this.sinks.broadcast(m);
  }

  /** Waits while `name` is paused; fails when the failure control names it. */
  private async gate(name: string, phase: string, signal: AbortSignal): Promise<void> {
    if (this.pauses.has(name)) {
      await new Promise<void>((ok) => {
        const list = this.waiting.get(name) ?? [];
        list.push(ok);
        this.waiting.set(name, list);
        signal.addEventListener("abort", () => ok(), { once: true });
      });
    }
    if (signal.aborted) throw new SetupFailure("set-up ended: the workspace was deleted", phase);
    if (this.failAt && this.failAt.at === name) throw new SetupFailure(this.failAt.error, phase);
  }

  private sleep(ms: number, signal: AbortSignal): Promise<void> {
    return new Promise((ok) => {
      if (ms <= 0 || signal.aborted) return ok();
      const t = setTimeout(ok, ms);
      signal.addEventListener("abort", () => (clearTimeout(t), ok()), { once: true });
    });
  }

  private async run(rec: WorkspaceRecord, msg: WorkspaceCreateMessage, signal: AbortSignal): Promise<void> {
    const workspaceId = rec.id;
    const root = this.sinks.workspaces.dir(workspaceId);
    let phase = "cloning";
    try {
      await this.gate("cloning", phase, signal);
      for (const [i, p] of msg.projects.entries()) {
        const proj = rec.projects[i];
        this.progress({ workspaceId, phase, project: p.repoFullName, status: "active", clonePercent: 0 });
        await this.clone(proj, p.branch, p.sourceBranch, join(root, proj.folder), (pct) => this.progress({ workspaceId, phase, project: p.repoFullName, status: "active", clonePercent: pct }), signal);
        const dest = join(root, proj.folder);
        if (p.envContent !== undefined) {
          writeFileAtomic(join(dest, ".env"), p.envContent, 0o600);
          appendExclude(dest, "/.env");
        }
        const ident = msg.credentials.projects.find((c) => c.repoKey === p.repoId);
        if (ident) {
          await git(dest, ["config", "user.name", ident.authorName]);
          await git(dest, ["config", "user.email", ident.authorEmail]);
        }
        this.progress({ workspaceId, phase, project: p.repoFullName, status: "done", clonePercent: 100 });
      }

      phase = "downloading_assets";
      await this.gate(phase, phase, signal);
      const cache = this.assetCache();
      const assets: { asset: string; totalBytes?: number }[] = [{ asset: "vm-image", totalBytes: 64 * 1024 * 1024 }];
      for (const r of rec.runtimes) assets.push({ asset: `runtime:${r}`, totalBytes: 8 * 1024 * 1024 });
      for (const s of rec.services) assets.push({ asset: `service:${s}` });
      for (const a of assets) {
        const total = a.totalBytes ?? 4 * 1024 * 1024;
        const sized = a.totalBytes !== undefined ? { totalBytes: a.totalBytes } : {};
        if (!cache.has(a.asset)) {
          for (const share of [0, 0.25, 0.5, 0.75]) {
            this.progress({ workspaceId, phase, asset: a.asset, status: "active", downloadedBytes: Math.round(total * share), ...sized });
            await this.sleep(this.timings.assetTickMs, signal);
          }
          cache.add(a.asset);
        }
        this.progress({ workspaceId, phase, asset: a.asset, status: "done", downloadedBytes: total, ...sized });
      }
      this.saveAssetCache(cache);

      phase = "booting_vm";
      await this.gate(phase, phase, signal);
      for (const step of BOOT_STEPS) {
        await this.gate(step, phase, signal);
        if (step === "configuring") {
          const withCommands = msg.projects.map((p, i) => ({ p, folder: rec.projects[i].folder })).filter((x) => (x.p.setupCommands ?? []).length);
          if (withCommands.length === 0) this.progress({ workspaceId, phase, step, status: "active" });
          for (const [k, { p, folder }] of withCommands.entries()) {
            this.progress({ workspaceId, phase, step, status: "active", detail: `Configuring ${folder} (${k + 1}/${withCommands.length})` });
            for (const [c, command] of (p.setupCommands ?? []).entries()) {
              const status = await this.runCommand(rec, join(root, folder), command, signal);
              if (status !== 0) throw new SetupFailure(`setup command ${c + 1} of ${folder} exited with status ${status}`, phase);
            }
          }
        } else {
          this.progress({ workspaceId, phase, step, status: step === "ready" ? "done" : "active" });
        }
        await this.sleep(this.timings.bootStepMs, signal);
      }

      phase = "starting_services";
      await this.gate(phase, phase, signal);
      for (const s of rec.services) {
        this.progress({ workspaceId, phase, status: "running", detail: s });
        await this.sleep(this.timings.serviceMs, signal);
      }
      if (signal.aborted) return;
      this.finish(rec, { status: "ready" });
      this.sinks.cloud({ type: "workspace:setup:ready", workspaceId });
      this.sinks.broadcast({ type: "workspace:setup:ready", workspaceId });
      this.sinks.workspaces.changed(workspaceId);
    } catch (err) {
      if (signal.aborted) return;
      const error = (err as Error).message;
      const failPhase = err instanceof SetupFailure ? err.phase : phase;
      this.finish(rec, { status: "failed", error, phase: failPhase });
      this.sinks.cloud({ type: "workspace:setup:failed", workspaceId, error, phase: failPhase });
      this.sinks.broadcast({ type: "workspace:setup:failed", workspaceId, error, phase: failPhase });
    }
  }

  private finish(rec: WorkspaceRecord, setup: SetupRecord): void {
    this.lastProgress.delete(rec.id);
    const cur = this.sinks.workspaces.get(rec.id);
    if (!cur) return;
    cur.setup = setup;
    this.sinks.workspaces.save(cur);
  }

  /** `git clone --progress`, the whole percentage of "Receiving objects" at most every 100 ms. */
  private async clone(p: ProjectRecord, branch: string, sourceBranch: string | undefined, dest: string, onPercent: (n: number) => void, signal: AbortSignal): Promise<void> {
    const url = p.cloneUrl;
    const local = url.startsWith("file://") || isAbsolute(url);
    const rewrites = this.sinks.urlRewrites();
    const mapped = Object.keys(rewrites).some((prefix) => url.startsWith(prefix));
    if (!local && !mapped) {
      // No host this device can reach in the stand-in world: an empty repository on the branch.
      const r = await git(this.sinks.workspaces.root, ["init", "--quiet", "-b", sourceBranch ?? branch, "--", dest]).catch(() => null);
      if (!r || r.code !== 0) throw new SetupFailure(firstErrorLine(r?.stderr ?? "git init failed"), "cloning");
      return;
    }
    const insteadOf = Object.entries(rewrites).flatMap(([prefix, base]) => ["-c", `url.${base}.insteadOf=${prefix}`]);
    const args = [...gitConfigArgs(), ...insteadOf, "clone", "--progress", "--branch", branch, "--", url, dest];
    const stderr = await new Promise<{ code: number; text: string }>((ok) => {
      const child = spawn("git", args, { env: gitEnv(), stdio: ["ignore", "ignore", "pipe"] });
      let text = "";
      let last = -1;
      let lastAt = 0;
      const timer = setTimeout(() => child.kill("SIGKILL"), 120_000);
      const onAbort = () => child.kill("SIGKILL");
      signal.addEventListener("abort", onAbort, { once: true });
      child.stderr.on("data", (b: Buffer) => {
        const s = b.toString("utf8");
        if (text.length < 64 * 1024) text += s;
        for (const m of s.matchAll(/Receiving objects:\s+(\d+)%/g)) {
          const pct = Number(m[1]);
          const now = Date.now();
          if (pct !== last && (now - lastAt >= 100 || pct === 100) && pct < 100) {
            last = pct;
            lastAt = now;
            onPercent(pct);
          }
        }
      });
      child.on("error", (e) => ok({ code: 127, text: e.message }));
      child.on("close", (code) => {
        clearTimeout(timer);
        signal.removeEventListener("abort", onAbort);
        ok({ code: code ?? 128, text });
      });
    });
    if (stderr.code !== 0) {
      rmSync(dest, { recursive: true, force: true });
      throw new SetupFailure(firstErrorLine(stderr.text), "cloning");
    }
    // The mapping stays with the clone, so its push, pull and fetch reach the same repositories.
    for (const [prefix, base] of Object.entries(rewrites)) {
      if (url.startsWith(prefix)) await git(dest, ["config", `url.${base}.insteadOf`, prefix]);
    }
    if (sourceBranch !== undefined && sourceBranch !== branch) {
      const remote = await git(dest, ["rev-parse", "-q", "--verify", `refs/remotes/origin/${sourceBranch}`], { readOnly: true });
      const r = remote.code === 0 ? await git(dest, ["checkout", "-q", "--track", `origin/${sourceBranch}`]) : await git(dest, ["checkout", "-q", "-b", sourceBranch, branch]);
      if (r.code !== 0) throw new SetupFailure(firstErrorLine(r.stderr), "cloning");
    }
  }

  /** A setup command through the login shell in its project folder, its output to .events.log. */
  private runCommand(rec: WorkspaceRecord, cwd: string, command: string, signal: AbortSignal): Promise<number> {
    const logFile = join(this.sinks.workspaces.dir(rec.id), EVENTS_LOG);
    appendFileSync(logFile, `$ ${command}\n`);
    const out = openSync(logFile, "a", 0o600);
    return new Promise((ok) => {
      const env: NodeJS.ProcessEnv = {
        PATH: process.env.PATH,
        HOME: process.env.HOME,
        LANG: process.env.LANG ?? "C.UTF-8",
        USER: process.env.USER,
        SHELL: process.env.SHELL ?? "/bin/sh",
        QUILLBECK_WORKSPACE_ID: rec.id,
        QUILLBECK_RUNTIMES: rec.runtimes.join(","),
      };
      const child = spawn(process.env.SHELL || "/bin/sh", ["-l", "-c", command], { cwd, env, stdio: ["ignore", out, out] });
      const onAbort = () => child.kill("SIGKILL");
      signal.addEventListener("abort", onAbort, { once: true });
      child.on("error", () => ok(127));
      child.on("close", (code, sig) => {
        closeSync(out);
        signal.removeEventListener("abort", onAbort);
        ok(code ?? (sig ? 128 : 1));
      });
    });
  }

  private assetCache(): Set<string> {
    try {
      return new Set(JSON.parse(readFileSync(join(this.sinks.stateRoot, "asset-cache.json"), "utf8")) as string[]);
    } catch {
      return new Set();
    }
  }

  private saveAssetCache(cache: Set<string>): void {
    writeFileAtomic(join(this.sinks.stateRoot, "asset-cache.json"), JSON.stringify([...cache].sort()), 0o644);
  }

  private async remove(frame: Record<string, unknown>): Promise<void> {
    const workspaceId = typeof frame.workspaceId === "string" ? frame.workspaceId : "";
    if (!isUuid(workspaceId)) return;
    this.running.get(workspaceId)?.abort();
    this.lastProgress.delete(workspaceId);
    this.sinks.dropTunnels(workspaceId);
    await this.sinks.killSessions(workspaceId);
    rmSync(this.sinks.workspaces.dir(workspaceId), { recursive: true, force: true });
    rmSync(this.credentialsFile(workspaceId), { force: true });
    this.sinks.workspaces.forget(workspaceId);
    this.sinks.cloud({ type: "workspace:deleted", workspaceId });
  }

  private pushCredentials(frame: Record<string, unknown>): void {
    const workspaceId = typeof frame.workspaceId === "string" ? frame.workspaceId : "";
    const userId = typeof frame.userId === "string" ? frame.userId : "";
    const creds = this.credentials(workspaceId);
    if (!creds || !userId) return this.sinks.log(`workspace:credentials:push for unknown workspace ${JSON.stringify(workspaceId)} ignored`);
    const payload: CredentialsPayload = {
      userId,
      claudeToken: typeof frame.claudeToken === "string" ? frame.claudeToken : null,
      sshKeys: (frame.sshKeys && typeof frame.sshKeys === "object" ? frame.sshKeys : {}) as Record<string, string>,
      projects: Array.isArray(frame.projects) ? (frame.projects as CredentialsPayload["projects"]) : [],
    };
    creds.users[userId] = payload;
    if (creds.owner.userId === userId) creds.owner = payload;
    this.writeCredentials(workspaceId, creds);
  }

  private settings(frame: Record<string, unknown>): void {
    const rec = this.sinks.workspaces.get(typeof frame.workspaceId === "string" ? frame.workspaceId : "");
    if (!rec) return this.sinks.log("workspace:settings for an unknown workspace ignored");
    if (typeof frame.isPrivate === "boolean") rec.isPrivate = frame.isPrivate;
    if (typeof frame.allowPush === "boolean") rec.allowPush = frame.allowPush;
    if (frame.claudeSource === "owner" || frame.claudeSource === "own") rec.claudeSource = frame.claudeSource;
    this.sinks.workspaces.save(rec);
  }
}

function firstErrorLine(text: string): string {
  const lines = text.split(/[\r\n]+/).map((l) => l.trim()).filter(Boolean);
  return lines.find((l) => /^(fatal|error):/.test(l)) ?? lines[0] ?? "git failed";
}

function appendExclude(repo: string, line: string): void {
  const file = join(repo, ".git", "info", "exclude");
  mkdirSync(join(repo, ".git", "info"), { recursive: true });
  const before = existsSync(file) ? readFileSync(file, "utf8") : "";
  if (before.split("\n").includes(line)) return;
  appendFileSync(file, `${before === "" || before.endsWith("\n") ? "" : "\n"}${line}\n`);
}

/** CLAUDE.md at the workspace root: the projects and their branches, nothing secret. */
function claudeMd(rec: WorkspaceRecord): string {
  const lines = [`# ${rec.name}`, "", "This workspace holds these projects, each in its own folder:", ""];
  for (const p of rec.projects) lines.push(`- \`${p.folder}/\`: ${p.fullName}, branch \`${p.branch}\``);
  return lines.join("\n") + "\n";
}
