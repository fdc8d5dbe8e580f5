// The Git slice's status half against the daemon stand-in on loopback, on a seeded workspace with
// a real repository: the status load and its failures, the decorations map, and the stage,
// unstage and revert calls with what they do to the index on disk.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { GitChange } from "@quillbeck/protocol";
import { APP_ORIGIN, type DaemonSandbox } from "@quillbeck/standin-daemon";
import { bareRemote, creationMessage } from "../../../../standins/daemon/test/workspace-env";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDevicesStore } from "../../src/stores/devices";
import { selectGitDecorations, type ProjectStatus } from "../../src/stores/workspace-view/git-slice";
import { createWorkspaceViewStore } from "../../src/stores/workspace-view/store";
import { installDaemon, type InstalledDaemon } from "./installed-daemon";

let s: DaemonSandbox;
let base: string;
let root: string;
const WS = randomUUID();

let admin: InstalledDaemon["admin"];
// The app's POSTs to /git/, as sent: the path and the JSON body.
let sent: { path: string; body: unknown }[] = [];
const recordedGit = async () => sent;
const git = (...args: string[]) => execFileSync("git", ["-C", join(root, "api"), ...args], { encoding: "utf8" });

beforeAll(async () => {
  ({ sandbox: s, base, admin } = await installDaemon());
  const api = bareRemote(s.root, "api", { "a.ts": "a\n", "b.ts": "b\n" });
  const web = bareRemote(s.root, "web", { "w.ts": "w\n" });
  const seeded = await admin("/internal/test/workspaces", { body: creationMessage(WS, "owner-1", [{ name: "api", bare: api }, { name: "web", bare: web }]) });
  const text = await seeded.text();
  expect(seeded.status, text).toBe(200);
  root = (JSON.parse(text) as { path: string }).path;
  const real = globalThis.fetch;
  vi.stubGlobal("fetch", (input: RequestInfo | URL, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    if (!headers.has("origin")) headers.set("origin", APP_ORIGIN);
    const url = new URL(String(input instanceof Request ? input.url : input));
    if (init.method === "POST" && url.pathname.startsWith("/git/")) sent.push({ path: url.pathname, body: JSON.parse(String(init.body)) });
    return real(input, { ...init, headers });
  });
  useDevicesStore.setState({ localDeviceId: "local" });
  useDaemonStore.setState({ status: { installed: true, running: true, port: Number(new URL(base).port), installedVersion: "0.8.52" } } as never);
}, 60_000);
beforeEach(async () => {
  git("reset", "-q", "--hard");
  git("clean", "-fdq");
  sent = [];
});
afterEach(() => vi.restoreAllMocks());
afterAll(async () => {
  vi.unstubAllGlobals();
  await s?.dispose();
});

const store = () => createWorkspaceViewStore(WS, "local");

describe("loadGit", () => {
  it("starts empty, then holds every project in the workspace's order with its changes", async () => {
    writeFileSync(join(root, "api", "a.ts"), "a2\n");
    writeFileSync(join(root, "api", "new.ts"), "n\n");
    const st = store();
    expect(st.getState().gitProjects).toEqual([]);
    await st.getState().loadGit();
    const projects = st.getState().gitProjects;
    expect(projects.map((p) => [p.name, p.path])).toEqual([
      ["api", join(root, "api")],
      ["web", join(root, "web")],
    ]);
    expect(projects[0]!.changes).toEqual([
      { path: "a.ts", status: "modified", staged: false },
      { path: "new.ts", status: "untracked", staged: false },
    ]);
  });

  it.each([
    ["a failed request", { status: 500, body: '{"error":"boom"}' }],
    ["a reply of the wrong shape", { status: 200, body: '{"projects":[{"name":"api"}]}' }],
  ])("keeps the list and logs on %s", async (_, answer) => {
    const st = store();
    await st.getState().loadGit();
    const before = st.getState().gitProjects;
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await admin("/internal/test/next-answer", { body: { path: "/git/status-multi", ...answer } });
    await st.getState().loadGit();
    expect(st.getState().gitProjects).toBe(before);
    expect(logged.mock.calls.some((c) => c.some((a) => String(a).includes("load failed:")))).toBe(true);
  });
});

describe("selectGitDecorations", () => {
  const change = (path: string, status: GitChange["status"], staged = false): GitChange => ({ path, status, staged });
  const projects: ProjectStatus[] = [
    { name: "api", path: "/r/api", changes: [change("src/a.ts", "modified"), change("src/a.ts", "modified", true), change("b", "added", true)] },
    { name: "web", path: "/r/web", changes: [change("src/a.ts", "deleted")] },
  ];

  it("keys every change by project and path in order, a later duplicate winning", () => {
    const map = selectGitDecorations({ gitProjects: projects });
    expect([...map.entries()]).toEqual([
      ["api/src/a.ts", change("src/a.ts", "modified", true)],
      ["api/b", change("b", "added", true)],
      ["web/src/a.ts", change("src/a.ts", "deleted")],
    ]);
  });

  it("gives the same map for the same list, a new one for a replaced list, and an empty one without projects", () => {
    const first = selectGitDecorations({ gitProjects: projects });
    expect(selectGitDecorations({ gitProjects: projects })).toBe(first);
    expect(selectGitDecorations({ gitProjects: [...projects] })).not.toBe(first);
    expect(selectGitDecorations({ gitProjects: [] }).size).toBe(0);
  });
});

describe("stage, unstage and revert", () => {
  it.each([
    ["stage", (st: ReturnType<typeof store>) => st.getState().stage("api", ["a.ts"]), "/git/stage", { basePath: "api", paths: ["a.ts"] }, "a.ts\n"],
    ["stageAll", (st: ReturnType<typeof store>) => st.getState().stageAll("api"), "/git/stage", { basePath: "api", paths: ["."] }, "a.ts\nb.ts\n"],
  ])("%s sends its body and stages on disk", async (_, act, path, body, cached) => {
    writeFileSync(join(root, "api", "a.ts"), "a2\n");
    writeFileSync(join(root, "api", "b.ts"), "b2\n");
    await act(store());
    expect(await recordedGit()).toEqual([{ path, body }]);
    expect(git("diff", "--cached", "--name-only")).toBe(cached);
  });

  it.each([
    ["unstage", (st: ReturnType<typeof store>) => st.getState().unstage("api", ["a.ts"]), { basePath: "api", paths: ["a.ts"] }, "b.ts\n"],
    ["unstageAll", (st: ReturnType<typeof store>) => st.getState().unstageAll("api"), { basePath: "api", paths: ["."] }, ""],
  ])("%s sends its body and unstages on disk", async (_, act, body, cached) => {
    writeFileSync(join(root, "api", "a.ts"), "a2\n");
    writeFileSync(join(root, "api", "b.ts"), "b2\n");
    git("add", "-A");
    await act(store());
    expect(await recordedGit()).toEqual([{ path: "/git/unstage", body }]);
    expect(git("diff", "--cached", "--name-only")).toBe(cached);
  });

  it("revert sends the status and original path and restores the file", async () => {
    writeFileSync(join(root, "api", "a.ts"), "a2\n");
    await store().getState().revert("api", "a.ts", "modified");
    expect(await recordedGit()).toEqual([{ path: "/git/revert", body: { basePath: "api", filePath: "a.ts", status: "modified" } }]);
    expect(readFileSync(join(root, "api", "a.ts"), "utf8")).toBe("a\n");
  });

  it.each([
    ["stage", (st: ReturnType<typeof store>) => st.getState().stage("nope", ["a.ts"])],
    ["unstage", (st: ReturnType<typeof store>) => st.getState().unstage("nope", ["a.ts"])],
    ["revert", (st: ReturnType<typeof store>) => st.getState().revert("api", "a.ts", "conflict")],
  ])("%s fails with the request's failure", async (_, act) => {
    await expect(act(store())).rejects.toThrow();
  });
});
