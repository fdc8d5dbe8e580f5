// The app socket ("/ws/client") and the daemon link ("/ws/daemon") over real WebSockets.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  ActivityNewSchema,
  DeviceStatusSchema,
  WorkspaceCreateMessageSchema,
  WorkspaceSetupReadySchema,
  WorkspaceSyncSchema,
} from "@quillbeck/protocol";
import type { RunningCloud } from "../src/server.ts";
import { appSocket, client, deviceBody, fingerprint, signUp, SocketClient, startTestCloud, APP_ORIGIN, type Account } from "./helpers.ts";

let cloud: RunningCloud;
beforeAll(async () => {
  cloud = await startTestCloud();
});
afterAll(() => cloud?.close());

async function memberWithDevice(tag: string) {
  const me = await signUp();
  const api = client(cloud, me);
  await api("POST", "/teams", { name: `Team ${tag}` });
  const reg = await api("POST", "/devices", deviceBody(fingerprint(tag)));
  return { me, api, deviceId: reg.body.deviceId as string, deviceToken: reg.body.deviceToken as string };
}

async function daemonLink(token: string) {
  const d = await SocketClient.open(cloud, "/ws/daemon");
  d.send({ type: "daemon:identify", token, device: { name: "box", os: "linux", arch: "x86_64", version: "0.9.2", cpuCores: 4 } });
  return d;
}

describe("app socket", () => {
  it.each([
    ["a frame that is not JSON", "hello"],
    ["a frame of another type", { type: "ping" }],
    ["an auth frame without a token", { type: "auth" }],
    ["an auth frame with a forged token", { type: "auth", token: "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0." }],
  ])("refuses %s as the first frame and closes", async (_label, frame) => {
    const s = await SocketClient.open(cloud, "/ws/client", APP_ORIGIN);
    s.send(frame);
    const result = await s.next((f) => f.type === "auth:result");
    expect(result.success).toBe(false);
    expect(typeof result.error).toBe("string");
    expect((await s.closed).code).toBe(4401);
  });

  it("refuses a socket from another origin", async () => {
    await expect(SocketClient.open(cloud, "/ws/client", "https://evil.example")).rejects.toThrow(/403/);
  });

  it("authenticates and pushes device frames to the team after POST /devices", async () => {
    const me = await signUp();
    const api = client(cloud, me);
    await api("POST", "/teams", { name: "Pushes" });
    const s = await appSocket(cloud, me);
    const reg = await api("POST", "/devices", deviceBody(fingerprint("push")));
    const added = await s.next((f) => f.type === "device:added");
    expect(added.device).toEqual({ id: reg.body.deviceId, name: "Work laptop", os: "linux", arch: "x86_64", isOnline: false });
    await api("DELETE", `/devices/${reg.body.deviceId}`);
    expect(await s.next((f) => f.type === "device:removed")).toEqual({ type: "device:removed", deviceId: reg.body.deviceId });
    s.close();
  });

  it("does not push one team's frames to another team's members", async () => {
    const outsider: Account = await signUp();
    await client(cloud, outsider)("POST", "/teams", { name: "Elsewhere" });
    const watcher = await appSocket(cloud, outsider);
    const { me } = await memberWithDevice("private-team");
    const own = await appSocket(cloud, me);
    await client(cloud, me)("POST", "/devices", deviceBody(fingerprint("private-team-2")));
    await own.next((f) => f.type === "device:added");
    expect(watcher.frames.filter((f) => f.type.startsWith("device:"))).toEqual([]);
    watcher.close();
    own.close();
  });
});

describe("daemon link", () => {
  it("brings the device online, relays VM configurations and carries workspace creation", async () => {
    const { me, api, deviceId, deviceToken } = await memberWithDevice("link");
    const app = await appSocket(cloud, me);

    const daemon = await daemonLink(deviceToken);
    expect(await daemon.next((f) => f.type === "daemon:identify:result")).toMatchObject({ success: true, deviceId });
    expect(DeviceStatusSchema.parse(await app.next((f) => f.type === "device:status"))).toEqual({
      type: "device:status", deviceId, isOnline: true,
    });
    const listed = (await api("GET", "/devices")).body.devices[0];
    expect(listed).toMatchObject({ isOnline: true, daemonVersion: "0.9.2", cpuCores: 4 });

    const configs = [{ id: "vm-1", name: "Default", vcpus: 2, memoryMb: 4096, diskGb: 40, isDefault: true, isSystem: true }];
    const host = { cpuCores: 8, ramMb: 32768, diskFreeGb: 200 };
    daemon.send({ type: "device:vm-configs:updated", configs, host });
    expect(await app.next((f) => f.type === "device:vm-configs:updated")).toEqual({
      type: "device:vm-configs:updated", deviceId, configs, host,
    });
    expect((await api("GET", "/devices")).body.devices[0]).toMatchObject({ vmConfigs: configs, vmConfigHost: host });

    // Creating a workspace on that device hands it to the daemon.
    await client(cloud)("POST", "/__test/seed", { users: [{ id: me.uid, email: me.email, connections: ["github"] }] });
    const repo = (await api("GET", "/projects")).body.repos[0];
    const created = await api("POST", "/workspaces", {
      name: repo.name, deviceId, platform: "linux", isPrivate: false, claudeSource: "own", allowPush: true,
      allowMemberProjectEdits: false,
      projects: [{ repoId: repo.id, provider: repo.provider, fullName: repo.fullName, branch: "main", envContent: "A=1" }],
    });
    expect(created.status).toBe(201);
    const ws = created.body.workspace;
    expect(ws).toMatchObject({ deviceId, deviceName: "Work laptop", branch: "main", setupStatus: "setting_up", isOnline: true });
    const command = await daemon.next((f) => f.type === "workspace:create");
    expect(WorkspaceCreateMessageSchema.safeParse(command).success).toBe(true);
    expect(command).toMatchObject({
      workspaceId: ws.id,
      name: repo.name,
      projects: [{ repoId: repo.id, repoFullName: repo.fullName, repoUrl: repo.cloneUrl, branch: "main", envContent: "A=1" }],
      credentials: { userId: me.uid, claudeToken: null },
    });
    const sync = await app.next((f) => f.type === "workspace:sync");
    expect(WorkspaceSyncSchema.parse(sync)).toMatchObject({ deviceId, workspaces: [{ id: ws.id, branch: "main" }] });
    expect(ActivityNewSchema.safeParse(await app.next((f) => f.type === "activity:new")).success).toBe(true);

    // A new Claude token reaches the daemons of the user's workspaces.
    await api("PATCH", "/users/@me", { claudeSetupToken: "sk-ant-oat01-new" });
    expect(await daemon.next((f) => f.type === "workspace:credentials:push")).toMatchObject({
      workspaceId: ws.id, userId: me.uid, claudeToken: "sk-ant-oat01-new",
    });

    daemon.send({ type: "workspace:created", requestId: command.requestId, workspaceId: ws.id, path: "/tmp/ws" });
    daemon.send({ type: "workspace:setup:ready", workspaceId: ws.id });
    const ready = await app.next((f) => f.type === "workspace:setup:ready");
    expect(WorkspaceSetupReadySchema.parse(ready)).toEqual({ type: "workspace:setup:ready", workspaceId: ws.id });
    expect((await api("GET", "/workspaces")).body.workspaces[0].setupStatus).toBe("ready");
    const activity = (await api("GET", "/teams/@me/activity?limit=50")).body.events.map((e: any) => e.eventType);
    expect(activity).toEqual(["workspace:setup:ready", "workspace:created"]);

    daemon.close();
    expect(await app.next((f) => f.type === "device:status" && f.isOnline === false)).toMatchObject({ deviceId });
    app.close();
  });

  it("delivers workspaces created while the device was offline once its daemon connects", async () => {
    const { me, api, deviceId, deviceToken } = await memberWithDevice("offline");
    await client(cloud)("POST", "/__test/seed", { users: [{ id: me.uid, email: me.email, connections: ["gitlab"] }] });
    const repo = (await api("GET", "/projects")).body.repos[0];
    const created = await api("POST", "/workspaces", {
      name: "infra", deviceId, projects: [{ repoId: repo.id, provider: "gitlab", fullName: repo.fullName, branch: "main" }],
    });
    expect(created.body.workspace.isOnline).toBe(false);
    const daemon = await daemonLink(deviceToken);
    expect(await daemon.next((f) => f.type === "workspace:create")).toMatchObject({ workspaceId: created.body.workspace.id });
    daemon.close();
  });

  it("answers bad daemon frames with an error and keeps the link", async () => {
    const { deviceToken, deviceId, api } = await memberWithDevice("garbage");
    const daemon = await daemonLink(deviceToken);
    await daemon.next((f) => f.type === "daemon:identify:result");
    daemon.send("not json");
    daemon.send({ type: "device:vm-configs:updated", configs: "many", host: null });
    expect(await daemon.next((f) => f.type === "error")).toMatchObject({ originalType: "device:vm-configs:updated" });
    daemon.send({ type: "workspace:setup:ready", workspaceId: "00000000-0000-0000-0000-00000000beef" });
    daemon.send({ type: "daemon:heartbeat", totalSessions: 3, activeSessions: 1 });
    await expect.poll(async () => (await api("GET", "/devices")).body.devices[0].totalSessions).toBe(3);
    expect((await api("GET", "/devices")).body.devices[0]).toMatchObject({ id: deviceId, isOnline: true, vmConfigs: [] });
    daemon.close();
  });

  it("refuses a wrong token and ends a link whose token was replaced", async () => {
    const bad = await SocketClient.open(cloud, "/ws/daemon");
    bad.send({ type: "daemon:identify", token: "qbd_nope" });
    expect((await bad.closed).code).toBe(4401);

    const { api, deviceToken } = await memberWithDevice("rotate");
    const daemon = await daemonLink(deviceToken);
    await daemon.next((f) => f.type === "daemon:identify:result");
    await api("POST", "/devices", deviceBody(fingerprint("rotate")));
    expect((await daemon.closed).code).toBe(4409);
    const stale = await daemonLink(deviceToken);
    expect((await stale.closed).code).toBe(4401);
  });

  it("ends the link of a revoked device and refuses its token from then on", async () => {
    const { api, deviceId, deviceToken } = await memberWithDevice("revoke");
    const daemon = await daemonLink(deviceToken);
    await daemon.next((f) => f.type === "daemon:identify:result");
    expect((await client(cloud)("POST", `/__test/devices/${deviceId}/revoke`)).status).toBe(200);
    expect(await daemon.closed).toEqual({ code: 4401, reason: "device token revoked" });
    const again = await daemonLink(deviceToken);
    expect((await again.closed).code).toBe(4401);
    expect((await api("GET", "/devices")).body.devices.map((d: { id: string }) => d.id)).toEqual([deviceId]);
    expect((await client(cloud)("POST", "/__test/devices/nope/revoke")).status).toBe(404);
  });
});
