// POST /files/search over a small fixture: rg's options, UTF-16 offsets, paging from one run,
// and rg ended when its client goes away.
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { APP_ORIGIN, processAlive, waitFor } from "../src/harness.ts";
import { WorkspaceEnv } from "./workspace-env.ts";

let env: WorkspaceEnv;
let ws: string;

const FIXTURE: Record<string, string> = {
  ".gitignore": "ignored.txt\n",
  "a.txt": "Needle here\nneedle there\nneedles plural\n",
  "b.txt": "a.b literal\naxb not literal\n",
  "flags.txt": "use -e here\nand --files there\n",
  "uni.txt": "café needle\n😀 needle\n",
  "crlf.txt": "first needle\r\nsecond needle\r\n",
  ".hidden": "hidden needle\n",
  "many.txt": Array.from({ length: 30 }, () => "x needle").join("\n") + "\n",
};

beforeAll(async () => {
  env = await WorkspaceEnv.start();
  ws = await env.seed([{ name: "app", bare: env.remote("app", FIXTURE) }]);
  const root = env.dir(ws, "app");
  writeFileSync(join(root, "ignored.txt"), "ignored needle\n");
  writeFileSync(join(root, "latin1.txt"), Buffer.concat([Buffer.from("caf"), Buffer.from([0xe9]), Buffer.from(" needle\n")]));
  writeFileSync(join(root, ".git", "needle-in-git"), "needle\n");
});
afterAll(async () => {
  await env.dispose();
});

type Page = { results: { file: string; matches: { line: number; text: string; matchStart: number; matchEnd: number }[] }[]; totalMatches: number; totalFiles: number; hasMore: boolean };

async function search(query: string, opts: Record<string, unknown> = {}): Promise<Page> {
  const r = await env.request("POST", "/files/search", { workspaceId: ws, query, path: "", caseSensitive: false, wholeWord: false, regex: false, offset: 0, limit: 100, ...opts });
  if (r.status !== 200) throw new Error(`${r.status} ${r.text}`);
  return r.json as Page;
}
const files = (p: Page) => p.results.map((r) => r.file);
const hits = (p: Page, file: string) => p.results.find((r) => r.file === file)?.matches ?? [];

describe("search", () => {
  it.each([
    { name: "case-insensitive", query: "needle", opts: {}, file: "app/a.txt", lines: [1, 2, 3] },
    { name: "case-sensitive", query: "Needle", opts: { caseSensitive: true }, file: "app/a.txt", lines: [1] },
    { name: "whole word", query: "needle", opts: { wholeWord: true }, file: "app/a.txt", lines: [1, 2] },
    { name: "literal regex characters", query: "a.b", opts: {}, file: "app/b.txt", lines: [1] },
    { name: "a regular expression", query: "a.b", opts: { regex: true }, file: "app/b.txt", lines: [1, 2] },
    { name: "a query looking like an option", query: "-e", opts: {}, file: "app/flags.txt", lines: [1] },
    { name: "a query looking like --files", query: "--files", opts: {}, file: "app/flags.txt", lines: [2] },
  ])("$name", async (c) => {
    const page = await search(c.query, c.opts);
    expect(hits(page, c.file).map((m) => m.line)).toEqual(c.lines);
  });

  it("answers 400 with rg's error for an invalid regular expression", async () => {
    const r = await env.request("POST", "/files/search", { workspaceId: ws, query: "(unclosed", regex: true, offset: 0, limit: 100 });
    expect(r.status).toBe(400);
    expect(r.text).toMatch(/regex parse error/);
  });

  it("gives offsets in UTF-16 units, strips CRLF, and decodes bytes that are not UTF-8", async () => {
    const page = await search("needle");
    expect(hits(page, "app/uni.txt")).toEqual([
      { line: 1, text: "café needle", matchStart: 5, matchEnd: 11 },
      { line: 2, text: "😀 needle", matchStart: 3, matchEnd: 9 },
    ]);
    expect(hits(page, "app/crlf.txt")[0]).toEqual({ line: 1, text: "first needle", matchStart: 6, matchEnd: 12 });
    expect(hits(page, "app/latin1.txt")[0]).toEqual({ line: 1, text: "caf\uFFFD needle", matchStart: 5, matchEnd: 11 });
    expect(files(page)).toContain("app/.hidden");
    expect(files(page)).not.toContain("app/ignored.txt");
    expect(files(page).some((f) => f.includes(".git/"))).toBe(false);
    expect([...files(page)].sort()).toEqual(files(page));
  });

  it("pages through one ordered run, a file continuing across a page boundary", async () => {
    const all = await search("needle", { limit: 1000 });
    const flat = all.results.flatMap((r) => r.matches.map((m) => ({ file: r.file, ...m })));
    expect(all.totalMatches).toBe(flat.length);
    expect(all.totalFiles).toBe(all.results.length);
    expect(all.hasMore).toBe(false);
    const manyStart = flat.findIndex((m) => m.file === "app/many.txt");
    const first = await search("needle", { limit: manyStart + 10 });
    const second = await search("needle", { offset: manyStart + 10, limit: 10 });
    expect(first.hasMore).toBe(true);
    expect(first.results.at(-1)!.file).toBe("app/many.txt");
    expect(second.results[0].file).toBe("app/many.txt");
    expect(second.results[0].matches[0].line).toBe(11);
    expect([second.totalMatches, second.totalFiles]).toEqual([all.totalMatches, all.totalFiles]);
    expect((await env.request("POST", "/files/search", { workspaceId: ws, query: "x", offset: -1, limit: 10 })).text).toBe("invalid offset: -1");
  });

  it("searches one folder when given a path", async () => {
    const page = await search("needle", { path: "app" });
    expect(files(page).every((f) => f.startsWith("app/"))).toBe(true);
  });

  it("uses rg from <state>/bin first, and ends it when the client hangs up", async () => {
    // A stand-in rg that never answers: only the hang-up can end it.
    const pidFile = join(env.tmp, "rg.pid");
    const fake = join(env.s.stateDir, "bin", "rg");
    writeFileSync(fake, `#!/bin/sh\necho $$ > '${pidFile}'\nexec sleep 60\n`, { mode: 0o755 });
    try {
      const req = request({ host: "127.0.0.1", port: env.port, path: "/files/search", method: "POST", headers: { origin: APP_ORIGIN, "content-type": "application/json" } });
      req.on("error", () => {});
      req.end(JSON.stringify({ workspaceId: ws, query: "never cached", offset: 0, limit: 10 }));
      const pid = await waitFor("the stand-in rg", () => (existsSync(pidFile) ? Number(readFileSync(pidFile, "utf8")) : 0));
      expect(processAlive(pid)).toBe(true);
      req.destroy();
      await expect.poll(() => processAlive(pid), { timeout: 5_000 }).toBe(false);
    } finally {
      rmSync(fake, { force: true });
    }
  });
});
