// Git of the workspace view: status, staging, commits, remotes, stash, reverts, ignores,
// branches, diffs with hunk staging, and the commit graph. Each call runs the real git.
import { lstatSync, readFileSync, rmSync, appendFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import type { GitChange, GraphCommit } from "@quillbeck/protocol";
import type { Daemon } from "../daemon.ts";
import { git, gitError, type GitResult } from "../git/run.ts";
import { parseHunks, patchPaths } from "../git/diff.ts";
import { parsePorcelainV1, parsePorcelainV2 } from "../git/status.ts";
import { HttpError, json, noContent, objectBody, stringField, type RequestContext, type Router } from "../server/http.ts";
import { confine, OUTSIDE_PROJECT } from "../workspace/confine.ts";
import { resolveProject, type ProjectRef } from "../workspace/projects.ts";
import type { WorkspaceRecord } from "../workspaces.ts";

const HASH = /^[0-9a-fA-F]{4,64}$/;

/** Fails with 409 and git's error text. */
function check(r: GitResult): GitResult {
  if (r.code !== 0) throw new HttpError(409, gitError(r));
  return r;
}

/** A project-relative path that stays inside the project and out of its .git folder. */
export function projectPath(dir: string, rel: unknown, member: string): string {
  if (typeof rel !== "string") throw new HttpError(400, `${member}: string expected`);
  const { segments } = confine(dir, rel, OUTSIDE_PROJECT);
  if (segments.length === 0 && rel !== "") throw new HttpError(400, OUTSIDE_PROJECT);
  if (segments.includes(".git")) throw new HttpError(400, OUTSIDE_PROJECT);
  return rel;
}

function pathList(dir: string, body: Record<string, unknown>): string[] {
  const paths = body.paths;
  if (!Array.isArray(paths) || paths.length === 0) throw new HttpError(400, "paths: a non-empty list of strings expected");
  return paths.map((p, i) => (p === "." ? "." : projectPath(dir, p, `paths[${i}]`)));
}

async function validBranch(dir: string, name: unknown, member: string): Promise<string> {
  if (typeof name !== "string" || name === "" || name.startsWith("-")) throw new HttpError(400, `invalid ${member}: ${String(name)}`);
  const r = await git(dir, ["check-ref-format", "--branch", name], { readOnly: true });
  if (r.code !== 0) throw new HttpError(400, `invalid ${member}: ${name}`);
  return name;
}

async function currentBranch(dir: string): Promise<string | null> {
  const r = await git(dir, ["symbolic-ref", "-q", "--short", "HEAD"], { readOnly: true });
  return r.code === 0 ? r.stdout.toString().trim() : null;
}

async function hasCommit(dir: string, rev = "HEAD"): Promise<boolean> {
  return (await git(dir, ["rev-parse", "-q", "--verify", `${rev}^{commit}`], { readOnly: true })).code === 0;
}

export async function projectChanges(dir: string): Promise<GitChange[]> {
  const r = check(await git(dir, ["status", "--porcelain=v2", "-z", "--untracked-files=all"], { readOnly: true }));
  return parsePorcelainV2(r.stdout.toString("utf8"));
}

/** The status-multi reply: the workspace's projects in order, those not cloned yet left out. */
export async function workspaceStatus(d: Daemon, rec: WorkspaceRecord): Promise<{ name: string; path: string; changes: GitChange[] }[]> {
  const out: { name: string; path: string; changes: GitChange[] }[] = [];
  const root = d.workspaces.realDir(rec.id);
  const results = await Promise.all(
    rec.projects.map(async (p) => {
      const dir = join(root, p.folder);
      if (!existsSync(join(dir, ".git"))) return null;
      return { name: p.folder, path: dir, changes: await projectChanges(dir) };
    }),
  );
  for (const r of results) if (r) out.push(r);
  return out;
}

/** A blob's text, or null when it does not exist there. */
async function blob(dir: string, spec: string): Promise<Buffer | null> {
  const r = await git(dir, ["cat-file", "blob", spec], { readOnly: true });
  return r.code === 0 ? r.stdout : null;
}

const isBinary = (b: Buffer | null) => b !== null && b.subarray(0, 8000).includes(0);

export function gitRoutes(router: Router, d: Daemon): void {
  const project = (ctx: RequestContext, value: unknown, member: string): ProjectRef =>
    resolveProject(d.workspaces, d.attachments, ctx.caller, value as string, member);
  const fromBody = async (ctx: RequestContext) => {
    const body = objectBody(await ctx.body());
    const p = project(ctx, body.basePath, "basePath");
    return { body, p };
  };
  const fromQuery = (ctx: RequestContext) => project(ctx, ctx.url.searchParams.get("base") ?? "", "base");
  const changed = (p: ProjectRef) => d.workspaces.changed(p.workspace.id);
  /** The push rule of the mesh: with `allowPush` off, only the owner pushes. */
  const mayPush = (ctx: RequestContext, p: ProjectRef) => {
    if (ctx.caller.kind === "mesh" && !p.workspace.allowPush && ctx.caller.uid !== p.workspace.ownerId) {
      throw new HttpError(403, "pushing is turned off for this workspace");
    }
  };

  router.get("/git/status-multi", async (ctx) => {
    const rec = d.workspaces.visible(ctx.url.searchParams.get("workspaceId") ?? "", ctx.caller);
    return json({ projects: await workspaceStatus(d, rec) });
  });

  router.post("/git/stage", async (ctx) => {
    const { body, p } = await fromBody(ctx);
    const paths = pathList(p.dir, body);
    check(await git(p.dir, ["add", "-A", "--", ...paths]));
    changed(p);
    return noContent();
  });

  router.post("/git/unstage", async (ctx) => {
    const { body, p } = await fromBody(ctx);
    const paths = pathList(p.dir, body);
    if (await hasCommit(p.dir)) check(await git(p.dir, ["restore", "--staged", "--", ...paths]));
    else check(await git(p.dir, ["rm", "--cached", "-r", "-q", "--", ...paths]));
    changed(p);
    return noContent();
  });

  for (const amend of [false, true]) {
    router.post(amend ? "/git/amend" : "/git/commit", async (ctx) => {
      const { body, p } = await fromBody(ctx);
      const message = stringField(body, "message", { nonEmpty: true });
      const r = await git(p.dir, ["commit", ...(amend ? ["--amend"] : []), "-m", message]);
      if (r.code !== 0) return json({ error: gitError(r) });
      changed(p);
      const head = await git(p.dir, ["rev-parse", "HEAD"], { readOnly: true });
      return json({ hash: head.stdout.toString().trim() });
    });
  }

  const push = async (p: ProjectRef): Promise<string | null> => {
    const branch = await currentBranch(p.dir);
    if (!branch) return "HEAD is detached: check out a branch to push";
    const upstream = await git(p.dir, ["rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"], { readOnly: true });
    const r = await git(p.dir, upstream.code === 0 ? ["push"] : ["push", "--set-upstream", "origin", branch], { network: true });
    return r.code === 0 ? null : gitError(r);
  };
  const pull = async (p: ProjectRef): Promise<string | null> => {
    const r = await git(p.dir, ["pull", "--no-rebase", "--no-edit"], { network: true });
    return r.code === 0 ? null : gitError(r, { withStdout: true });
  };

  router.post("/git/push", async (ctx) => {
    const { p } = await fromBody(ctx);
    mayPush(ctx, p);
    const error = await push(p);
    changed(p);
    return json(error === null ? { success: true } : { success: false, error });
  });
  router.post("/git/pull", async (ctx) => {
    const { p } = await fromBody(ctx);
    const error = await pull(p);
    changed(p);
    return json(error === null ? { success: true } : { success: false, error });
  });
  router.post("/git/sync", async (ctx) => {
    const { p } = await fromBody(ctx);
    mayPush(ctx, p);
    const pullError = await pull(p);
    changed(p);
    if (pullError !== null) return json({ failedStep: "pull", error: pullError });
    const pushError = await push(p);
    return json(pushError === null ? {} : { failedStep: "push", error: pushError });
  });
  router.post("/git/fetch", async (ctx) => {
    const { p } = await fromBody(ctx);
    check(await git(p.dir, ["fetch", "--prune"], { network: true }));
    changed(p);
    return noContent();
  });

  router.post("/git/stash", async (ctx) => {
    const { body, p } = await fromBody(ctx);
    const args = ["stash", "push"];
    if (body.message !== undefined) args.push("-m", stringField(body, "message"));
    if (body.paths !== undefined) args.push("--", ...pathList(p.dir, body));
    check(await git(p.dir, args));
    changed(p);
    return noContent();
  });
  router.post("/git/stash/pop", async (ctx) => {
    const { p } = await fromBody(ctx);
    if ((await git(p.dir, ["rev-parse", "-q", "--verify", "refs/stash"], { readOnly: true })).code !== 0) return noContent();
    check(await git(p.dir, ["stash", "pop"]));
    changed(p);
    return noContent();
  });

  router.post("/git/undo-commit", async (ctx) => {
    const { p } = await fromBody(ctx);
    if (!(await hasCommit(p.dir, "HEAD~1"))) throw new HttpError(409, "the first commit cannot be undone");
    check(await git(p.dir, ["reset", "--soft", "HEAD~1"]));
    changed(p);
    return noContent();
  });

  router.post("/git/revert", async (ctx) => {
    const { body, p } = await fromBody(ctx);
    const filePath = projectPath(p.dir, body.filePath, "filePath");
    const status = stringField(body, "status");
    const remove = (rel: string) => rmSync(join(p.dir, rel), { force: true, recursive: true });
    switch (status) {
      case "modified":
      case "deleted":
      case "type_changed":
        check(await git(p.dir, ["restore", "--worktree", "--", filePath]));
        break;
      case "untracked":
        remove(filePath);
        break;
      case "added":
        check(await git(p.dir, ["rm", "--cached", "-q", "-f", "--", filePath]));
        remove(filePath);
        break;
      case "renamed":
      case "copied": {
        const originalPath = projectPath(p.dir, body.originalPath, "originalPath");
        check(await git(p.dir, ["rm", "--cached", "-q", "-f", "--ignore-unmatch", "--", filePath]));
        remove(filePath);
        if (status === "renamed") check(await git(p.dir, ["restore", "--source=HEAD", "--staged", "--worktree", "--", originalPath]));
        break;
      }
      case "conflict":
        throw new HttpError(409, "resolve the conflict first");
      default:
        throw new HttpError(400, `invalid status: ${status}`);
    }
    changed(p);
    return noContent();
  });

  router.post("/git/ignore", async (ctx) => {
    const { body, p } = await fromBody(ctx);
    const rel = projectPath(p.dir, body.path, "path");
    if (rel.includes("\n") || rel.includes("\r")) throw new HttpError(400, "path: a line feed cannot be ignored");
    if (rel === "") throw new HttpError(400, OUTSIDE_PROJECT);
    const file = join(p.dir, ".gitignore");
    let before = "";
    try {
      if (lstatSync(file).isSymbolicLink()) throw new HttpError(409, ".gitignore is a link");
      before = readFileSync(file, "utf8");
    } catch (err) {
      if (err instanceof HttpError) throw err;
    }
    const sep = before === "" || before.endsWith("\n") ? "" : "\n";
    appendFileSync(file, `${sep}${ignoreLine(rel)}\n`);
    changed(p);
    return noContent();
  });

  router.post("/git/checkout", async (ctx) => {
    const { body, p } = await fromBody(ctx);
    const ref = typeof body.ref === "string" ? body.ref : "";
    if (HASH.test(ref) && (await git(p.dir, ["rev-parse", "-q", "--verify", `${ref}^{commit}`], { readOnly: true })).code === 0) {
      check(await git(p.dir, ["checkout", "--detach", ref, "--"]));
    } else {
      const valid = ref !== "" && !ref.startsWith("-") && (await git(p.dir, ["check-ref-format", "--branch", ref], { readOnly: true })).code === 0;
      if (!valid || (await git(p.dir, ["show-ref", "--verify", "-q", `refs/heads/${ref}`], { readOnly: true })).code !== 0) {
        throw new HttpError(400, `invalid ref: ${ref}`);
      }
      check(await git(p.dir, ["checkout", ref, "--"]));
    }
    changed(p);
    return noContent();
  });

  router.post("/git/branch", async (ctx) => {
    const { body, p } = await fromBody(ctx);
    const name = await validBranch(p.dir, body.name, "name");
    const args = ["branch", name];
    if (body.startPoint !== undefined && body.startPoint !== null && body.startPoint !== "") {
      const sp = body.startPoint;
      if (typeof sp !== "string" || sp.startsWith("-") || (!HASH.test(sp) && (await git(p.dir, ["check-ref-format", "--branch", sp], { readOnly: true })).code !== 0)) {
        throw new HttpError(400, `invalid startPoint: ${String(sp)}`);
      }
      args.push(sp);
    }
    check(await git(p.dir, args));
    changed(p);
    return noContent();
  });

  router.get("/git/last-commit-message", async (ctx) => {
    const p = fromQuery(ctx);
    const r = await git(p.dir, ["log", "-1", "--format=%B"], { readOnly: true });
    return json({ message: r.code === 0 ? r.stdout.toString("utf8").replace(/\n+$/, "") : "" });
  });

  const diffQuery = (ctx: RequestContext) => {
    const p = fromQuery(ctx);
    const path = projectPath(p.dir, ctx.url.searchParams.get("path") ?? "", "path");
    if (path === "") throw new HttpError(400, "path: a file path expected");
    return { p, path, staged: ctx.url.searchParams.get("staged") === "true" };
  };

  router.get("/git/diff", async (ctx) => {
    const { p, path, staged } = diffQuery(ctx);
    let original: Buffer | null;
    let modified: Buffer | null;
    if (staged) {
      const changes = await projectChanges(p.dir);
      const rename = changes.find((c) => c.staged && c.path === path && c.originalPath !== undefined);
      original = (await hasCommit(p.dir)) ? await blob(p.dir, `HEAD:${rename?.originalPath ?? path}`) : null;
      modified = await blob(p.dir, `:${path}`);
    } else {
      original = await blob(p.dir, `:${path}`);
      try {
        modified = readFileSync(join(p.dir, path));
      } catch {
        modified = null;
      }
    }
    if (isBinary(original) || isBinary(modified)) return json({ original: "", modified: "" });
    return json({ original: original?.toString("utf8") ?? "", modified: modified?.toString("utf8") ?? "" });
  });

  router.get("/git/diff-hunks", async (ctx) => {
    const { p, path, staged } = diffQuery(ctx);
    const r = check(await git(p.dir, ["diff", ...(staged ? ["--cached"] : []), "--no-color", "--no-ext-diff", "--no-textconv", "-U3", "--", path], { readOnly: true }));
    let out = r.stdout.toString("utf8");
    if (out === "" && !staged && (await git(p.dir, ["ls-files", "--error-unmatch", "--", path], { readOnly: true })).code !== 0) {
      // An untracked file: against the empty file.
      const u = await git(p.dir, ["diff", "--no-index", "--no-color", "--no-ext-diff", "--no-textconv", "-U3", "--", "/dev/null", path], { readOnly: true });
      if (u.code > 1) throw new HttpError(409, gitError(u));
      out = u.stdout.toString("utf8");
    }
    return json(parseHunks(out));
  });

  for (const reverse of [false, true]) {
    router.post(reverse ? "/git/unstage-hunks" : "/git/stage-hunks", async (ctx) => {
      const { body, p } = await fromBody(ctx);
      const patch = stringField(body, "patch", { nonEmpty: true });
      const named = patchPaths(patch);
      if ("error" in named) throw new HttpError(400, named.error);
      for (const rel of named.paths) projectPath(p.dir, rel, "patch");
      const args = ["apply", "--cached", ...(reverse ? ["-R"] : [])];
      check(await git(p.dir, [...args, "--check"], { input: patch }));
      check(await git(p.dir, args, { input: patch }));
      changed(p);
      return noContent();
    });
  }

  router.get("/git/log-graph", async (ctx) => {
    const p = fromQuery(ctx);
    const limitText = ctx.url.searchParams.get("limit") ?? "100";
    const limit = /^\d{1,4}$/.test(limitText) ? Number(limitText) : NaN;
    if (!(limit >= 1 && limit <= 1000)) throw new HttpError(400, `invalid limit: ${limitText}`);
    const ref = ctx.url.searchParams.get("ref") ?? "HEAD";
    if (ref !== "HEAD" && ref !== "all") throw new HttpError(400, `invalid ref: ${ref}`);
    // One git call: the refs come from the log's own full decorations.
    const log = await git(p.dir, ["log", "--topo-order", "-n", String(limit), "--decorate=full", "--format=%H%x00%h%x00%P%x00%s%x00%an%x00%ae%x00%at%x00%D%x00", ref === "all" ? "--all" : "HEAD", "--"], { readOnly: true });
    if (log.code !== 0) {
      if (!(await hasCommit(p.dir))) return json([]);
      throw new HttpError(409, gitError(log));
    }
    const commits: GraphCommit[] = [];
    for (const rec of log.stdout.toString("utf8").split("\0\n")) {
      if (!rec) continue;
      const [hash, shortHash, parents, subject, author, email, at, decorations] = rec.split("\0");
      commits.push({ hash, shortHash, parentIds: parents ? parents.split(" ") : [], subject, author, email, timestamp: Number(at), refs: parseDecorations(decorations ?? "") });
    }
    return json(commits);
  });

  // ---- workspace level --------------------------------------------------------------------

  router.get("/workspaces/:id/git-status", async (ctx) => {
    const rec = d.workspaces.visible(ctx.params.id, ctx.caller);
    const root = d.workspaces.realDir(rec.id);
    const projects: { repoName: string; fullName: string; changes: { path: string; status: string; staged: boolean }[] }[] = [];
    for (const p of rec.projects) {
      const dir = join(root, p.folder);
      if (!existsSync(dir)) continue;
      const r = await git(dir, ["status", "--porcelain", "-z"], { readOnly: true });
      if (r.code !== 0) throw new HttpError(500, `the status of ${p.folder} cannot be read: ${gitError(r)}`);
      const changes = parsePorcelainV1(r.stdout.toString("utf8"));
      if (changes.length) projects.push({ repoName: p.folder, fullName: p.fullName, changes });
    }
    return json({ projects });
  });

  router.post("/workspaces/:id/reconfigure", async (ctx) => {
    const rec = d.workspaces.visible(ctx.params.id, ctx.caller);
    const body = objectBody(await ctx.body());
    const runtimes = body.runtimes;
    if (!Array.isArray(runtimes)) throw new HttpError(400, "runtimes: a list of names expected");
    for (const r of runtimes) {
      if (typeof r !== "string" || !/^[a-z0-9._-]{1,32}$/.test(r)) throw new HttpError(400, `invalid runtimes: ${String(r)}`);
    }
    rec.runtimes = [...runtimes] as string[];
    d.workspaces.save(rec);
    d.reconfigurations.push({ workspaceId: rec.id, runtimes: rec.runtimes });
    return noContent();
  });
}

/** `%D` with `--decorate=full`: "HEAD -> refs/heads/main, tag: refs/tags/v1, refs/remotes/origin/main". */
export function parseDecorations(text: string): GraphCommit["refs"] {
  const refs: GraphCommit["refs"] = [];
  for (const item of text.split(", ")) {
    if (!item) continue;
    if (item === "HEAD") refs.push({ name: "HEAD", type: "HEAD" });
    else if (item.startsWith("HEAD -> refs/heads/")) refs.push({ name: `HEAD -> ${item.slice(19)}`, type: "HEAD" });
    else if (item.startsWith("tag: refs/tags/")) refs.push({ name: item.slice(15), type: "tag" });
    else if (item.startsWith("refs/heads/")) refs.push({ name: item.slice(11), type: "branch" });
    else if (item.startsWith("refs/remotes/") && !item.endsWith("/HEAD")) refs.push({ name: item.slice(13), type: "remote" });
  }
  return refs;
}

/** A .gitignore line that matches exactly `rel`: anchored, with pattern characters escaped. */
export function ignoreLine(rel: string): string {
  let line = rel.replace(/[\\*?[]/g, (c) => `\\${c}`);
  line = line.replace(/ +$/, (s) => "\\ ".repeat(s.length));
  if (line.startsWith("!") || line.startsWith("#")) line = `\\${line}`;
  return `/${line}`;
}
