// Files of a workspace: listings (with Git's ignore marks), content streamed out, writes through
// a temporary file and a rename, folders, renames, deletes, and the list of every file.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { constants, createReadStream } from "node:fs";
import { lstat, mkdir, open, readdir, realpath, rename, rm, stat, writeFile, chmod } from "node:fs/promises";
import { basename, dirname, extname, join } from "node:path";
import { pipeline } from "node:stream/promises";
import type { FileEntry } from "@quillbeck/protocol";
import type { Daemon } from "../daemon.ts";
import { git } from "../git/run.ts";
import { HttpError, json, noContent, objectBody, stringField, type RequestContext, type Router } from "../server/http.ts";
import { confine, isInside } from "../workspace/confine.ts";
import { findRg } from "../workspace/search.ts";
import { BOOKKEEPING, type WorkspaceRecord } from "../workspaces.ts";

const IMAGE_TYPES: Record<string, string> = {
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".bmp": "image/bmp",
};

interface Target {
  rec: WorkspaceRecord;
  root: string;
  abs: string;
  segments: string[];
}

export function fileRoutes(router: Router, d: Daemon): void {
  const target = (ctx: RequestContext, workspaceId: unknown, rel: unknown, member: string): Target => {
    if (typeof workspaceId !== "string") throw new HttpError(400, "workspaceId: string expected");
    if (typeof rel !== "string") throw new HttpError(400, `${member}: string expected`);
    const rec = d.workspaces.visible(workspaceId, ctx.caller);
    const root = d.workspaces.realDir(rec.id);
    const { abs, segments } = confine(root, rel);
    if (segments.includes(".git")) throw new HttpError(409, `${rel}: files inside .git cannot be reached here`);
    return { rec, root, abs, segments };
  };
  const fromQuery = (ctx: RequestContext) => target(ctx, ctx.url.searchParams.get("workspaceId") ?? "", ctx.url.searchParams.get("path") ?? "", "path");
  /** Writes, renames and deletes leave project folders and the bookkeeping alone. */
  const changeable = (t: Target, rel: string) => {
    if (t.segments.length === 0) throw new HttpError(409, "the workspace folder itself cannot be changed");
    if (t.segments.length === 1 && t.rec.projects.some((p) => p.folder === t.segments[0])) throw new HttpError(409, `${rel} is a project folder and cannot be changed here`);
    if (t.segments.length === 1 && BOOKKEEPING.has(t.segments[0])) throw new HttpError(409, `${rel} is kept by the daemon and cannot be changed`);
  };
  const projectOf = (t: Target) => (t.segments.length ? t.rec.projects.find((p) => p.folder === t.segments[0]) : undefined);

  router.get("/files", async (ctx) => {
    const t = fromQuery(ctx);
    let dirents;
    try {
      dirents = await readdir(t.abs, { withFileTypes: true });
    } catch (err) {
      throw fsError(err, ctx.url.searchParams.get("path") ?? "");
    }
    const entries: FileEntry[] = [];
    const links = new Set(dirents.filter((e) => e.isSymbolicLink()).map((e) => e.name));
    await Promise.all(
      dirents
        .filter((e) => e.name !== ".git")
        .map(async (e) => {
          const full = join(t.abs, e.name);
          let isDirectory = e.isDirectory();
          let size = 0;
          try {
            if (e.isSymbolicLink()) {
              const real = await realpath(full);
              if (!isInside(t.root, real)) {
                entries.push({ name: e.name, isDirectory: false, size: 0, gitIgnored: false });
                return;
              }
            }
            const st = e.isSymbolicLink() ? await stat(full) : await lstat(full);
            isDirectory = st.isDirectory();
            size = isDirectory ? 0 : st.size;
          } catch {
            isDirectory = false;
          }
          entries.push({ name: e.name, isDirectory, size, gitIgnored: false });
        }),
    );
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const p = projectOf(t);
    if (p && entries.length) {
      const repo = join(t.root, p.folder);
      const prefix = t.segments.slice(1).join("/");
      // A link is asked about by its own name: git refuses paths beyond a link.
      const names = entries.map((e) => (prefix ? `${prefix}/` : "") + e.name + (e.isDirectory && !links.has(e.name) ? "/" : ""));
      const r = await git(repo, ["check-ignore", "-z", "--stdin"], { readOnly: true, plainPaths: true, input: names.join("\0") + "\0" });
      if (r.code === 0) {
        const ignored = new Set(r.stdout.toString("utf8").split("\0"));
        entries.forEach((e, i) => (e.gitIgnored = ignored.has(names[i])));
      }
    }
    return json(entries);
  });

  router.get("/files/content", async (ctx) => {
    const t = fromQuery(ctx);
    const rel = ctx.url.searchParams.get("path") ?? "";
    let fh;
    try {
      fh = await open(t.abs, constants.O_RDONLY);
      const st = await fh.stat();
      if (!st.isFile()) throw Object.assign(new Error("not a file"), { code: "EISDIR" });
    } catch (err) {
      await fh?.close();
      throw fsError(err, rel);
    }
    const st = await fh.stat();
    const headers: Record<string, string> = {
      "content-type": IMAGE_TYPES[extname(t.abs).toLowerCase()] ?? "application/octet-stream",
      "content-length": String(st.size),
      "x-content-type-options": "nosniff",
      "content-security-policy": "sandbox",
    };
    if (ctx.req.headers.origin === d.origin) Object.assign(headers, { "access-control-allow-origin": d.origin, vary: "Origin" });
    ctx.res.writeHead(200, headers);
    if (ctx.req.method === "HEAD") {
      await fh.close();
      return { status: 200 };
    }
    await pipeline(createReadStream("", { fd: fh.fd, autoClose: false }), ctx.res).finally(() => fh.close());
    return { status: 200 };
  });

  router.put("/files/content", async (ctx) => {
    const body = objectBody(await ctx.body());
    const rel = stringField(body, "path");
    const content = stringField(body, "content");
    const t = target(ctx, body.workspaceId, rel, "path");
    changeable(t, rel);
    let mode = 0o644;
    try {
      const st = await stat(t.abs);
      if (st.isDirectory()) throw new HttpError(409, `${rel} is a folder`);
      mode = st.mode & 0o7777;
    } catch (err) {
      if (err instanceof HttpError) throw err;
    }
    await mkdir(dirname(t.abs), { recursive: true });
    // A link inside the workspace is written through: the file it names gets the new text.
    let dest = t.abs;
    try {
      dest = await realpath(t.abs);
    } catch {
      /* a new file */
    }
    const tmp = join(dirname(dest), `.${basename(dest)}.qb-${randomBytes(4).toString("hex")}`);
    try {
      await writeFile(tmp, content, { encoding: "utf8", mode, flag: "wx" });
      await chmod(tmp, mode);
      await rename(tmp, dest);
    } catch (err) {
      await rm(tmp, { force: true });
      throw fsError(err, rel);
    }
    d.workspaces.changed(t.rec.id);
    return noContent();
  });

  router.post("/files/mkdir", async (ctx) => {
    const body = objectBody(await ctx.body());
    const rel = stringField(body, "path");
    const t = target(ctx, body.workspaceId, rel, "path");
    changeable(t, rel);
    if (await exists(t.abs)) throw new HttpError(409, `${rel} already exists`);
    await mkdir(t.abs, { recursive: true });
    d.workspaces.changed(t.rec.id);
    return noContent();
  });

  router.post("/files/rename", async (ctx) => {
    const body = objectBody(await ctx.body());
    const oldRel = stringField(body, "oldPath");
    const newRel = stringField(body, "newPath");
    const from = target(ctx, body.workspaceId, oldRel, "oldPath");
    const to = target(ctx, body.workspaceId, newRel, "newPath");
    changeable(from, oldRel);
    changeable(to, newRel);
    if (!(await exists(from.abs))) throw new HttpError(404, `${oldRel} does not exist`);
    if (await exists(to.abs)) throw new HttpError(409, `${newRel} already exists`);
    if (isInside(from.abs, to.abs)) throw new HttpError(409, `${oldRel} cannot be moved into itself`);
    await mkdir(dirname(to.abs), { recursive: true });
    try {
      await rename(from.abs, to.abs);
    } catch (err) {
      throw fsError(err, oldRel);
    }
    d.workspaces.changed(from.rec.id);
    return noContent();
  });

  router.post("/files/delete", async (ctx) => {
    const body = objectBody(await ctx.body());
    const rel = stringField(body, "path");
    const t = target(ctx, body.workspaceId, rel, "path");
    changeable(t, rel);
    if (!(await exists(t.abs))) throw new HttpError(404, `${rel} does not exist`);
    // rm works on the link itself and never follows links inside a folder.
    await rm(t.abs, { recursive: true, force: true });
    d.workspaces.changed(t.rec.id);
    return noContent();
  });

  const listCache = new Map<string, { generation: number; files: string[] }>();
  router.get("/files/list-all", async (ctx) => {
    const rec = d.workspaces.visible(ctx.url.searchParams.get("workspaceId") ?? "", ctx.caller);
    const generation = d.workspaces.generation(rec.id);
    const cached = listCache.get(rec.id);
    if (cached && cached.generation === generation) return json(cached.files);
    const root = d.workspaces.realDir(rec.id);
    const files = await listAll(findRg(d.paths.root), root);
    listCache.set(rec.id, { generation, files });
    return json(files);
  });
}

/** Common glob arguments for rg: .git folders and the bookkeeping stay out. */
export function rgExcludes(): string[] {
  return ["-g", "!.git", ...[...BOOKKEEPING].flatMap((n) => ["-g", `!/${n}`])];
}

function listAll(rg: string, root: string): Promise<string[]> {
  return new Promise((ok, fail) => {
    const child = spawn(rg, ["--files", "--hidden", "--no-config", ...rgExcludes()], { cwd: root, stdio: ["ignore", "pipe", "pipe"] });
    const out: Buffer[] = [];
    let err = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), 30_000);
    child.stdout.on("data", (b: Buffer) => out.push(b));
    child.stderr.on("data", (b: Buffer) => (err += b.toString()));
    child.on("error", (e) => {
      clearTimeout(timer);
      fail(new HttpError(500, `rg: ${e.message}`));
    });
    child.on("close", (code) => {
      clearTimeout(timer);
      if (code !== 0 && code !== 1) return fail(new HttpError(500, `rg: ${err.trim().split("\n")[0] || `exited with status ${code}`}`));
      const files = Buffer.concat(out).toString("utf8").split("\n").filter(Boolean);
      files.sort();
      ok(files);
    });
  });
}

async function exists(p: string): Promise<boolean> {
  try {
    await lstat(p);
    return true;
  } catch {
    return false;
  }
}

function fsError(err: unknown, rel: string): Error {
  if (err instanceof HttpError) return err;
  const code = (err as NodeJS.ErrnoException).code;
  if (code === "ENOENT") return new HttpError(404, `${rel} does not exist`);
  if (code === "ENOTDIR") return new HttpError(409, `${rel}: not a folder`);
  if (code === "EISDIR") return new HttpError(409, `${rel} is a folder`);
  if (code === "EACCES" || code === "EPERM") return new HttpError(403, `${rel}: permission denied`);
  return err as Error;
}
