// Files of a seeded workspace over real HTTP: listings, content, writes, folders, renames,
// deletes, list-all, and the confinement of every path a caller names.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { WorkspaceEnv } from "./workspace-env.ts";

let env: WorkspaceEnv;
let ws: string;
let outside: string;
const enc = encodeURIComponent;

const FIXTURE = {
  "README.md": "# app\n",
  ".gitignore": "dist/\n*.log\n",
  ".hidden.txt": "hidden\n",
  "src/main.ts": "console.log('hi');\n",
  "src/util/é ü.ts": "export const x = 1;\n",
  "bin/run.sh": "#!/bin/sh\necho run\n",
  "logo.svg": '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>',
};

function snapshot(dir: string): string {
  return execFileSync("sh", ["-c", `cd "${dir}" && find . -printf '%p %s %m\\n' | sort && cat $(find . -type f | sort)`], { encoding: "utf8" });
}

beforeAll(async () => {
  env = await WorkspaceEnv.start();
  const bare = env.remote("app", FIXTURE);
  ws = await env.seed([{ name: "app", bare }]);
  const root = env.dir(ws, "app");
  mkdirSync(join(root, "dist"), { recursive: true });
  writeFileSync(join(root, "dist", "out.js"), "built\n");
  writeFileSync(join(root, "debug.log"), "log\n");
  chmodSync(join(root, "bin", "run.sh"), 0o755);
  outside = join(env.tmp, "outside");
  mkdirSync(outside, { recursive: true });
  writeFileSync(join(outside, "secret.txt"), "outside secret\n");
  symlinkSync(outside, join(root, "out-link"));
  symlinkSync(join(root, "src"), join(root, "src-link"));
});
afterAll(async () => {
  await env.dispose();
});

describe("files", () => {
  it("lists a folder with ignored entries marked, .git absent, and links by their target", async () => {
    const r = await env.request("GET", `/files?workspaceId=${ws}&path=app`);
    expect(r.status, r.text).toBe(200);
    const byName = Object.fromEntries((r.json as { name: string }[]).map((e) => [e.name, e]));
    expect(byName[".git"]).toBeUndefined();
    expect(byName.dist).toEqual({ name: "dist", isDirectory: true, size: 0, gitIgnored: true });
    expect(byName["debug.log"]).toMatchObject({ isDirectory: false, size: 4, gitIgnored: true });
    expect(byName["README.md"]).toEqual({ name: "README.md", isDirectory: false, size: 6, gitIgnored: false });
    expect(byName.src).toMatchObject({ isDirectory: true, gitIgnored: false });
    expect(byName["src-link"]).toMatchObject({ isDirectory: true });
    expect(byName["out-link"]).toMatchObject({ isDirectory: false, size: 0 });
    const top = await env.request("GET", `/files?workspaceId=${ws}&path=`);
    expect((top.json as { name: string }[]).map((e) => e.name)).toContain("app");
  });

  it("serves content byte for byte with its type and the sandbox headers", async () => {
    const res = await fetch(`http://127.0.0.1:${env.port}/files/content?workspaceId=${ws}&path=${enc("app/logo.svg")}`, { headers: { origin: "quillbeck-app://localhost" } });
    expect(res.status).toBe(200);
    expect(res.headers.get("content-type")).toBe("image/svg+xml");
    expect(res.headers.get("x-content-type-options")).toBe("nosniff");
    expect(res.headers.get("content-security-policy")).toBe("sandbox");
    expect(await res.text()).toBe(FIXTURE["logo.svg"]);
    const ts = await fetch(`http://127.0.0.1:${env.port}/files/content?workspaceId=${ws}&path=${enc("app/src/util/é ü.ts")}`, { headers: { origin: "quillbeck-app://localhost" } });
    expect(ts.headers.get("content-type")).toBe("application/octet-stream");
    expect(await ts.text()).toBe(FIXTURE["src/util/é ü.ts"]);
    expect((await env.request("GET", `/files/content?workspaceId=${ws}&path=app/nope`)).status).toBe(404);
  });

  it("writes through a rename, keeps an executable's mode and makes missing folders", async () => {
    const root = env.dir(ws, "app");
    expect((await env.request("PUT", "/files/content", { workspaceId: ws, path: "app/bin/run.sh", content: "#!/bin/sh\necho é\n" })).status).toBe(204);
    expect(readFileSync(join(root, "bin/run.sh"), "utf8")).toBe("#!/bin/sh\necho é\n");
    expect(statSync(join(root, "bin/run.sh")).mode & 0o777).toBe(0o755);
    expect((await env.request("PUT", "/files/content", { workspaceId: ws, path: "app/new/deep/file.txt", content: "" })).status).toBe(204);
    expect(readFileSync(join(root, "new/deep/file.txt"), "utf8")).toBe("");
    expect(readdirSync(join(root, "bin"))).toEqual(["run.sh"]);
    expect((await env.request("PUT", "/files/content", { workspaceId: ws, path: "app/x", content: 5 })).status).toBe(400);
    expect((await env.request("PUT", "/files/content", "{not json", {})).status).toBe(400);
  });

  it("makes folders, renames without overwriting, and deletes folders with their contents", async () => {
    const root = env.dir(ws, "app");
    expect((await env.request("POST", "/files/mkdir", { workspaceId: ws, path: "app/made/inner" })).status).toBe(204);
    expect(statSync(join(root, "made/inner")).isDirectory()).toBe(true);
    expect((await env.request("POST", "/files/mkdir", { workspaceId: ws, path: "app/made" })).status).toBe(409);
    writeFileSync(join(root, "made/a.txt"), "A");
    writeFileSync(join(root, "made/b.txt"), "B");
    const clash = await env.request("POST", "/files/rename", { workspaceId: ws, oldPath: "app/made/a.txt", newPath: "app/made/b.txt" });
    expect(clash.status).toBe(409);
    expect(readFileSync(join(root, "made/a.txt"), "utf8")).toBe("A");
    expect(readFileSync(join(root, "made/b.txt"), "utf8")).toBe("B");
    expect((await env.request("POST", "/files/rename", { workspaceId: ws, oldPath: "app/made", newPath: "app/moved" })).status).toBe(204);
    expect(readFileSync(join(root, "moved/a.txt"), "utf8")).toBe("A");
    expect((await env.request("POST", "/files/delete", { workspaceId: ws, path: "app/moved" })).status).toBe(204);
    expect(existsSync(join(root, "moved"))).toBe(false);
    expect((await env.request("POST", "/files/delete", { workspaceId: ws, path: "app/moved" })).status).toBe(404);
  });

  it("lists every file once: dotfiles in, ignored files, .git and the bookkeeping out", async () => {
    const r = await env.request("GET", `/files/list-all?workspaceId=${ws}`);
    expect(r.status, r.text).toBe(200);
    const files = r.json as string[];
    for (const f of Object.keys(FIXTURE)) expect(files).toContain(`app/${f}`);
    expect(files.some((f) => f.includes(".git/") || f.startsWith("app/dist/") || f.endsWith(".log"))).toBe(false);
    expect(files).not.toContain(".quillbeck-workspace");
    expect(files).not.toContain("CLAUDE.md");
    expect([...files].sort()).toEqual(files);
    // A write drops the cached list.
    await env.request("PUT", "/files/content", { workspaceId: ws, path: "app/fresh.txt", content: "x" });
    expect(((await env.request("GET", `/files/list-all?workspaceId=${ws}`)).json as string[])).toContain("app/fresh.txt");
  });

  it("answers 404 for an unknown workspace", async () => {
    expect((await env.request("GET", "/files?workspaceId=00000000-0000-4000-8000-000000000000&path=")).status).toBe(404);
    expect((await env.request("GET", "/files/list-all?workspaceId=nope")).text).toBe("unknown workspace");
  });
});

describe("confinement", () => {
  const OUT = "path outside the workspace";
  const cases: { name: string; method: string; path: string; body?: (p: string) => object; status: number; text?: string }[] = [];
  const reads = (p: string) => [
    { method: "GET", path: `/files?path=${enc(p)}` },
    { method: "GET", path: `/files/content?path=${enc(p)}` },
  ];
  for (const bad of ["../x", "/etc/passwd", "app/../../x", "app/a\u0000b", "app//b", "app/./README.md", "app/out-link", "app/out-link/secret.txt"]) {
    for (const r of reads(bad)) cases.push({ name: `${r.method} ${r.path.split("?")[0]} ${JSON.stringify(bad)}`, ...r, status: 400, text: OUT });
    cases.push({ name: `write ${JSON.stringify(bad)}`, method: "PUT", path: "/files/content", body: () => ({ path: bad, content: "pwned" }), status: 400, text: OUT });
    cases.push({ name: `mkdir ${JSON.stringify(bad)}`, method: "POST", path: "/files/mkdir", body: () => ({ path: `${bad}/d` }), status: 400, text: OUT });
    cases.push({ name: `delete ${JSON.stringify(bad)}`, method: "POST", path: "/files/delete", body: () => ({ path: bad }), status: 400, text: OUT });
    cases.push({ name: `rename from ${JSON.stringify(bad)}`, method: "POST", path: "/files/rename", body: () => ({ oldPath: bad, newPath: "app/stolen" }), status: 400, text: OUT });
    cases.push({ name: `rename to ${JSON.stringify(bad)}`, method: "POST", path: "/files/rename", body: () => ({ oldPath: "app/README.md", newPath: bad }), status: 400, text: OUT });
    cases.push({ name: `search in ${JSON.stringify(bad)}`, method: "POST", path: "/files/search", body: () => ({ query: "secret", path: bad }), status: 400, text: OUT });
  }
  cases.push(
    { name: "write .git/config", method: "PUT", path: "/files/content", body: () => ({ path: "app/.git/config", content: "[core]" }), status: 409 },
    { name: "write .git/hooks/pre-commit", method: "PUT", path: "/files/content", body: () => ({ path: "app/.git/hooks/pre-commit", content: "#!/bin/sh\ntouch /tmp/x" }), status: 409 },
    { name: "read .git/config", method: "GET", path: `/files/content?path=${enc("app/.git/config")}`, status: 409 },
    { name: "write the record", method: "PUT", path: "/files/content", body: () => ({ path: ".quillbeck-workspace", content: "{}" }), status: 409 },
    { name: "delete CLAUDE.md", method: "POST", path: "/files/delete", body: () => ({ path: "CLAUDE.md" }), status: 409 },
    { name: "rename a project folder", method: "POST", path: "/files/rename", body: () => ({ oldPath: "app", newPath: "app2" }), status: 409 },
    { name: "delete a project folder", method: "POST", path: "/files/delete", body: () => ({ path: "app" }), status: 409 },
    { name: "read through a link inside", method: "GET", path: `/files/content?path=${enc("app/src-link/main.ts")}`, status: 200 },
    { name: "write a name with a space and non-ASCII letters", method: "PUT", path: "/files/content", body: () => ({ path: "app/nöte ñ.txt", content: "ok" }), status: 204 },
  );

  it.each(cases)("$name → $status", async (c) => {
    const before = snapshot(outside);
    const url = c.body ? c.path : `${c.path}&workspaceId=${ws}`;
    const r = await env.request(c.method, url, c.body ? { workspaceId: ws, ...c.body("") } : undefined);
    expect(r.status, r.text).toBe(c.status);
    if (c.text) expect(r.text).toBe(c.text);
    expect(snapshot(outside)).toBe(before);
    expect(existsSync(env.dir(ws, "app", ".git", "hooks", "pre-commit"))).toBe(false);
  });
});
