// Workspaces the cloud creates and deletes over the daemon link: real Git repositories in the
// workspace folder, set-up progress to the app, the outcome to the cloud.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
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

describe("workspace set-up from the cloud", () => {
  it("clones local repositories, makes empty ones for unreachable hosts, writes .env, and reports ready", async () => {
    const app = appSocket();
    await app.opened;
    cloud.send({
      type: "workspace:create",
      requestId: "r1",
      name: "My workspace",
      workspaceId: WS_ID,
      projects: [
        { repoUrl: source, repoName: "local-repo", repoFullName: "acme/local-repo", repoId: "1", provider: "github", branch: "feature", envContent: "A=1\n" },
        { repoUrl: "git@github.com:acme/far.git", repoName: "far", repoFullName: "acme/far", repoId: "2", provider: "github", branch: "main" },
      ],
      credentials: { userId: "u", claudeToken: null, sshKeys: {}, projects: [] },
    });
    await expect.poll(() => app.frames.find((f) => f.type === "workspace:setup:ready"), { timeout: 20_000 }).toEqual({ type: "workspace:setup:ready", workspaceId: WS_ID });
    expect(app.frames.filter((f) => f.type === "workspace:setup:progress").map((f) => `${f.project}:${f.status}`)).toEqual(["local-repo:active", "local-repo:done", "far:active", "far:done"]);
    expect(cloud.frames.find((f) => f.type === "workspace:created")).toMatchObject({ requestId: "r1", workspaceId: WS_ID, path: expect.stringContaining(WS_ID) });
    expect(cloud.frames.some((f) => f.type === "workspace:setup:ready" && f.workspaceId === WS_ID)).toBe(true);

    const root = join(s.stateDir, "workspaces", WS_ID);
    expect(readFileSync(join(root, "local-repo", "README.md"), "utf8")).toBe("hello\n");
    expect(readFileSync(join(root, "local-repo", ".env"), "utf8")).toBe("A=1\n");
    expect(execFileSync("git", ["-C", join(root, "local-repo"), "branch", "--show-current"], { encoding: "utf8" }).trim()).toBe("feature");
    expect(execFileSync("git", ["-C", join(root, "far"), "symbolic-ref", "--short", "HEAD"], { encoding: "utf8" }).trim()).toBe("main");

    // A page that subscribes later is told again.
    const late = appSocket();
    await late.opened;
    late.ws.send(JSON.stringify({ type: "devices:connect", workspaceId: WS_ID }));
    await expect.poll(() => late.frames.some((f) => f.type === "workspace:setup:ready" && f.workspaceId === WS_ID)).toBe(true);
    app.ws.close();
    late.ws.close();
  });

  it("reports a failed set-up to the cloud and the app, and deletes workspaces on request", async () => {
    const app = appSocket();
    await app.opened;
    const failing = "8d1c2b3a-4e5f-4a6b-8c7d-0e1f2a3b4c5d";
    cloud.send({ type: "workspace:create", requestId: "r2", name: "x", workspaceId: failing, projects: [{ repoUrl: source, repoName: "r", repoFullName: "a/r", repoId: "3", provider: "github", branch: "no-such-branch" }], credentials: {} });
    await expect.poll(() => app.frames.find((f) => f.type === "workspace:setup:failed"), { timeout: 20_000 }).toMatchObject({ workspaceId: failing, phase: "cloning", error: expect.stringMatching(/no-such-branch/) });
    expect(cloud.frames.find((f) => f.type === "workspace:create:failed")).toMatchObject({ requestId: "r2", workspaceId: failing });

    cloud.send({ type: "workspace:create", requestId: "r3", name: "x", workspaceId: "..", projects: [], credentials: {} });
    await expect.poll(() => cloud.frames.some((f) => f.type === "workspace:create:failed" && f.requestId === "r3")).toBe(true);

    cloud.send({ type: "workspace:delete", workspaceId: WS_ID });
    await expect.poll(() => cloud.frames.some((f) => f.type === "workspace:deleted" && f.workspaceId === WS_ID), { timeout: 10_000 }).toBe(true);
    expect(existsSync(join(s.stateDir, "workspaces", WS_ID))).toBe(false);
    app.ws.close();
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
