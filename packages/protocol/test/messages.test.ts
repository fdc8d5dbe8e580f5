import { describe, expect, test } from "vitest";
import * as p from "../src/index.ts";
import type { z } from "zod";
import { expectRefused, ID, ID2, LOOSE_ID, parsed, without } from "./helpers.ts";

const session = { worktreeId: "w1", sessionId: "s1" };
const projectInfo = {
  id: "p1", name: "api", gitUrl: null,
  worktrees: [{ id: "w1", branch: "main", path: "/ws/api", title: "API", description: "", sessions: [{ id: "s1", kind: "terminal", createdAt: "t" }] }],
};
const limits = { tier: "team", maxConnections: 10, maxDevices: 5, maxWorkspaces: 20, maxProjectsPerWorkspace: 4 };
const credentials = { userId: "u", claudeToken: null, sshKeys: { "github.com": "KEY" }, projects: [{ repoKey: "acme/api", sshHost: "github.com", authorName: "Ada", authorEmail: "a@x" }] };
const userCredentials = { userId: "u", email: "a@x", displayName: "Ada", sshKeys: {}, claudeSetupToken: null };

/** One valid frame of every message type. */
const frames = {
  "auth": { type: "auth", token: "id-token" },
  "session:input": { type: "session:input", ...session, data: "ls\n" },
  "session:resize": { type: "session:resize", deviceId: "d", ...session, cols: 120, rows: 40 },
  "file:read": { type: "file:read", worktreeId: "w1", path: "a.ts" },
  "file:write": { type: "file:write", worktreeId: "w1", path: "a.ts", content: "" },
  "file:list": { type: "file:list", worktreeId: "w1", path: "." },
  "worktree:list": { type: "worktree:list" },
  "session:create": { type: "session:create", worktreeId: "w1", kind: "claude", model: "claude-sonnet-5", workspaceSessionId: ID, credentials: userCredentials },
  "session:kill": { type: "session:kill", ...session },
  "clone:request": { type: "clone:request", gitUrl: "https://x/r.git", provider: "manual" },
  "build:install": { type: "build:install", targetDeviceId: "d2", targetUsbDeviceId: "u1", artifactPath: "/b/app.apk" },
  "claude.sub.switch": { type: "claude.sub.switch", workspaceSessionId: ID, source: "own" },
  "auth:result": { type: "auth:result", success: false, error: "limit", current: 5, max: 5, tier: "free", limits },
  "error": { type: "error", message: "bad frame", originalType: "file:read" },
  "session:output": { type: "session:output", ...session, data: "$ ", userId: "u" },
  "file:read:response": { type: "file:read:response", worktreeId: "w1", path: "a.ts", content: "", error: "ENOENT" },
  "file:write:response": { type: "file:write:response", worktreeId: "w1", path: "a.ts", success: true },
  "file:list:response": { type: "file:list:response", worktreeId: "w1", path: ".", entries: [{ name: "a.ts", isDirectory: false, size: 1, gitIgnored: false }] },
  "worktree:list:response": { type: "worktree:list:response", projects: [projectInfo] },
  "session:created": { type: "session:created", ...session, kind: "terminal" },
  "session:ended": { type: "session:ended", workspaceId: "ws", sessionId: "s1", kind: "claude", durationSecs: 61.5 },
  "project:sync": { type: "project:sync", deviceId: "d", projects: [projectInfo] },
  "clone:progress": { type: "clone:progress", gitUrl: "https://x/r.git", status: "error", error: "denied" },
  "tunnel:created": { type: "tunnel:created", worktreeId: "w1", port: 3000, url: "https://t.example", subdomain: "t" },
  "tunnel:destroyed": { type: "tunnel:destroyed", worktreeId: "w1", port: 3000 },
  "device:usb:connected": { type: "device:usb:connected", usbDevice: { id: "u1", name: "Pixel", platform: "android", transport: "usb" } },
  "device:usb:disconnected": { type: "device:usb:disconnected", usbDeviceId: "u1" },
  "build:ready": { type: "build:ready", worktreeId: "w1", artifact: { name: "app.ipa", size: 10, platform: "ios", path: "/b/app.ipa" } },
  "build:progress": { type: "build:progress", stage: "installing", percent: 50, message: "…" },
  "worktree:setup": { type: "worktree:setup", worktreeId: "w1", steps: [{ action: "run", command: "npm ci", auto: true }] },
  "claude.sub.failure": { type: "claude.sub.failure", workspaceSessionId: ID, reason: "limited", available: [{ source: "owner", ownerDisplayName: "Ada" }] },
  "session:error": { type: "session:error", code: "no_claude_sub", workspaceSessionId: ID },
  "workspace:sync": {
    type: "workspace:sync", deviceId: "d",
    workspaces: [
      { id: ID, name: "Feature", branch: "main", claudeModel: null, projects: [{ repoId: "1", provider: "github", fullName: "acme/api", runtimes: ["node"] }] },
      { id: ID2, name: "Other", branch: "dev", projects: [] },
    ],
  },
  "device:status": { type: "device:status", deviceId: "d", isOnline: false },
  "activity:new": { type: "activity:new", event: { workspaceId: "ws", eventType: "git.push", actorUserId: "u", projectRepoId: null, worktreeBranch: null, detail: { n: 1 } } },
  "workspace:setup:progress": { type: "workspace:setup:progress", workspaceId: ID, phase: "downloading_assets", status: "running", asset: "rootfs", downloadedBytes: 1, totalBytes: 2 },
  "workspace:setup:ready": { type: "workspace:setup:ready", workspaceId: ID },
  "workspace:setup:failed": { type: "workspace:setup:failed", workspaceId: ID, error: "clone failed" },
  "daemon:identify": { type: "daemon:identify", token: "t", device: { name: "Laptop", os: "linux", arch: "x86_64", version: "1.2.0", cpuCores: 8 } },
  "daemon:heartbeat": { type: "daemon:heartbeat", totalSessions: 2, activeSessions: 1 },
  "session:started": { type: "session:started", sessionId: "s1", worktreeId: "w1", kind: "claude", userId: "u" },
  "build:transfer:start": { type: "build:transfer:start", targetDeviceId: "d2", artifactName: "app.apk", size: 10, totalChunks: 1, targetUsbDeviceId: "u1" },
  "build:transfer:complete": { type: "build:transfer:complete", targetDeviceId: "d2", artifactName: "app.apk" },
  "device:env-health": {
    type: "device:env-health", ready: false, claudeAuth: true, checkedAt: "t", messageId: "m1",
    tools: { git: { installed: true, version: "2.45.0", minVersion: "2.30.0", ok: true }, rg: { installed: false, version: null, minVersion: "13", ok: false, reason: "missing", searched: ["/usr/bin"] } },
  },
  "workspace:create": {
    type: "workspace:create", requestId: "r1", name: "Feature", workspaceId: ID,
    projects: [{ repoUrl: "git@x:a/b.git", repoName: "b", repoFullName: "a/b", repoId: "1", provider: "github", branch: "main" }],
    credentials,
  },
  "workspace:credentials:push": { type: "workspace:credentials:push", workspaceId: "ws", ...without(credentials, "userId"), userId: "u" },
  "workspace:delete": { type: "workspace:delete", workspaceId: "ws" },
  "workspace:created": { type: "workspace:created", requestId: "r1", workspaceId: ID, path: "/ws/feature" },
  "workspace:create:failed": { type: "workspace:create:failed", requestId: "r1", workspaceId: ID, error: "disk full" },
  "workspace:deleted": { type: "workspace:deleted", workspaceId: "ws" },
  "workspace:credentials:stale": { type: "workspace:credentials:stale", workspaceId: "ws", userId: "u", reason: "git_auth_failed", repoKey: "a/b" },
  "session:create:failed": { type: "session:create:failed", workspaceId: "ws", error: "no such worktree" },
  "limits:updated": { type: "limits:updated", ...limits },
} satisfies Record<string, { type: string; [key: string]: unknown }>;

type FrameType = keyof typeof frames;

const CLIENT: FrameType[] = [
  "auth", "session:input", "session:resize", "file:read", "file:write", "file:list", "worktree:list",
  "session:create", "session:kill", "clone:request", "build:install", "claude.sub.switch",
];
const SERVER: FrameType[] = [
  "auth:result", "error", "session:output", "file:read:response", "file:write:response", "file:list:response",
  "worktree:list:response", "session:created", "session:ended", "project:sync", "clone:progress", "tunnel:created",
  "tunnel:destroyed", "device:usb:connected", "device:usb:disconnected", "build:ready", "build:progress",
  "worktree:setup", "claude.sub.failure", "session:error", "workspace:sync", "device:status", "activity:new",
  "workspace:setup:progress", "workspace:setup:ready", "workspace:setup:failed",
];
const DAEMON: FrameType[] = [
  "daemon:identify", "daemon:heartbeat", "session:output", "file:read:response", "file:write:response",
  "file:list:response", "worktree:list:response", "session:created", "session:ended", "project:sync",
  "clone:progress", "session:started", "tunnel:created", "tunnel:destroyed", "device:usb:connected",
  "device:usb:disconnected", "build:ready", "build:progress", "build:transfer:start", "build:transfer:complete",
  "worktree:setup", "claude.sub.failure", "session:error", "workspace:sync", "device:env-health",
  "workspace:setup:progress", "workspace:setup:ready", "workspace:setup:failed",
];

/** Each message's own record, by type. */
const records: Record<FrameType, z.ZodType<{ type: string }>> = {
  "auth": p.WsAuthSchema, "session:input": p.SessionInputSchema, "session:resize": p.SessionResizeSchema,
  "file:read": p.FileReadSchema, "file:write": p.FileWriteSchema, "file:list": p.FileListSchema,
  "worktree:list": p.WorktreeListSchema, "session:create": p.SessionCreateSchema, "session:kill": p.SessionKillSchema,
  "clone:request": p.CloneRequestSchema, "build:install": p.BuildInstallSchema, "claude.sub.switch": p.ClaudeSubSwitchMessageSchema,
  "auth:result": p.AuthResultSchema, "error": p.WsErrorSchema, "session:output": p.SessionOutputSchema,
  "file:read:response": p.FileReadResponseSchema, "file:write:response": p.FileWriteResponseSchema,
  "file:list:response": p.FileListResponseSchema, "worktree:list:response": p.WorktreeListResponseSchema,
  "session:created": p.SessionCreatedSchema, "session:ended": p.SessionEndedSchema, "project:sync": p.ProjectSyncSchema,
  "clone:progress": p.CloneProgressSchema, "tunnel:created": p.TunnelCreatedSchema, "tunnel:destroyed": p.TunnelDestroyedSchema,
  "device:usb:connected": p.DeviceUSBConnectedSchema, "device:usb:disconnected": p.DeviceUSBDisconnectedSchema,
  "build:ready": p.BuildReadySchema, "build:progress": p.BuildProgressSchema, "worktree:setup": p.WorktreeSetupSchema,
  "claude.sub.failure": p.ClaudeSubFailureMessageSchema, "session:error": p.SessionOpenErrorSchema,
  "workspace:sync": p.WorkspaceSyncSchema, "device:status": p.DeviceStatusSchema, "activity:new": p.ActivityNewSchema,
  "workspace:setup:progress": p.WorkspaceSetupProgressSchema, "workspace:setup:ready": p.WorkspaceSetupReadySchema,
  "workspace:setup:failed": p.WorkspaceSetupFailedSchema, "daemon:identify": p.DaemonIdentifySchema,
  "daemon:heartbeat": p.DaemonHeartbeatSchema, "session:started": p.SessionStartedEventSchema,
  "build:transfer:start": p.BuildTransferStartSchema, "build:transfer:complete": p.BuildTransferCompleteSchema,
  "device:env-health": p.DeviceEnvHealthSchema, "workspace:create": p.WorkspaceCreateMessageSchema,
  "workspace:credentials:push": p.CredentialsPushMessageSchema, "workspace:delete": p.WorkspaceDeleteMessageSchema,
  "workspace:created": p.WorkspaceCreatedMessageSchema, "workspace:create:failed": p.WorkspaceCreateFailedMessageSchema,
  "workspace:deleted": p.WorkspaceDeletedMessageSchema, "workspace:credentials:stale": p.CredentialsStaleMessageSchema,
  "session:create:failed": p.SessionCreateFailedSchema, "limits:updated": p.LimitsUpdatedSchema,
};

const unions = [
  ["ClientMessage", p.ClientMessageSchema, CLIENT],
  ["ServerMessage", p.ServerMessageSchema, SERVER],
  ["DaemonMessage", p.DaemonMessageSchema, DAEMON],
] as const;

const allTypes = Object.keys(frames) as FrameType[];

describe("message records", () => {
  test.each(allTypes)("%s validates as its own record", (type) => {
    expect(parsed(records[type], frames[type]).type).toBe(type);
  });

  test.each(allTypes)("%s is refused by its record under another type", (type) => {
    expectRefused(records[type], { ...frames[type], type: "other" }, "type");
  });
});

describe.each(unions)("%s", (_name, union, members) => {
  test.each(allTypes)("%s", (type) => {
    const result = union.safeParse(frames[type]);
    expect(result.success).toBe(members.includes(type));
    if (result.success) expect(result.data.type).toBe(type);
    else expectRefused(union, frames[type], "type");
  });

  test("refuses an unknown type, a missing type and a non-object", () => {
    expectRefused(union, { type: "session:teleport" }, "type");
    expectRefused(union, { token: "t" }, "type");
    expectRefused(union, "auth", "");
  });
});

test("the unions have 12, 26 and 28 members, and nine message types belong to none", () => {
  expect([CLIENT.length, SERVER.length, DAEMON.length]).toEqual([12, 26, 28]);
  const outside = allTypes.filter((type) => ![...CLIENT, ...SERVER, ...DAEMON].includes(type));
  expect(outside.sort()).toEqual([
    "limits:updated", "session:create:failed", "workspace:create", "workspace:create:failed", "workspace:created",
    "workspace:credentials:push", "workspace:credentials:stale", "workspace:delete", "workspace:deleted",
  ]);
});

describe("a known type with a missing or mistyped field is refused naming the field", () => {
  test.each<[string, z.ZodType[], unknown, string]>([
    ["session output without its worktree", [p.ServerMessageSchema, p.DaemonMessageSchema], without(frames["session:output"], "worktreeId"), "worktreeId"],
    ["a workspace sync without its device", [p.ServerMessageSchema, p.DaemonMessageSchema], without(frames["workspace:sync"], "deviceId"), "deviceId"],
    ["a workspace sync entry with a malformed id", [p.ServerMessageSchema], { ...frames["workspace:sync"], workspaces: [{ ...frames["workspace:sync"].workspaces[1], id: "ws" }] }, "workspaces.0.id"],
    ["a USB device on another transport", [p.ServerMessageSchema, p.DaemonMessageSchema],
      { ...frames["device:usb:connected"], usbDevice: { ...frames["device:usb:connected"].usbDevice, transport: "wifi" } }, "usbDevice.transport"],
    ["a build artifact for another platform", [p.DaemonMessageSchema],
      { ...frames["build:ready"], artifact: { ...frames["build:ready"].artifact, platform: "windows" } }, "artifact.platform"],
    ["a resize whose size is text", [p.ClientMessageSchema], { ...frames["session:resize"], cols: "120" }, "cols"],
    ["a session of an unknown kind", [p.ClientMessageSchema], { ...frames["session:create"], kind: "shell" }, "kind"],
    ["session credentials without their token field", [p.ClientMessageSchema],
      { ...frames["session:create"], credentials: without(userCredentials, "claudeSetupToken") }, "credentials.claudeSetupToken"],
    ["a clone from an unknown provider", [p.ClientMessageSchema], { ...frames["clone:request"], provider: "bitbucket" }, "provider"],
    ["a subscription switch for a malformed session", [p.ClientMessageSchema], { ...frames["claude.sub.switch"], workspaceSessionId: "s" }, "workspaceSessionId"],
    ["a subscription failure of an unknown reason", [p.ServerMessageSchema, p.DaemonMessageSchema], { ...frames["claude.sub.failure"], reason: "banned" }, "reason"],
    ["a session error of an unknown code", [p.ServerMessageSchema], { ...frames["session:error"], code: "no_vm" }, "code"],
    ["an authentication result with fractional limits", [p.ServerMessageSchema],
      { ...frames["auth:result"], limits: { ...limits, maxDevices: 1.5 } }, "limits.maxDevices"],
    ["an authentication result of an unknown tier", [p.ServerMessageSchema], { ...frames["auth:result"], tier: "pro" }, "tier"],
    ["a set-up progress of an unknown phase", [p.ServerMessageSchema, p.DaemonMessageSchema], { ...frames["workspace:setup:progress"], phase: "waiting" }, "phase"],
    ["a set-up progress of an unknown status", [p.DaemonMessageSchema], { ...frames["workspace:setup:progress"], status: "queued" }, "status"],
    ["a set-up result for a malformed workspace", [p.ServerMessageSchema], { ...frames["workspace:setup:ready"], workspaceId: "ws" }, "workspaceId"],
    ["a tool status without its minimum version", [p.DaemonMessageSchema],
      { ...frames["device:env-health"], tools: { git: without(frames["device:env-health"].tools.git, "minVersion") } }, "tools.git.minVersion"],
    ["an identification without the daemon's version", [p.DaemonMessageSchema],
      { ...frames["daemon:identify"], device: without(frames["daemon:identify"].device, "version") }, "device.version"],
    ["a worktree listing whose session has an unknown kind", [p.ServerMessageSchema],
      { ...frames["worktree:list:response"], projects: [{ ...projectInfo, worktrees: [{ ...projectInfo.worktrees[0], sessions: [{ id: "s", kind: "vim", createdAt: "t" }] }] }] },
      "projects.0.worktrees.0.sessions.0.kind"],
    ["an activity event whose detail is a list", [p.ServerMessageSchema], { type: "activity:new", event: { ...frames["activity:new"].event, detail: [1] } }, "event.detail"],
  ])("%s", (_n, schemas, value, path) => {
    for (const schema of schemas) expectRefused(schema, value, path);
  });
});

describe("records of the workspace creation and credential flow", () => {
  test.each<[string, unknown, string]>([
    ["a creation with an empty request id", { ...frames["workspace:create"], requestId: "" }, "requestId"],
    ["a creation whose project has an empty repository URL", { ...frames["workspace:create"], projects: [{ ...frames["workspace:create"].projects[0], repoUrl: "" }] }, "projects.0.repoUrl"],
    ["a creation whose project is from an unknown provider", { ...frames["workspace:create"], projects: [{ ...frames["workspace:create"].projects[0], provider: "manual" }] }, "projects.0.provider"],
    ["a creation with credentials missing their user", { ...frames["workspace:create"], credentials: without(credentials, "userId") }, "credentials.userId"],
    ["a creation whose project credential has an empty SSH host", { ...frames["workspace:create"], credentials: { ...credentials, projects: [{ ...credentials.projects[0], sshHost: "" }] } }, "credentials.projects.0.sshHost"],
  ])("refuses %s", (_n, value, path) => {
    expectRefused(p.WorkspaceCreateMessageSchema, value, path);
  });

  test.each<[string, z.ZodType, unknown, string]>([
    ["an answer with an empty path", p.WorkspaceCreatedMessageSchema, { ...frames["workspace:created"], path: "" }, "path"],
    ["a failure with an empty error", p.WorkspaceCreateFailedMessageSchema, { ...frames["workspace:create:failed"], error: "" }, "error"],
    ["a failure for a malformed workspace", p.WorkspaceCreateFailedMessageSchema, { ...frames["workspace:create:failed"], workspaceId: "w" }, "workspaceId"],
    ["a push whose token is missing rather than null", p.CredentialsPushMessageSchema, without(frames["workspace:credentials:push"], "claudeToken"), "claudeToken"],
    ["a deletion of an empty workspace id", p.WorkspaceDeleteMessageSchema, { type: "workspace:delete", workspaceId: "" }, "workspaceId"],
    ["a stale notice of an unknown reason", p.CredentialsStaleMessageSchema, { ...frames["workspace:credentials:stale"], reason: "expired" }, "reason"],
    ["a limits update of an unknown tier", p.LimitsUpdatedSchema, { ...frames["limits:updated"], tier: "gold" }, "tier"],
  ])("refuses %s", (_n, schema, value, path) => {
    expectRefused(schema, value, path);
  });
});

describe("unknown keys", () => {
  test("frames passed on between a daemon and clients keep keys they do not list, at every level", () => {
    const sync = { ...frames["workspace:sync"], revision: 7, workspaces: [{ ...frames["workspace:sync"].workspaces[0], pinned: true }] };
    expect(parsed(p.ServerMessageSchema, sync)).toEqual(sync);
    const output = { ...frames["session:output"], seq: 42 };
    expect(parsed(p.DaemonMessageSchema, output)).toEqual(output);
    const input = { ...frames["session:input"], seq: 43 };
    expect(parsed(p.ClientMessageSchema, input)).toEqual(input);
    const health = { ...frames["device:env-health"], os: "linux" };
    expect(parsed(p.DaemonMessageSchema, health)).toEqual(health);
  });

  test("frames that end at their reader drop keys they do not list", () => {
    expect(parsed(p.ClientMessageSchema, { ...frames["auth"], client: "desktop" })).toEqual(frames["auth"]);
    expect(parsed(p.ServerMessageSchema, { ...frames["device:status"], at: 1 })).toEqual(frames["device:status"]);
  });

  test("an available Claude candidate never carries a setup token", () => {
    const failure = { ...frames["claude.sub.failure"], available: [{ source: "owner", setupToken: "secret" }] };
    expect(parsed(p.ServerMessageSchema, failure)).toEqual({ ...failure, available: [{ source: "owner" }] });
  });

  test("a UUID without version bits is accepted", () => {
    parsed(p.ServerMessageSchema, { ...frames["workspace:setup:ready"], workspaceId: LOOSE_ID });
  });
});

describe("loose frames", () => {
  test.each([
    { type: "device:added", device: { id: ID, name: "Laptop", os: "linux", arch: "x86_64", isOnline: true } },
    { type: "device:removed", deviceId: ID },
    { type: "device:vm-configs:updated", deviceId: ID, configs: [], host: null },
    { type: "workspace:deleted", workspaceId: ID },
    frames["auth:result"],
  ])("$type is read with every field", (frame) => {
    expect(parsed(p.WsFrameSchema, frame)).toEqual(frame);
  });

  test.each([[{}], [{ type: 7 }], [null], [["auth"]]])("%j is not a frame", (value) => {
    expect(p.WsFrameSchema.safeParse(value).success).toBe(false);
  });

  test("a type the cloud delivers but ServerMessage does not list is refused by it", () => {
    expectRefused(p.ServerMessageSchema, { type: "device:removed", deviceId: ID }, "type");
  });
});

describe("mesh authentication", () => {
  test("the frame needs a non-empty token and the mesh:auth type", () => {
    expect(parsed(p.MeshAuthFrameSchema, { type: "mesh:auth", token: "t" })).toEqual({ type: "mesh:auth", token: "t" });
    expectRefused(p.MeshAuthFrameSchema, { type: "mesh:auth", token: "" }, "token");
    expectRefused(p.MeshAuthFrameSchema, { type: "auth", token: "t" }, "type");
  });

  test("the close code is an application code", () => {
    expect(p.MESH_AUTH_FAILED_CODE).toBe(4401);
  });
});
