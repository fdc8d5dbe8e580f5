// The mesh proxy: the local daemon forwards HTTP and the WebSocket to a second daemon standing in
// for a remote device; the remote side checks the ID token with the identity emulator and the
// caller's access with the cloud stand-in, and closes with 4401 when the check fails.
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { APP_ORIGIN, DaemonSandbox, freePort, serve, waitFor } from "../src/harness.ts";
import { startPeers, type Account, type Peers } from "./cloud.ts";
import { bareRemote, creationMessage } from "./workspace-env.ts";

const MESH_IP = "100.64.0.7";
const REMOTE_WS = randomUUID();
let peers: Peers;
let local: DaemonSandbox;
let remote: DaemonSandbox;
let remoteServe: { stop(): Promise<void> };
let localPort: number;
let remotePort: number;
let owner: Account;
let member: Account;
let stranger: Account;

const json = { origin: APP_ORIGIN, "content-type": "application/json" };

beforeAll(async () => {
  peers = await startPeers();
  [owner, member, stranger] = await Promise.all([peers.signUp("owner"), peers.signUp("member"), peers.signUp("stranger")]);
  const seeded = await peers.seed({
    users: [owner, member, stranger].map((a) => ({ id: a.uid, email: a.email })),
    teams: [
      { name: "Team", owner: owner.uid, members: [member.uid] },
      { name: "Elsewhere", owner: stranger.uid },
    ],
    devices: [{ user: owner.uid, name: "remote box", fingerprint: "b".repeat(64), discoverable: true }],
  });
  const remoteDevice = seeded.devices[0];

  const env = { FIREBASE_AUTH_EMULATOR_HOST: peers.emulator.hostPort };
  remote = new DaemonSandbox(env);
  remotePort = await freePort();
  remoteServe = serve(remote, remotePort);
  await waitFor("the remote daemon", async () => (await fetch(`http://127.0.0.1:${remotePort}/status`, { headers: { origin: APP_ORIGIN } })).ok);
  const provision = await fetch(`http://127.0.0.1:${remotePort}/internal/provision`, {
    method: "POST",
    headers: { ...json, authorization: `Bearer ${remote.secret()}` },
    body: JSON.stringify({ deviceId: remoteDevice.id, apiToken: remoteDevice.deviceToken, apiBaseUrl: peers.cloud.url }),
  });
  expect(provision.status).toBe(200);
  await waitFor("the remote device online", async () => (await peers.device(remoteDevice.id))?.isOnline === true);
  const seededWs = await fetch(`http://127.0.0.1:${remotePort}/internal/test/workspaces`, {
    method: "POST",
    headers: { ...json, authorization: `Bearer ${remote.secret()}` },
    body: JSON.stringify({ name: "Remote", workspaceId: REMOTE_WS, projects: [], credentials: { userId: owner.uid, claudeToken: null, sshKeys: {}, projects: [] } }),
  });
  expect(seededWs.status, await seededWs.clone().text()).toBe(200);

  local = new DaemonSandbox(env);
  localPort = await freePort();
  expect((await local.daemon(["install", "--port", String(localPort)])).code).toBe(0);
  const mapped = await fetch(`http://127.0.0.1:${localPort}/internal/test/mesh-peers`, {
    method: "POST",
    headers: { ...json, authorization: `Bearer ${local.secret()}` },
    body: JSON.stringify({ peers: { [MESH_IP]: `127.0.0.1:${remotePort}` } }),
  });
  expect(mapped.status).toBe(204);
}, 120_000);

afterAll(async () => {
  await remoteServe?.stop();
  await Promise.all([local?.dispose(), remote?.dispose()]);
  await peers?.stop();
});

const proxied = (path: string, token: string | null, init: { method?: string; body?: string } = {}) => {
  const sep = path.includes("?") ? "&" : "?";
  return fetch(`http://127.0.0.1:${localPort}/mesh/proxy${path}${sep}target=${MESH_IP}`, {
    ...init,
    headers: { ...json, ...(token ? { authorization: `Bearer ${token}` } : {}) },
  });
};

describe("mesh proxy, HTTP", () => {
  it("reaches the remote daemon with a team member's ID token; the change lands there, not here", async () => {
    expect((await proxied("/sessions/active", owner.idToken)).status).toBe(200);
    const res = await proxied("/vm-configs", member.idToken, { method: "POST", body: JSON.stringify({ name: "Remote", vcpus: 1, memoryMb: 512, diskGb: 5 }) });
    expect(res.status).toBe(201);
    expect(res.headers.get("access-control-allow-origin")).toBe(APP_ORIGIN);
    const names = async (port: number) =>
      ((await (await fetch(`http://127.0.0.1:${port}/vm-configs`, { headers: { origin: APP_ORIGIN } })).json()).configs as { name: string }[]).map((c) => c.name);
    expect(await names(remotePort)).toContain("Remote");
    expect(await names(localPort)).not.toContain("Remote");

    // Query strings pass through, the target does not.
    const buffer = await proxied("/sessions/nope/buffer?x=1", member.idToken);
    expect(buffer.status).toBe(404);
    expect(await buffer.text()).toBe("session nope not found");
  });

  it("is refused with 401 for a bad token, no token, or a user outside the device's team", async () => {
    for (const [token, text] of [
      ["not-a-token", /invalid ID token/],
      [stranger.idToken, /not allowed to reach this device/],
      [null, /ID token missing/],
    ] as const) {
      const res = await proxied("/sessions/active", token);
      expect(res.status, String(token)).toBe(401);
      expect(await res.text()).toMatch(text);
    }
  });

  it("forwards only to mapped mesh addresses, never to administrative paths", async () => {
    const unmapped = await fetch(`http://127.0.0.1:${localPort}/mesh/proxy/status?target=10.0.0.1`, { headers: { ...json, authorization: `Bearer ${member.idToken}` } });
    expect(unmapped.status).toBe(502);
    expect((await proxied("/internal/provision", member.idToken, { method: "POST", body: "{}" })).status).toBe(403);
    // Straight at the remote daemon, a member's token is no local secret.
    const direct = await fetch(`http://127.0.0.1:${remotePort}/internal/status`, { headers: { authorization: `Bearer ${member.idToken}` } });
    expect(direct.status).toBe(403);
  });
});

function openProxySocket(token: string): { ws: WebSocket; frames: Record<string, unknown>[]; closed: Promise<number>; opened: Promise<void> } {
  const ws = new WebSocket(`ws://127.0.0.1:${localPort}/mesh/proxy/ws?target=${MESH_IP}&token=${encodeURIComponent(token)}`, { origin: APP_ORIGIN });
  const frames: Record<string, unknown>[] = [];
  ws.on("message", (d) => frames.push(JSON.parse(d.toString())));
  ws.on("error", () => {});
  return {
    ws,
    frames,
    opened: new Promise((ok) => ws.once("open", () => ok())),
    closed: new Promise((ok) => ws.once("close", (code) => ok(code))),
  };
}

describe("mesh proxy, WebSocket", () => {
  it("carries session messages to the remote daemon and back", async () => {
    const { ws, frames, opened } = openProxySocket(member.idToken);
    // Sent at once: frames that arrive while the remote side checks the token are not lost.
    await opened;
    ws.send(JSON.stringify({ type: "session:create", workspaceId: REMOTE_WS, kind: "terminal", userId: member.uid }));
    await expect.poll(() => frames.find((f) => f.type === "session:created"), { timeout: 10_000 }).toBeTruthy();
    const id = String(frames.find((f) => f.type === "session:created")!.sessionId);
    ws.send(JSON.stringify({ type: "session:input", sessionId: id, data: Buffer.from("echo over-the-mesh\n").toString("base64") }));
    await expect
      .poll(() => Buffer.concat(frames.filter((f) => f.type === "session:output").map((f) => Buffer.from(String(f.data), "base64"))).toString(), { timeout: 10_000 })
      .toContain("over-the-mesh");
    // The session runs on the remote device.
    const active = await (await fetch(`http://127.0.0.1:${remotePort}/sessions/active`, { headers: { origin: APP_ORIGIN } })).json();
    expect(active[REMOTE_WS]).toHaveLength(1);
    ws.close(1000, "client close");
  });

  it("is closed with 4401 when the token does not verify or the user is not a member", async () => {
    for (const token of ["forged", stranger.idToken]) {
      const { closed } = openProxySocket(token);
      expect(await closed).toBe(4401);
    }
  });

  it("a remote daemon also takes the token as a first mesh:auth frame", async () => {
    const ok = new WebSocket(`ws://127.0.0.1:${remotePort}/ws`);
    const frames: Record<string, unknown>[] = [];
    ok.on("message", (d) => frames.push(JSON.parse(d.toString())));
    await new Promise((r) => ok.once("open", r));
    ok.send(JSON.stringify({ type: "mesh:auth", token: member.idToken }));
    ok.send(JSON.stringify({ type: "devices:list" }));
    await expect.poll(() => frames.some((f) => f.type === "devices:list"), { timeout: 5000 }).toBe(true);
    ok.close();

    const bad = new WebSocket(`ws://127.0.0.1:${remotePort}/ws`);
    const code = await new Promise<number>((r) => {
      bad.once("open", () => bad.send(JSON.stringify({ type: "mesh:auth", token: "forged" })));
      bad.once("close", (c) => r(c));
    });
    expect(code).toBe(4401);
  });
});

describe("workspaces through the mesh", () => {
  const privateWs = randomUUID();
  const sharedWs = randomUUID();
  let tmp: string;
  const seed = async (workspaceId: string, name: string, extra: Record<string, unknown>) => {
    const bare = bareRemote(tmp, name, { "a.txt": "a\n" });
    const res = await fetch(`http://127.0.0.1:${remotePort}/internal/test/workspaces`, {
      method: "POST",
      headers: { ...json, authorization: `Bearer ${remote.secret()}` },
      body: JSON.stringify(creationMessage(workspaceId, owner.uid, [{ name, bare }], extra)),
    });
    expect(res.status, await res.clone().text()).toBe(200);
  };
  beforeAll(async () => {
    tmp = mkdtempSync(join(tmpdir(), "qb-mesh-ws-"));
    await seed(privateWs, "secret-project", { isPrivate: true });
    await seed(sharedWs, "shared-project", { allowPush: false });
  });
  afterAll(() => rmSync(tmp, { recursive: true, force: true }));

  it("hides a private workspace from everyone but its owner", async () => {
    for (const path of [`/files?workspaceId=${privateWs}&path=`, `/workspaces/${privateWs}/git-status`, `/git/last-commit-message?base=secret-project`]) {
      expect((await proxied(path, member.idToken)).status, path).toBe(404);
      expect((await proxied(path, owner.idToken)).status, path).toBe(200);
    }
    expect((await proxied(`/files?workspaceId=${sharedWs}&path=`, member.idToken)).status).toBe(200);
  });

  it("sends a member's mesh socket only the frames of workspaces it may see", async () => {
    const { ws, frames, opened } = openProxySocket(member.idToken);
    await opened;
    ws.send(JSON.stringify({ type: "devices:list" }));
    await expect.poll(() => frames.some((f) => f.type === "devices:list"), { timeout: 5000 }).toBe(true);
    for (const workspaceId of [privateWs, sharedWs]) {
      await fetch(`http://127.0.0.1:${remotePort}/internal/test/broadcast`, {
        method: "POST",
        headers: { ...json, authorization: `Bearer ${remote.secret()}` },
        body: JSON.stringify({ type: "session:idle", workspaceId, sessionId: "s" }),
      });
    }
    await expect.poll(() => frames.some((f) => f.type === "session:idle" && f.workspaceId === sharedWs), { timeout: 5000 }).toBe(true);
    expect(frames.some((f) => f.workspaceId === privateWs)).toBe(false);

    ws.send(JSON.stringify({ type: "session:create", workspaceId: sharedWs, kind: "terminal", userId: owner.uid }));
    await expect.poll(() => frames.find((f) => f.type === "session:create:failed"), { timeout: 5000 }).toMatchObject({ workspaceId: sharedWs, error: "user mismatch" });
    ws.close();
  });

  it("answers 403 to a member's push and sync while pushing is off; the owner may push", async () => {
    for (const path of ["/git/push", "/git/sync"]) {
      const res = await proxied(path, member.idToken, { method: "POST", body: JSON.stringify({ basePath: "shared-project" }) });
      expect(res.status, path).toBe(403);
    }
    const mine = await proxied("/git/push", owner.idToken, { method: "POST", body: JSON.stringify({ basePath: "shared-project" }) });
    expect(mine.status).toBe(200);
    expect(await mine.json()).toEqual({ success: true });
  });
});
