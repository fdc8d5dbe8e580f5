// Git of the workspace view on real clones of bare remotes, each outcome checked with git.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { gitIn, WorkspaceEnv } from "./workspace-env.ts";

let env: WorkspaceEnv;
const enc = encodeURIComponent;

beforeAll(async () => {
  env = await WorkspaceEnv.start();
});
afterAll(async () => {
  await env.dispose();
});

let n = 0;
/** A fresh workspace with one project cloned from a fresh remote; returns its folder and path. */
async function project(files: Record<string, string> = { "a.txt": "one\n", "b.txt": "two\n" }) {
  const name = `p${++n}`;
  const bare = env.remote(name, files);
  const ws = await env.seed([{ name, bare }]);
  const dir = env.dir(ws, name);
  const post = (path: string, body: object = {}) => env.request("POST", path, { basePath: name, ...body });
  const get = (path: string) => env.request("GET", path);
  return { name, bare, ws, dir, post, get, git: (...a: string[]) => gitIn(dir, ...a) };
}

const status = (dir: string) => gitIn(dir, "status", "--porcelain").trimEnd();

describe("staging and commits", () => {
  it("stages and unstages one path and all paths, before and after the first commit", async () => {
    const p = await project();
    writeFileSync(join(p.dir, "a.txt"), "changed\n");
    writeFileSync(join(p.dir, "c d é.txt"), "new\n");
    expect((await p.post("/git/stage", { paths: ["a.txt"] })).status).toBe(204);
    expect(status(p.dir)).toBe('M  a.txt\n?? "c d \\303\\251.txt"');
    expect((await p.post("/git/unstage", { paths: ["a.txt"] })).status).toBe(204);
    expect(status(p.dir)).toMatch(/^ M a\.txt/);
    expect((await p.post("/git/stage", { paths: ["."] })).status).toBe(204);
    expect(status(p.dir)).toBe('M  a.txt\nA  "c d \\303\\251.txt"');
    expect((await p.post("/git/unstage", { paths: ["."] })).status).toBe(204);
    expect(status(p.dir)).toBe(' M a.txt\n?? "c d \\303\\251.txt"');
    // Before the first commit: rm --cached.
    const fresh = join(env.tmp, "unborn");
    mkdirSync(fresh, { recursive: true });
    const q = await project();
    rmSync(join(q.dir, ".git"), { recursive: true });
    gitIn(q.dir, "init", "-q", "-b", "main");
    expect((await q.post("/git/stage", { paths: ["."] })).status).toBe(204);
    expect(status(q.dir)).toBe("A  a.txt\nA  b.txt");
    expect((await q.post("/git/unstage", { paths: ["a.txt"] })).status).toBe(204);
    expect(status(q.dir)).toBe("A  b.txt\n?? a.txt");
  });

  it("commits and amends with the clone's identity, and gives the error of an empty commit", async () => {
    const p = await project();
    writeFileSync(join(p.dir, "a.txt"), "changed\n");
    await p.post("/git/stage", { paths: ["."] });
    const c = await p.post("/git/commit", { message: "Change a\n\nwith a body; $(rm -rf ~)" });
    expect(c.status).toBe(200);
    expect(c.json.hash).toBe(p.git("rev-parse", "HEAD").trim());
    expect(p.git("log", "-1", "--format=%an <%ae>|%B").trim()).toBe("Owner One <owner@example.com>|Change a\n\nwith a body; $(rm -rf ~)");
    expect((await p.get(`/git/last-commit-message?base=${p.name}`)).json).toEqual({ message: "Change a\n\nwith a body; $(rm -rf ~)" });
    const a = await p.post("/git/amend", { message: "Amended" });
    expect(a.json.hash).toBe(p.git("rev-parse", "HEAD").trim());
    expect(a.json.hash).not.toBe(c.json.hash);
    const empty = await p.post("/git/commit", { message: "nothing" });
    expect(empty.status).toBe(200);
    expect(empty.json.error).toMatch(/nothing to commit/);
  });

  it("undoes a commit, and refuses to undo the first one", async () => {
    const p = await project();
    expect((await p.post("/git/undo-commit")).text).toBe("the first commit cannot be undone");
    writeFileSync(join(p.dir, "a.txt"), "x\n");
    p.git("commit", "-qam", "second");
    expect((await p.post("/git/undo-commit")).status).toBe(204);
    expect(p.git("log", "--format=%s").trim()).toBe("initial");
    expect(status(p.dir)).toBe("M  a.txt");
  });
});

describe("remotes", () => {
  it("pushes a new branch with its upstream, pulls a commit from a second clone, and reports a conflict", async () => {
    const p = await project();
    p.git("checkout", "-q", "-b", "feature/x");
    writeFileSync(join(p.dir, "a.txt"), "feature\n");
    p.git("commit", "-qam", "feature work");
    expect((await p.post("/git/push")).json).toEqual({ success: true });
    expect(gitIn(p.bare, "rev-parse", "feature/x").trim()).toBe(p.git("rev-parse", "HEAD").trim());
    expect(p.git("rev-parse", "--abbrev-ref", "feature/x@{u}").trim()).toBe("origin/feature/x");

    const other = join(env.tmp, `other-${p.name}`);
    gitIn(env.tmp, "clone", "-q", "-b", "feature/x", p.bare, other);
    writeFileSync(join(other, "b.txt"), "from the other clone\n");
    gitIn(other, "commit", "-qam", "other");
    gitIn(other, "push", "-q");
    expect((await p.post("/git/pull")).json).toEqual({ success: true });
    expect(readFileSync(join(p.dir, "b.txt"), "utf8")).toBe("from the other clone\n");

    writeFileSync(join(other, "a.txt"), "theirs\n");
    gitIn(other, "commit", "-qam", "theirs");
    gitIn(other, "push", "-q");
    writeFileSync(join(p.dir, "a.txt"), "ours\n");
    p.git("commit", "-qam", "ours");
    const conflict = await p.post("/git/pull");
    expect(conflict.json.success).toBe(false);
    expect(conflict.json.error).toMatch(/conflict/i);
    const st = await p.get(`/git/status-multi?workspaceId=${p.ws}`);
    expect(st.json.projects[0].changes).toContainEqual({ path: "a.txt", status: "conflict", staged: false });
  });

  it("sync reports the push step when the remote refuses, fetch prunes, and a detached HEAD is not pushed", async () => {
    const p = await project();
    writeFileSync(join(p.bare, "hooks", "pre-receive"), "#!/bin/sh\necho 'refused by policy' >&2\nexit 1\n", { mode: 0o755 });
    writeFileSync(join(p.dir, "a.txt"), "x\n");
    p.git("commit", "-qam", "local");
    const s = await p.post("/git/sync");
    expect(s.json.failedStep).toBe("push");
    expect(s.json.error).toMatch(/refused by policy/);
    unlinkSync(join(p.bare, "hooks", "pre-receive"));
    expect((await p.post("/git/sync")).json).toEqual({});
    gitIn(p.bare, "branch", "gone");
    expect((await p.post("/git/fetch")).status).toBe(204);
    expect(p.git("branch", "-r")).toMatch(/origin\/gone/);
    gitIn(p.bare, "branch", "-D", "gone");
    await p.post("/git/fetch");
    expect(p.git("branch", "-r")).not.toMatch(/origin\/gone/);
    p.git("checkout", "-q", "--detach");
    const push = await p.post("/git/push");
    expect(push.json.success).toBe(false);
    expect(push.json.error).toMatch(/detached/);
  });
});

describe("Git hosts", () => {
  it("clones SSH-form addresses from the hosts' bare repositories, and pushes back there", async () => {
    const hosted = await WorkspaceEnv.start((tmp) => ({ QUILLBECK_GIT_HOSTS_DIR: join(tmp, "hosts") }));
    try {
      const bare = join(hosted.tmp, "hosts", "github.test", "acme", "hosted.git");
      mkdirSync(join(hosted.tmp, "hosts", "github.test", "acme"), { recursive: true });
      gitIn(hosted.tmp, "clone", "-q", "--bare", hosted.remote("hosted-src", { "h.txt": "hosted\n" }), bare);
      const ws = await hosted.seed([{ name: "hosted", bare: "unused" }], {
        projects: [{ repoUrl: "git@github.test:acme/hosted.git", repoName: "hosted", repoFullName: "acme/hosted", repoId: "repo-0", provider: "github", branch: "main" }],
      });
      const dir = hosted.dir(ws, "hosted");
      expect(readFileSync(join(dir, "h.txt"), "utf8")).toBe("hosted\n");
      expect(gitIn(dir, "config", "remote.origin.url").trim()).toBe("git@github.test:acme/hosted.git");
      writeFileSync(join(dir, "h.txt"), "pushed\n");
      gitIn(dir, "commit", "-qam", "push me");
      expect((await hosted.request("POST", "/git/push", { basePath: "hosted" })).json).toEqual({ success: true });
      expect(gitIn(bare, "log", "-1", "--format=%s", "main").trim()).toBe("push me");
    } finally {
      await hosted.dispose();
    }
  });
});

describe("stash, revert, ignore, checkout and branches", () => {
  it("stashes and pops; a pop without a stash changes nothing", async () => {
    const p = await project();
    expect((await p.post("/git/stash/pop")).status).toBe(204);
    writeFileSync(join(p.dir, "a.txt"), "stashed\n");
    writeFileSync(join(p.dir, "b.txt"), "kept\n");
    expect((await p.post("/git/stash", { message: "wip", paths: ["a.txt"] })).status).toBe(204);
    expect(status(p.dir)).toBe(" M b.txt");
    expect(p.git("stash", "list")).toMatch(/wip/);
    expect((await p.post("/git/stash/pop")).status).toBe(204);
    expect(readFileSync(join(p.dir, "a.txt"), "utf8")).toBe("stashed\n");
  });

  it.each([
    { status: "modified", prepare: (d: string) => writeFileSync(join(d, "a.txt"), "x\n"), path: "a.txt" },
    { status: "deleted", prepare: (d: string) => unlinkSync(join(d, "a.txt")), path: "a.txt" },
    { status: "untracked", prepare: (d: string) => writeFileSync(join(d, "new.txt"), "n\n"), path: "new.txt" },
    { status: "added", prepare: (d: string) => (writeFileSync(join(d, "new.txt"), "n\n"), gitIn(d, "add", "new.txt")), path: "new.txt" },
    { status: "type_changed", prepare: (d: string) => (unlinkSync(join(d, "a.txt")), symlinkSync("b.txt", join(d, "a.txt"))), path: "a.txt" },
    { status: "renamed", prepare: (d: string) => gitIn(d, "mv", "a.txt", "moved.txt"), path: "moved.txt", originalPath: "a.txt" },
  ])("reverts a $status change to a clean tree", async (c) => {
    const p = await project();
    c.prepare(p.dir);
    expect(status(p.dir)).not.toBe("");
    const r = await p.post("/git/revert", { filePath: c.path, status: c.status, ...(c.originalPath ? { originalPath: c.originalPath } : {}) });
    expect(r.status, r.text).toBe(204);
    expect(status(p.dir)).toBe("");
    expect(readFileSync(join(p.dir, "a.txt"), "utf8")).toBe("one\n");
  });

  it("refuses to revert a conflict", async () => {
    const p = await project();
    expect((await p.post("/git/revert", { filePath: "a.txt", status: "conflict" })).text).toBe("resolve the conflict first");
  });

  it.each(["we*ird.txt", "#hash.txt", "!bang.txt", "trail ", "br[a]ck?.txt"])("ignores exactly %j", async (name) => {
    const p = await project();
    writeFileSync(join(p.dir, name), "x");
    writeFileSync(join(p.dir, "weXird.txt"), "x");
    writeFileSync(join(p.dir, "hash.txt"), "x");
    expect((await p.post("/git/ignore", { path: name })).status).toBe(204);
    expect(execFileSync("git", ["check-ignore", "--no-index", "-q", name], { cwd: p.dir, stdio: "pipe" }).length).toBe(0);
    for (const other of ["weXird.txt", "hash.txt"]) {
      expect(() => execFileSync("git", ["check-ignore", "-q", other], { cwd: p.dir, stdio: "pipe" })).toThrow();
    }
  });

  it("refuses to ignore a path holding a line feed", async () => {
    const p = await project();
    expect((await p.post("/git/ignore", { path: "a\nb" })).status).toBe(400);
    expect(existsSync(join(p.dir, ".gitignore"))).toBe(false);
  });

  it("checks out a hash or a local branch, and refuses anything else", async () => {
    const p = await project();
    const head = p.git("rev-parse", "HEAD").trim();
    p.git("branch", "other");
    expect((await p.post("/git/checkout", { ref: head.slice(0, 7) })).status).toBe(204);
    expect(p.git("rev-parse", "--abbrev-ref", "HEAD").trim()).toBe("HEAD");
    expect((await p.post("/git/checkout", { ref: "other" })).status).toBe(204);
    expect(p.git("rev-parse", "--abbrev-ref", "HEAD").trim()).toBe("other");
    for (const ref of ["-x", "HEAD; rm -rf ~", head.slice(0, 3), "no-such-branch"]) {
      const r = await p.post("/git/checkout", { ref });
      expect(r.status, ref).toBe(400);
      expect(r.text).toBe(`invalid ref: ${ref}`);
    }
    expect(p.git("rev-parse", "--abbrev-ref", "HEAD").trim()).toBe("other");
  });

  it("creates branches without checking them out, and refuses bad names", async () => {
    const p = await project();
    expect((await p.post("/git/branch", { name: "feature/x" })).status).toBe(204);
    expect((await p.post("/git/branch", { name: "from-remote", startPoint: "origin/main" })).status).toBe(204);
    expect(p.git("branch", "--format=%(refname:short)").trim().split("\n").sort()).toEqual(["feature/x", "from-remote", "main"]);
    expect(p.git("rev-parse", "--abbrev-ref", "HEAD").trim()).toBe("main");
    for (const name of ["bad..name", "-x"]) expect((await p.post("/git/branch", { name })).text).toBe(`invalid name: ${name}`);
    expect((await p.post("/git/branch", { name: "ok", startPoint: "--orphan" })).status).toBe(400);
  });
});

describe("status", () => {
  it("maps porcelain v2 into changes: both sides of a file, a rename, a type change, untracked", async () => {
    const p = await project({ "a.txt": "one\n", "b.txt": "two\n", "c.txt": "three\n", "link": "x\n" });
    writeFileSync(join(p.dir, "a.txt"), "staged\n");
    p.git("add", "a.txt");
    writeFileSync(join(p.dir, "a.txt"), "staged and changed\n");
    p.git("mv", "b.txt", "renamed.txt");
    unlinkSync(join(p.dir, "link"));
    symlinkSync("c.txt", join(p.dir, "link"));
    writeFileSync(join(p.dir, "new.txt"), "n\n");
    writeFileSync(join(p.dir, ".env"), "SECRET=1\n");
    const r = await p.get(`/git/status-multi?workspaceId=${p.ws}`);
    expect(r.json.projects).toHaveLength(1);
    expect(r.json.projects[0].name).toBe(p.name);
    expect(r.json.projects[0].path).toBe(execFileSync("realpath", [p.dir], { encoding: "utf8" }).trim());
    const changes = r.json.projects[0].changes;
    expect(changes).toEqual(
      expect.arrayContaining([
        { path: "renamed.txt", originalPath: "b.txt", status: "renamed", staged: true },
        { path: "link", status: "type_changed", staged: false },
        { path: "new.txt", status: "untracked", staged: false },
      ]),
    );
    const a = changes.filter((c: { path: string }) => c.path === "a.txt");
    expect(a).toEqual([
      { path: "a.txt", status: "modified", staged: false },
      { path: "a.txt", status: "modified", staged: true },
    ]);
  });

  it("sends git:status:changed after a write, with only the projects that changed", async () => {
    const bareA = env.remote(`w${++n}`, { "x.txt": "x\n" });
    const bareB = env.remote(`w${++n}`, { "y.txt": "y\n" });
    const ws = await env.seed([{ name: `w${n - 1}`, bare: bareA }, { name: `w${n}`, bare: bareB }]);
    const sock = await env.socket();
    expect((await env.request("PUT", "/files/content", { workspaceId: ws, path: `w${n - 1}/x.txt`, content: "changed\n" })).status).toBe(204);
    const f = await sock.next((m) => m.type === "git:status:changed" && m.workspaceId === ws);
    expect(f.changes[`w${n - 1}`]).toEqual([{ path: "x.txt", status: "modified", staged: false }]);
    sock.frames.length = 0;
    await env.request("PUT", "/files/content", { workspaceId: ws, path: `w${n}/y.txt`, content: "changed\n" });
    const g = await sock.next((m) => m.type === "git:status:changed" && m.workspaceId === ws);
    expect(Object.keys(g.changes)).toEqual([`w${n}`]);
    sock.close();
  });
});

describe("diffs and hunks", () => {
  it.each([
    { name: "unstaged change", prep: (d: string) => writeFileSync(join(d, "a.txt"), "work\n"), path: "a.txt", staged: false, want: { original: "one\n", modified: "work\n" } },
    { name: "staged change", prep: (d: string) => (writeFileSync(join(d, "a.txt"), "index\n"), gitIn(d, "add", "a.txt"), writeFileSync(join(d, "a.txt"), "work\n")), path: "a.txt", staged: true, want: { original: "one\n", modified: "index\n" } },
    { name: "untracked file", prep: (d: string) => writeFileSync(join(d, "n.txt"), "new\n"), path: "n.txt", staged: false, want: { original: "", modified: "new\n" } },
    { name: "deleted file", prep: (d: string) => unlinkSync(join(d, "a.txt")), path: "a.txt", staged: false, want: { original: "one\n", modified: "" } },
    { name: "staged rename", prep: (d: string) => gitIn(d, "mv", "a.txt", "r.txt"), path: "r.txt", staged: true, want: { original: "one\n", modified: "one\n" } },
    { name: "binary file", prep: (d: string) => writeFileSync(join(d, "a.txt"), Buffer.from([0, 1, 2])), path: "a.txt", staged: false, want: { original: "", modified: "" } },
  ])("gives the texts of a $name", async (c) => {
    const p = await project();
    c.prep(p.dir);
    const r = await p.get(`/git/diff?base=${p.name}&path=${enc(c.path)}${c.staged ? "&staged=true" : ""}`);
    expect(r.status, r.text).toBe(200);
    expect(r.json).toEqual(c.want);
  });

  const lines = (k: number, eol = "\n") => Array.from({ length: k }, (_, i) => `line ${i + 1}`).join(eol) + eol;

  it.each([
    { name: "an LF file", file: "three.txt", eol: "\n", final: true },
    { name: "a CRLF file", file: "crlf.txt", eol: "\r\n", final: true },
    { name: "a file named with spaces and é", file: "a é b.txt", eol: "\n", final: true },
    { name: "a file without a final newline", file: "nofinal.txt", eol: "\n", final: false },
  ])("stages one hunk of three in $name and unstages it again", async (c) => {
    const text = lines(40, c.eol);
    const p = await project({ [c.file]: c.final ? text : text.slice(0, -c.eol.length) });
    const edited = text
      .split(c.eol)
      .map((l) => (l === "line 2" || l === "line 20" || l === "line 40" ? `${l} edited` : l))
      .join(c.eol);
    writeFileSync(join(p.dir, c.file), c.final ? edited : edited.slice(0, -c.eol.length));
    const hunks = await p.get(`/git/diff-hunks?base=${p.name}&path=${enc(c.file)}`);
    expect(hunks.status, hunks.text).toBe(200);
    expect(hunks.json).toHaveLength(3);
    expect(hunks.json[0].lines.find((l: { type: string }) => l.type === "add")).toMatchObject({ content: "line 2 edited", oldLine: 0, newLine: 2 });
    if (!c.final) expect(hunks.json[2].patch).toContain("\\ No newline at end of file");
    const second = hunks.json[1];
    expect((await p.post("/git/stage-hunks", { patch: second.patch })).status).toBe(204);
    const cached = p.git("diff", "--cached", "-U0", "--", c.file);
    expect(cached).toContain("+line 20 edited");
    expect(cached).not.toContain("line 2 edited");
    expect(cached).not.toContain("line 40 edited");
    expect((await p.get(`/git/diff-hunks?base=${p.name}&path=${enc(c.file)}`)).json).toHaveLength(2);
    const staged = await p.get(`/git/diff-hunks?base=${p.name}&path=${enc(c.file)}&staged=true`);
    expect(staged.json).toHaveLength(1);
    expect((await p.post("/git/unstage-hunks", { patch: staged.json[0].patch })).status).toBe(204);
    expect(p.git("diff", "--cached")).toBe("");
  });

  it("refuses patches naming another file, a path outside the project or .git", async () => {
    const p = await project();
    writeFileSync(join(p.dir, "a.txt"), "two lines\nnow\n");
    const [hunk] = (await p.get(`/git/diff-hunks?base=${p.name}&path=a.txt`)).json;
    const two = hunk.patch + hunk.patch.replaceAll("a.txt", "b.txt");
    for (const patch of [two, hunk.patch.replaceAll("a/a.txt", "a/../x").replaceAll("b/a.txt", "b/../x"), hunk.patch.replaceAll("a.txt", ".git/config")]) {
      const r = await p.post("/git/stage-hunks", { patch });
      expect(r.status, patch).toBe(400);
    }
    expect(p.git("diff", "--cached")).toBe("");
  });
});

describe("commit graph", () => {
  it("lists a history with a merge and two branches, children first, with every kind of ref", async () => {
    const p = await project();
    p.git("checkout", "-q", "-b", "side");
    writeFileSync(join(p.dir, "side.txt"), "s\n");
    p.git("add", ".");
    p.git("commit", "-qm", "side work");
    p.git("checkout", "-q", "main");
    writeFileSync(join(p.dir, "main.txt"), "m\n");
    p.git("add", ".");
    p.git("commit", "-qm", "main work");
    p.git("merge", "-q", "--no-edit", "side");
    p.git("tag", "-a", "v1", "-m", "release");
    p.git("checkout", "-q", "-b", "other", "HEAD~1");
    writeFileSync(join(p.dir, "o.txt"), "o\n");
    p.git("add", ".");
    p.git("commit", "-qm", "other work");
    p.git("checkout", "-q", "main");

    const head = await p.get(`/git/log-graph?base=${p.name}&limit=100&ref=HEAD`);
    expect(head.status, head.text).toBe(200);
    const commits = head.json as { hash: string; parentIds: string[]; subject: string; refs: { name: string; type: string }[]; timestamp: number }[];
    expect(commits.map((c) => c.subject)).toEqual(expect.arrayContaining(["Merge branch 'side'", "main work", "side work", "initial"]));
    expect(commits).toHaveLength(4);
    const index = new Map(commits.map((c, i) => [c.hash, i]));
    for (const c of commits) for (const parent of c.parentIds) expect(index.get(parent)!).toBeGreaterThan(index.get(c.hash)!);
    expect(commits[0].refs).toEqual(expect.arrayContaining([{ name: "HEAD -> main", type: "HEAD" }, { name: "v1", type: "tag" }]));
    expect(commits[0].refs.some((r) => r.name === "main" && r.type === "branch")).toBe(false);
    expect(commits.find((c) => c.subject === "initial")!.refs).toContainEqual({ name: "origin/main", type: "remote" });
    expect(commits[0].timestamp).toBeLessThan(Date.now() / 1000 + 5);

    const all = (await p.get(`/git/log-graph?base=${p.name}&limit=100&ref=all`)).json as typeof commits;
    expect(all.find((c) => c.subject === "other work")!.refs).toContainEqual({ name: "other", type: "branch" });
    p.git("checkout", "-q", "--detach", "HEAD~1");
    const detached = (await p.get(`/git/log-graph?base=${p.name}&limit=1&ref=HEAD`)).json as typeof commits;
    expect(detached).toHaveLength(1);
    expect(detached[0].refs).toContainEqual({ name: "HEAD", type: "HEAD" });
    for (const q of ["limit=0", "limit=1001", "limit=x", "ref=main"]) expect((await p.get(`/git/log-graph?base=${p.name}&${q}`)).status, q).toBe(400);
  });
});

describe("naming a project", () => {
  it("resolves an absolute path, a folder held once, and an ambiguous folder through the attached workspace", async () => {
    const bare = env.remote("shared-name", { "s.txt": "s\n" });
    const one = await env.seed([{ name: "shared-name", bare }]);
    const two = await env.seed([{ name: "shared-name", bare }]);
    const real = execFileSync("realpath", [env.dir(one, "shared-name")], { encoding: "utf8" }).trim();
    const msg = (base: string) => env.request("GET", `/git/last-commit-message?base=${enc(base)}`);
    expect((await msg(real)).json).toEqual({ message: "initial" });
    expect((await msg("/etc")).status).toBe(404);
    expect((await msg("no-such-project")).text).toBe("unknown project no-such-project");
    expect((await msg("shared-name")).status).toBe(409);
    expect((await msg("shared-name")).text).toBe("shared-name is in more than one workspace on this device");
    const sock = await env.socket();
    sock.send({ type: "devices:connect", workspaceId: two });
    await expect.poll(async () => (await env.admin("GET", "/internal/test/attachments")).json.app).toEqual([two]);
    writeFileSync(join(env.dir(two, "shared-name"), "s.txt"), "only in two\n");
    const st = await env.request("POST", "/git/stage", { basePath: "shared-name", paths: ["s.txt"] });
    expect(st.status).toBe(204);
    expect(status(env.dir(two, "shared-name"))).toBe("M  s.txt");
    expect(status(env.dir(one, "shared-name"))).toBe("");
    sock.send({ type: "devices:disconnect", workspaceId: two });
    await expect.poll(async () => (await env.admin("GET", "/internal/test/attachments")).json.app).toBeUndefined();
    expect((await msg("shared-name")).status).toBe(409);
    sock.close();
  });
});

describe("workspace level", () => {
  it("lists each side of a change, fails naming a broken project, and stores runtimes", async () => {
    const p = await project();
    writeFileSync(join(p.dir, "a.txt"), "staged\n");
    p.git("add", "a.txt");
    writeFileSync(join(p.dir, "a.txt"), "again\n");
    unlinkSync(join(p.dir, "b.txt"));
    writeFileSync(join(p.dir, "u.txt"), "u\n");
    const r = await env.request("GET", `/workspaces/${p.ws}/git-status`);
    expect(r.status, r.text).toBe(200);
    expect(r.json.projects).toEqual([
      {
        repoName: p.name,
        fullName: `acme/${p.name}`,
        changes: expect.arrayContaining([
          { path: "a.txt", status: "M", staged: true },
          { path: "a.txt", status: "M", staged: false },
          { path: "b.txt", status: "D", staged: false },
          { path: "u.txt", status: "?", staged: false },
        ]),
      },
    ]);
    writeFileSync(join(p.dir, ".git", "HEAD"), "garbage\n");
    const broken = await env.request("GET", `/workspaces/${p.ws}/git-status`);
    expect(broken.status).toBe(500);
    expect(broken.text).toContain(p.name);

    expect((await env.request("POST", `/workspaces/${p.ws}/reconfigure`, { runtimes: ["node-20", "python3.12"] })).status).toBe(204);
    expect((await env.request("POST", `/workspaces/${p.ws}/reconfigure`, { runtimes: ["Bad Name"] })).status).toBe(400);
    expect(JSON.parse(readFileSync(env.dir(p.ws, ".quillbeck-workspace"), "utf8")).runtimes).toEqual(["node-20", "python3.12"]);
    expect((await env.admin("GET", "/internal/test/reconfigurations")).json).toContainEqual({ workspaceId: p.ws, runtimes: ["node-20", "python3.12"] });
  });
});

describe("git paths are confined to the project", () => {
  it.each([
    ["/git/stage", { paths: ["../x"] }],
    ["/git/stage", { paths: ["/etc/passwd"] }],
    ["/git/unstage", { paths: ["a/../../x"] }],
    ["/git/stage", { paths: [".git/config"] }],
    ["/git/stash", { paths: ["a\u0000b"] }],
    ["/git/revert", { filePath: "../../x", status: "untracked" }],
    ["/git/revert", { filePath: "a.txt", status: "renamed", originalPath: "../x" }],
    ["/git/ignore", { path: "a//b" }],
  ])("%s %j → 400", async (path, body) => {
    const p = await project();
    const r = await p.post(path, body);
    expect(r.status).toBe(400);
    expect(r.text).toBe("path outside the project");
    expect(status(p.dir)).toBe("");
  });

  it("refuses diff paths outside the project", async () => {
    const p = await project();
    for (const path of ["../x", "/etc/passwd", ".git/config"]) {
      expect((await p.get(`/git/diff?base=${p.name}&path=${enc(path)}`)).status).toBe(400);
    }
  });
});
