// Workspaces the cloud creates and deletes over the daemon link: real Git repositories in the
// workspace folder, set-up progress to the app, the outcome to the cloud.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { APP_ORIGIN, DaemonSandbox, freePort, waitFor } from "../src/harness.ts";
import { registerDevice, startPeers } from "./cloud.ts";
import { startFakeCloud, type FakeCloud } from "./fake-cloud.ts";

let cloud: FakeCloud;
let s: DaemonSandbox;
let port: number;
let source: string;
const WS_ID = "9d1c2b3a-4e5f-4a6b-8c7d-0e1f2a3b4c5d";

beforeAll(async () => {
  cloud = await startFakeCloud();
  cloud.tokens.add("good-token");
  source = mkdtempSync(join(tmpdir(), "qb-repo-"));
  const git = (...args: string[]) => execFileSync("git", args, { cwd: source, env: { ...process.env, GIT_AUTHOR_NAME: "t", GIT_AUTHOR_EMAIL: "t@example.com", GIT_COMMITTER_NAME: "t", GIT_COMMITTER_EMAIL: "t@example.com" } });
  git("init", "-q", "-b", "feature");
  writeFileSync(join(source, "README.md"), "hello\n");
  git("add", ".");
  git("commit", "-q", "-m", "first");

  s = new DaemonSandbox();
  writeFileSync(join(s.stateDir, "identity.toml"), `device_id = "d"\napi_token = "good-token"\napi_base_url = "${cloud.url}"\nprovisioned_at = ""\n`);
  port = await freePort();
  expect((await s.daemon(["install", "--port", String(port)])).code).toBe(0);
  await waitFor("the daemon's cloud link", () => cloud.frames.some((f) => f.type === "daemon:identify"));
});
afterAll(async () => {
  await s.dispose();
  await cloud.close();
  rmSync(source, { recursive: true, force: true });
});

function appSocket(): { frames: Record<string, unknown>[]; ws: WebSocket; opened: Promise<unknown> } {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, { origin: APP_ORIGIN });
  const frames: Record<string, unknown>[] = [];
  ws.on("message", (d) => frames.push(JSON.parse(d.toString())));
  return { ws, frames, opened: new Promise((ok) => ws.once("open", ok)) };
}

const ENV_MARKER = "ENV-MARKER-5c1d";
const TOKEN_MARKER = "CLAUDE-TOKEN-MARKER-77aa";
const KEY_MARKER = "SSH-KEY-MARKER-0b3f";
const credentials = (userId = "owner-1") => ({
  userId,
  claudeToken: TOKEN_MARKER,
  sshKeys: { "github.com": KEY_MARKER },
  projects: [{ repoKey: "1", sshHost: "github.com", authorName: "Owner One", authorEmail: "owner@example.com" }],
});
// Tables are built before the fixture repository exists: its address is filled in when sent.
const project = (over: Record<string, unknown> = {}) => ({ repoUrl: "$SOURCE", repoName: "local-repo", repoFullName: "acme/local-repo", repoId: "1", provider: "github", branch: "feature", ...over });
const withSource = (projects: Record<string, unknown>[]) => projects.map((p) => (p.repoUrl === "$SOURCE" ? { ...p, repoUrl: source } : p));
const progressOf = (frames: Record<string, any>[], id: string) => frames.filter((f) => f.type === "workspace:setup:progress" && f.workspaceId === id);

describe("workspace set-up from the cloud", () => {
  it("answers created at once, then clones, downloads, boots with the setup commands, starts services, and is ready", async () => {
    const app = appSocket();
    await app.opened;
    cloud.send({
      type: "workspace:create",
      requestId: "r1",
      name: "My workspace",
      workspaceId: WS_ID,
      projects: withSource([
        project({ envContent: `A=${ENV_MARKER}\n`, setupCommands: ["echo configured > marker.txt"], runtimes: ["node"] }),
        { repoUrl: "git@github.com:acme/far.git", repoName: "far", repoFullName: "acme/far", repoId: "2", provider: "github", branch: "main" },
      ]),
      services: ["postgres"],
      credentials: credentials(),
    });
    await expect.poll(() => app.frames.find((f) => f.type === "workspace:setup:ready"), { timeout: 20_000 }).toEqual({ type: "workspace:setup:ready", workspaceId: WS_ID });
    expect(cloud.frames.find((f) => f.type === "workspace:created")).toMatchObject({ requestId: "r1", workspaceId: WS_ID, path: expect.stringContaining(WS_ID) });
    expect(cloud.frames.some((f) => f.type === "workspace:setup:ready" && f.workspaceId === WS_ID)).toBe(true);

    const progress = progressOf(app.frames, WS_ID);
    const phases = [...new Set(progress.map((f) => f.phase))];
    expect(phases).toEqual(["cloning", "downloading_assets", "booting_vm", "starting_services"]);
    expect(progress.filter((f) => f.phase === "cloning" && f.status === "done").map((f) => f.project)).toEqual(["acme/local-repo", "acme/far"]);
    const assets = progress.filter((f) => f.phase === "downloading_assets" && f.status === "done");
    expect(assets.map((f) => [f.asset, f.totalBytes !== undefined])).toEqual([["vm-image", true], ["runtime:node", true], ["service:postgres", false]]);
    const steps = progress.filter((f) => f.phase === "booting_vm").map((f) => f.step);
    expect([...new Set(steps)]).toEqual(["vm_started", "waiting_for_agent", "agent_connected", "configuring", "ready"]);
    expect(progress.find((f) => f.step === "configuring")!.detail).toBe("Configuring local-repo (1/1)");
    expect(progress.filter((f) => f.phase === "starting_services").map((f) => f.detail)).toEqual(["postgres"]);

    const root = join(s.stateDir, "workspaces", WS_ID);
    const repo = join(root, "local-repo");
    expect(readFileSync(join(repo, "README.md"), "utf8")).toBe("hello\n");
    expect(readFileSync(join(repo, "marker.txt"), "utf8")).toBe("configured\n");
    expect(readFileSync(join(repo, ".env"), "utf8")).toBe(`A=${ENV_MARKER}\n`);
    expect(statSync(join(repo, ".env")).mode & 0o777).toBe(0o600);
    expect(execFileSync("git", ["-C", repo, "status", "--porcelain", "--", ".env"], { encoding: "utf8" })).toBe("");
    expect(execFileSync("git", ["-C", repo, "config", "user.email"], { encoding: "utf8" }).trim()).toBe("owner@example.com");
    expect(execFileSync("git", ["-C", repo, "branch", "--show-current"], { encoding: "utf8" }).trim()).toBe("feature");
    expect(execFileSync("git", ["-C", join(root, "far"), "symbolic-ref", "--short", "HEAD"], { encoding: "utf8" }).trim()).toBe("main");
    const record = JSON.parse(readFileSync(join(root, ".quillbeck-workspace"), "utf8"));
    expect(record).toMatchObject({ id: WS_ID, ownerId: "owner-1", runtimes: ["node"], services: ["postgres"], setup: { status: "ready" } });
    expect(record.projects.map((p: { folder: string }) => p.folder)).toEqual(["local-repo", "far"]);
    expect(readFileSync(join(root, "CLAUDE.md"), "utf8")).toContain("acme/local-repo, branch `feature`");
    const credsFile = join(s.stateDir, "workspace-credentials", `${WS_ID}.json`);
    expect(statSync(credsFile).mode & 0o777).toBe(0o600);
    expect(statSync(join(s.stateDir, "workspace-credentials")).mode & 0o777).toBe(0o700);

    // A page that subscribes later is told again, on its own socket only.
    const late = appSocket();
    await late.opened;
    const before = app.frames.filter((f) => f.type === "workspace:setup:ready").length;
    late.ws.send(JSON.stringify({ type: "devices:connect", workspaceId: WS_ID }));
    await expect.poll(() => late.frames.some((f) => f.type === "workspace:setup:ready" && f.workspaceId === WS_ID)).toBe(true);
    expect(app.frames.filter((f) => f.type === "workspace:setup:ready").length).toBe(before);
    app.ws.close();
    late.ws.close();
  });

  it.each([
    { name: "an unknown branch", projects: [project({ branch: "no-such-branch" })], phase: "cloning", error: /no-such-branch/ },
    { name: "a setup command exiting with 3", projects: [project({ setupCommands: ["true", "exit 3"] })], phase: "booting_vm", error: /^setup command 2 of local-repo exited with status 3$/ },
  ])("fails the set-up on $name", async (c) => {
    const app = appSocket();
    await app.opened;
    const id = randomUUID();
    cloud.send({ type: "workspace:create", requestId: `r-${id}`, name: "x", workspaceId: id, projects: withSource(c.projects), credentials: credentials() });
    const failed = await waitFor("the failure", () => app.frames.find((f) => f.type === "workspace:setup:failed" && f.workspaceId === id), 20_000);
    expect(failed).toMatchObject({ phase: c.phase, error: expect.stringMatching(c.error) });
    expect(cloud.frames.find((f) => f.type === "workspace:setup:failed" && f.workspaceId === id)).toMatchObject({ phase: c.phase });
    expect(JSON.parse(readFileSync(join(s.stateDir, "workspaces", id, ".quillbeck-workspace"), "utf8")).setup).toMatchObject({ status: "failed", phase: c.phase });
    app.ws.close();
  });

  it.each([
    { name: "two projects with one folder name", workspaceId: randomUUID(), projects: [project(), project({ repoId: "9", repoFullName: "other/local-repo" })], error: /two projects use the folder local-repo/ },
    { name: "a workspace id that is not a UUID", workspaceId: "not-a-uuid", projects: [project()], error: /workspaceId/ },
    { name: "a clone address starting with -", workspaceId: randomUUID(), projects: [project({ repoUrl: "--upload-pack=touch /tmp/x" })], error: /repoUrl/ },
    { name: "a message without credentials", workspaceId: randomUUID(), projects: [project()], credentials: {}, error: /credentials/ },
  ])("refuses $name with nothing left on disk", async (c) => {
    const requestId = `refuse-${c.workspaceId}`;
    cloud.send({ type: "workspace:create", requestId, name: "x", workspaceId: c.workspaceId, projects: withSource(c.projects), credentials: c.credentials ?? credentials() });
    const f = await waitFor("the refusal", () => cloud.frames.find((x) => x.type === "workspace:create:failed" && x.requestId === requestId));
    expect(f.error).toMatch(c.error);
    expect(existsSync(join(s.stateDir, "workspaces", c.workspaceId))).toBe(false);
    expect(existsSync(join(s.stateDir, "workspace-credentials", `${c.workspaceId}.json`))).toBe(false);
  });

  it("re-sends the last progress to a page connecting mid-set-up, and fails a set-up cut off by a restart", async () => {
    const admin = (body: object) =>
      fetch(`http://127.0.0.1:${port}/internal/test/setup`, { method: "POST", headers: { origin: APP_ORIGIN, "content-type": "application/json", authorization: `Bearer ${s.secret()}` }, body: JSON.stringify(body) });
    expect((await admin({ pauseBefore: "booting_vm" })).status).toBe(200);
    const id = randomUUID();
    const late = appSocket();
    await late.opened;
    cloud.send({ type: "workspace:create", requestId: `p-${id}`, name: "x", workspaceId: id, projects: withSource([project()]), credentials: credentials() });
    await waitFor("the assets", () => late.frames.some((f) => f.phase === "downloading_assets" && f.status === "done" && f.workspaceId === id));
    late.frames.length = 0;
    late.ws.send(JSON.stringify({ type: "devices:connect", workspaceId: id }));
    const last = await waitFor("the last progress", () => late.frames.find((f) => f.type === "workspace:setup:progress" && f.workspaceId === id));
    expect(last, JSON.stringify(last)).toMatchObject({ phase: "downloading_assets", status: "done" });
    late.ws.close();

    const uid = process.getuid!();
    expect((await s.launchctl(["kickstart", "-k", `gui/${uid}/dev.quillbeck.daemon`])).code).toBe(0);
    await waitFor("the restarted daemon", async () => (await fetch(`http://127.0.0.1:${port}/status`, { headers: { origin: APP_ORIGIN } }).catch(() => null))?.ok);
    const after = appSocket();
    await after.opened;
    after.ws.send(JSON.stringify({ type: "devices:connect", workspaceId: id }));
    const failed = await waitFor("the failure", () => after.frames.find((f) => f.type === "workspace:setup:failed" && f.workspaceId === id));
    expect(failed.error).toBe("set-up interrupted by a daemon restart");
    after.ws.close();
  });

  it("replaces a user's credentials on a push and deletes workspaces with their credentials", async () => {
    const credsFile = join(s.stateDir, "workspace-credentials", `${WS_ID}.json`);
    cloud.send({ type: "workspace:credentials:push", workspaceId: WS_ID, userId: "member-2", claudeToken: "member-token", sshKeys: {}, projects: [] });
    await expect.poll(() => JSON.parse(readFileSync(credsFile, "utf8")).users["member-2"]?.claudeToken).toBe("member-token");
    cloud.send({ type: "workspace:settings", workspaceId: WS_ID, isPrivate: true, allowPush: false, claudeSource: "own" });
    await expect.poll(() => JSON.parse(readFileSync(join(s.stateDir, "workspaces", WS_ID, ".quillbeck-workspace"), "utf8"))).toMatchObject({ isPrivate: true, allowPush: false, claudeSource: "own" });

    cloud.send({ type: "workspace:delete", workspaceId: WS_ID });
    await expect.poll(() => cloud.frames.some((f) => f.type === "workspace:deleted" && f.workspaceId === WS_ID), { timeout: 10_000 }).toBe(true);
    expect(existsSync(join(s.stateDir, "workspaces", WS_ID))).toBe(false);
    expect(existsSync(credsFile)).toBe(false);
  });

  it("keeps the secrets out of the log, the records and CLAUDE.md", () => {
    const texts = [readFileSync(join(s.stateDir, "daemon.log"), "utf8")];
    for (const dir of readdirSync(join(s.stateDir, "workspaces"))) {
      for (const f of [".quillbeck-workspace", "CLAUDE.md", ".events.log"]) {
        const p = join(s.stateDir, "workspaces", dir, f);
        if (existsSync(p)) texts.push(readFileSync(p, "utf8"));
      }
    }
    for (const t of texts) for (const marker of [ENV_MARKER, TOKEN_MARKER, KEY_MARKER]) expect(t).not.toContain(marker);
  });
});

describe("workspace set-up with the cloud stand-in", () => {
  it("a workspace created at the cloud is cloned on its device and reported ready", async () => {
    const peers = await startPeers();
    const device = new DaemonSandbox({ FIREBASE_AUTH_EMULATOR_HOST: peers.emulator.hostPort });
    try {
      const user = await peers.signUp("creator");
      await peers.seed({
        users: [{ id: user.uid, email: user.email, connections: ["github"] }],
        teams: [{ name: "Team", owner: user.uid }],
        repos: { github: [{ id: "repo-1", fullName: "acme/local-repo", cloneUrl: source, defaultBranch: "feature" }] },
      });
      const devicePort = await freePort();
      expect((await device.daemon(["install", "--port", String(devicePort)])).code).toBe(0);
      const { deviceId, deviceToken } = await registerDevice(peers.cloud.url, user, devicePort);
      await fetch(`http://127.0.0.1:${devicePort}/internal/provision`, {
        method: "POST",
        headers: { origin: APP_ORIGIN, "content-type": "application/json", authorization: `Bearer ${device.secret()}` },
        body: JSON.stringify({ deviceId, apiToken: deviceToken, apiBaseUrl: peers.cloud.url }),
      });
      await expect.poll(async () => (await peers.device(deviceId))?.isOnline, { timeout: 10_000 }).toBe(true);

      const created = await fetch(`${peers.cloud.url}/workspaces`, {
        method: "POST",
        headers: { origin: APP_ORIGIN, "content-type": "application/json", authorization: `Bearer ${user.idToken}` },
        body: JSON.stringify({ name: "From the cloud", deviceId, projects: [{ repoId: "repo-1", provider: "github", fullName: "acme/local-repo", branch: "feature", envContent: "B=2\n" }] }),
      });
      expect(created.ok, await created.clone().text()).toBe(true);
      const body = (await created.json()) as { id?: string; workspace?: { id: string } };
      const workspaceId = body.workspace?.id ?? body.id!;
      const state = async () =>
        ((await (await fetch(`${peers.cloud.url}/__test/state`)).json()) as { workspaces: { id: string; setupStatus: string }[] }).workspaces.find((x) => x.id === workspaceId);
      await expect.poll(async () => (await state())?.setupStatus, { timeout: 20_000 }).toBe("ready");
      const root = join(device.stateDir, "workspaces", workspaceId, "local-repo");
      expect(readFileSync(join(root, "README.md"), "utf8")).toBe("hello\n");
      expect(readFileSync(join(root, ".env"), "utf8")).toBe("B=2\n");
    } finally {
      await device.dispose();
      await peers.stop();
    }
  }, 90_000);
});
