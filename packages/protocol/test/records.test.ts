import { describe, expect, test } from "vitest";
import type { z } from "zod";
import * as p from "../src/index.ts";
import { expectRefused, ID, ID2, LOOSE_ID, parsed, str, without, type Refusal } from "./helpers.ts";

type Accepted = [name: string, schema: z.ZodType, value: unknown];
type Refused = [name: string, schema: z.ZodType, value: unknown, path: string, message?: string];

/** Runs a table of values that must validate, and a table that must be refused naming the field. */
function family(name: string, accepted: Accepted[], refused: Refused[]) {
  describe(name, () => {
    test.each(accepted)("accepts %s", (_n, schema, value) => {
      parsed(schema, value);
    });
    test.each(refused)("refuses %s", (_n, schema, value, path, message) => {
      expectRefused(schema, value, path, message);
    });
  });
}

const register = { email: "ada@example.com", password: "12345678" };
const gitConnection = {
  id: ID,
  provider: "github",
  providerUserId: "42",
  email: "ada@example.com",
  displayName: null,
  connectedAt: "2026-01-01T00:00:00Z",
};

family(
  "sign-in and Git connections",
  [
    ["a registration", p.RegisterRequestSchema, register],
    ["a registration answer with a UUID lacking version bits", p.RegisterResponseSchema,
      { accessToken: "a", refreshToken: "r", userId: "u", teamId: LOOSE_ID }],
    ["an upper-case UUID", p.VerifyResponseSchema, { userId: "u", teamId: ID.toUpperCase() }],
    ["a login with a short password", p.LoginRequestSchema, { email: "ada@example.com", password: "x" }],
    ["an OAuth start answer", p.DesktopOAuthStartResponseSchema, { authUrl: "https://github.com/login/oauth?x=1" }],
    ["a connection list", p.ConnectionsResponseSchema, { connections: [gitConnection, { ...gitConnection, hasOAuth: true, hasSshKey: false }] }],
    ["a subscription candidate without a token", p.ClaudeCandidateSchema, { source: "owner", setupToken: null }],
  ],
  [
    ["a password of 7 characters", p.RegisterRequestSchema, { ...register, password: "1234567" }, "password"],
    ["an address that is not an e-mail", p.RegisterRequestSchema, { ...register, email: "ada" }, "email"],
    ["a team id that is not a UUID", p.RegisterResponseSchema,
      { accessToken: "a", refreshToken: "r", userId: "u", teamId: "3f2b8c1e9a4d4e7b8c215d6f7a8b9c0d" }, "teamId"],
    ["a relative OAuth address", p.DesktopOAuthStartResponseSchema, { authUrl: "/auth/github" }, "authUrl"],
    ["an unknown provider", p.ConnectionsResponseSchema, { connections: [{ ...gitConnection, provider: "bitbucket" }] }, "connections.0.provider"],
    ["a connection whose display name is missing rather than null", p.GitConnectionSchema, without(gitConnection, "displayName"), "displayName"],
    ["a candidate of an unknown source", p.ClaudeCandidateSchema, { source: "team", setupToken: null }, "source"],
  ],
);

describe("user preferences", () => {
  test("an empty object is valid preferences but not a valid preference update", () => {
    expect(parsed(p.UserPreferencesSchema, {})).toEqual({});
    expectRefused(p.UpdatePreferencesRequestSchema, {}, "", "At least one field required");
  });

  test("a key neither record lists is refused by both", () => {
    expectRefused(p.UserPreferencesSchema, { theme: "dark" }, "");
    expectRefused(p.UpdatePreferencesRequestSchema, { theme: "dark" }, "", "At least one field required");
  });

  test("an update keeps its listed fields and drops others", () => {
    expect(parsed(p.UpdatePreferencesRequestSchema, { displayName: "Ada", theme: "dark" })).toEqual({ displayName: "Ada" });
  });

  test.each<Refusal>([
    ["a model name of 65 characters", { defaultClaudeModel: str(65) }, "defaultClaudeModel"],
    ["an empty model name", { defaultClaudeModel: "" }, "defaultClaudeModel"],
    ["a branch of 121 characters", { defaultGitBranch: str(121) }, "defaultGitBranch"],
    ["a device id that is not a UUID", { defaultDeviceId: "laptop" }, "defaultDeviceId"],
    ["a flag given as text", { terminalChime: "yes" }, "terminalChime"],
  ])("preferences refuse %s", (_n, value, path) => {
    expectRefused(p.UserPreferencesSchema, value, path);
  });

  test("preferences at their bounds", () => {
    parsed(p.UserPreferencesSchema, {
      defaultClaudeModel: str(64),
      defaultDeviceId: ID,
      defaultGitBranch: str(120),
      desktopNotifications: true,
      shareClaudeWithTeam: false,
      terminalChime: true,
    });
  });

  test("credentials name the key whose value is not text", () => {
    const creds = { userId: "u", email: "e", displayName: "d", sshKeys: { "github.com": 7 }, claudeSetupToken: null };
    expectRefused(p.UserCredentialsResponseSchema, creds, "sshKeys.github.com");
  });
});

const member = { userId: "u", email: "ada@example.com", displayName: null, permission: "admin", joinedAt: "t" };
const inviteInfo = { teamName: "Core", permission: "member", memberCount: 0, deviceCount: 3 };

family(
  "teams and invitations",
  [
    ["a team", p.TeamResponseSchema, { members: [member], isOwner: true, teamId: ID }],
    ["a user without a team", p.SlimTeamResponseSchema, { teamId: null, name: null, slug: null, isOwner: false }],
    ["an invitation without an e-mail", p.CreateInviteRequestSchema, { permission: "member" }],
    ["invitation counts of zero", p.InviteInfoResponseSchema, inviteInfo],
    ["a pending invitation without e-mail or expiry", p.PendingInviteListResponseSchema,
      { invites: [{ id: ID, email: null, createdAt: "t", expiresAt: null }] }],
  ],
  [
    ["a permission outside the enumeration", p.TeamMemberListResponseSchema, { members: [{ ...member, permission: "guest" }] }, "members.0.permission"],
    ["a negative member count", p.InviteInfoResponseSchema, { ...inviteInfo, memberCount: -1 }, "memberCount"],
    ["a fractional device count", p.InviteInfoResponseSchema, { ...inviteInfo, deviceCount: 1.5 }, "deviceCount"],
    ["an invitation to a malformed address", p.CreateInviteRequestSchema, { permission: "member", email: "nobody" }, "email"],
    ["an accepted invitation without a team", p.AcceptInviteResponseSchema, { joined: true }, "teamId"],
  ],
);

test("an invitation answer keeps the further fields the cloud service sends", () => {
  const answer = { token: "t", url: "https://x/i/t", expiresAt: null, emailed: true, capacity: { current: 2, max: 5 } };
  expect(parsed(p.CreateInviteResponseSchema, answer)).toEqual(answer);
});

const sessionLog = {
  id: ID, deviceId: ID2, userId: "u", worktreeId: "w", projectName: "api", branch: "main",
  kind: "claude", startedAt: "t", endedAt: null, durationSecs: "12.5",
};

family(
  "repositories and statistics",
  [
    ["a repository list", p.ReposResponseSchema,
      { repos: [{ id: "1", name: "api", fullName: "acme/api", provider: "gitlab", cloneUrl: "git@x", defaultBranch: "main" }] }],
    ["session statistics", p.StatsSessionsResponseSchema, { totalSessions: 1, totalHours: 0.5, recent: [sessionLog] }],
    ["a running session without a duration", p.SessionLogSchema, { ...sessionLog, durationSecs: null }],
  ],
  [
    ["a duration given as a number", p.SessionLogSchema, { ...sessionLog, durationSecs: 12.5 }, "durationSecs"],
    ["a session of an unknown kind", p.SessionLogSchema, { ...sessionLog, kind: "shell" }, "kind"],
    ["a session log on a device that is not a UUID", p.SessionLogSchema, { ...sessionLog, deviceId: "d" }, "deviceId"],
  ],
);

const device = {
  id: ID, teamId: ID2, userId: "u", name: "Laptop", os: "linux", arch: "x86_64", daemonVersion: "1.2.0",
  tailscaleIp: null, headscaleNodeId: null, lastSeenAt: "t", createdAt: "t", isOnline: true, discoverable: false,
  diskFreeGb: null, ramTotalGb: 16, cpuModel: null, cpuCores: 8, totalSessions: 0, activeSessions: 0,
};
const vmConfig = { id: "small", name: "Small", vcpus: 2, memoryMb: 4096, diskGb: 20, isDefault: true, isSystem: true };
const registration = {
  name: "Laptop", discoverable: true, os: "linux", arch: "x86_64", daemonVersion: "1.2.0",
  diskFreeGb: 120.5, ramTotalGb: 16, cpuModel: "Ryzen", cpuCores: 8, fingerprint: "0123456789abcdef".repeat(4),
};
const FINGERPRINT = "fingerprint must be 64-char SHA-256 hex";

describe("devices", () => {
  test("a device without VM configurations gets an empty list and a null host, and loses unlisted keys", () => {
    const list = parsed(p.DevicesResponseSchema, { devices: [{ ...device, color: "blue" }] });
    expect(list.devices[0]).toEqual({ ...device, vmConfigs: [], vmConfigHost: null });
  });

  test("each device gets its own empty VM configuration list", () => {
    const list = parsed(p.DevicesResponseSchema, { devices: [device, device] });
    expect(list.devices[0].vmConfigs).not.toBe(list.devices[1].vmConfigs);
  });

  test("a device with an explicit null host and its configurations keeps them", () => {
    const given = { ...device, vmConfigs: [vmConfig], vmConfigHost: null };
    expect(parsed(p.DeviceSchema, given)).toEqual(given);
    const withHost = { ...device, vmConfigHost: { cpuCores: 8, ramMb: 16384, diskFreeGb: 100 } };
    expect(parsed(p.DeviceSchema, withHost).vmConfigHost).toEqual(withHost.vmConfigHost);
  });

  test.each<Refusal>([
    ["a device whose mesh address is missing rather than null", { devices: [without(device, "tailscaleIp")] }, "devices.0.tailscaleIp"],
    ["a device whose id is not a UUID", { devices: [{ ...device, id: "laptop" }] }, "devices.0.id"],
    ["a VM configuration without its size", { devices: [{ ...device, vmConfigs: [without(vmConfig, "diskGb")] }] }, "devices.0.vmConfigs.0.diskGb"],
    ["a host given as an empty object", { devices: [{ ...device, vmConfigHost: {} }] }, "devices.0.vmConfigHost.cpuCores"],
    ["a body without a device list", {}, "devices"],
  ])("the device list refuses %s", (_n, value, path) => {
    expectRefused(p.DevicesResponseSchema, value, path);
  });

  test("a registration at its bounds validates", () => {
    parsed(p.RegisterDeviceRequestSchema, { ...registration, name: str(64), diskFreeGb: 0, ramTotalGb: 0, cpuCores: 1 });
    parsed(p.RegisterDeviceRequestSchema, { ...registration, hostname: "laptop.local" });
  });

  test.each<Refusal>([
    ["an upper-case fingerprint", { ...registration, fingerprint: "0123456789ABCDEF".repeat(4) }, "fingerprint", FINGERPRINT],
    ["a fingerprint of 63 digits", { ...registration, fingerprint: "a".repeat(63) }, "fingerprint", FINGERPRINT],
    ["a fingerprint of 65 digits", { ...registration, fingerprint: "a".repeat(65) }, "fingerprint", FINGERPRINT],
    ["a fingerprint with a non-hex letter", { ...registration, fingerprint: "g".repeat(64) }, "fingerprint", FINGERPRINT],
    ["an empty fingerprint", { ...registration, fingerprint: "" }, "fingerprint", FINGERPRINT],
    ["zero CPU cores", { ...registration, cpuCores: 0 }, "cpuCores"],
    ["a fractional CPU count", { ...registration, cpuCores: 2.5 }, "cpuCores"],
    ["negative free disk", { ...registration, diskFreeGb: -1 }, "diskFreeGb"],
    ["a name of 65 characters", { ...registration, name: str(65) }, "name"],
    ["an empty name", { ...registration, name: "" }, "name"],
  ])("a registration refuses %s", (_n, value, path, message) => {
    expectRefused(p.RegisterDeviceRequestSchema, value, path, message);
  });
});

family(
  "device updates, the mesh and provisioning",
  [
    ["a rename", p.RenameDeviceRequestSchema, { name: "x" }],
    ["an empty update", p.UpdateDeviceRequestSchema, {}],
    ["a mesh address", p.UpdateDeviceRequestSchema, { tailscaleIp: "100.64.0.7", headscaleNodeId: "7" }],
    ["a mesh status", p.MeshStatusSchema,
      { meshEnabled: true, nodes: [{ deviceId: ID, deviceName: "d", tailscaleIp: "100.64.0.7", online: true, userId: "u", userName: null }] }],
    ["an unprovisioned daemon", p.DaemonInternalStatusSchema,
      { provisioned: false, upstreamState: "never_connected", lastSyncedAt: null, deviceId: null }],
    ["a provisioning request", p.ProvisionRequestSchema, { deviceId: ID, apiToken: "tok", apiBaseUrl: "http://127.0.0.1:8787" }],
    ["a provisioning answer", p.DaemonProvisionResponseSchema, { ok: true }],
  ],
  [
    ["an empty rename", p.RenameDeviceRequestSchema, { name: "" }, "name"],
    ["a mesh address out of range", p.UpdateDeviceRequestSchema, { tailscaleIp: "100.64.0.300" }, "tailscaleIp"],
    ["an IPv6 mesh address", p.UpdateDeviceRequestSchema, { tailscaleIp: "fd7a::1" }, "tailscaleIp"],
    ["an empty node id", p.UpdateDeviceRequestSchema, { headscaleNodeId: "" }, "headscaleNodeId"],
    ["a mesh node with a malformed device id", p.MeshStatusSchema,
      { meshEnabled: true, nodes: [{ deviceId: "d", deviceName: "d", tailscaleIp: "x", online: true, userId: "u", userName: null }] }, "nodes.0.deviceId"],
    ["an unknown upstream state", p.DaemonInternalStatusSchema,
      { provisioned: true, upstreamState: "offline", lastSyncedAt: null, deviceId: ID }, "upstreamState"],
    ["an empty API token", p.ProvisionRequestSchema, { deviceId: ID, apiToken: "", apiBaseUrl: "http://x" }, "apiToken"],
    ["a base address that is not a URL", p.ProvisionRequestSchema, { deviceId: ID, apiToken: "t", apiBaseUrl: "localhost" }, "apiBaseUrl"],
    ["a provisioning answer that is not ok", p.DaemonProvisionResponseSchema, { ok: false }, "ok"],
  ],
);

const projectRef = { repoId: "github:1", provider: "github", fullName: "acme/api" };
const summary = {
  id: ID, name: "Feature", deviceId: ID2, deviceName: "Laptop", branch: "feat/x",
  projects: [projectRef], claudeModel: null, createdAt: "t", isOnline: true,
};
const createProject = { repoId: "1", provider: "gitlab", fullName: "acme/api", branch: "main" };
const create = { name: "Feature", deviceId: ID, projects: [createProject] };
const upsert = { id: ID, name: "Feature", deviceId: ID2, branch: "main", projects: [projectRef] };

describe("workspaces", () => {
  test("a summary without platform and set-up status is a ready Linux workspace", () => {
    const list = parsed(p.WorkspaceListResponseSchema, { workspaces: [summary] });
    expect(list.workspaces[0]).toMatchObject({ platform: "linux", setupStatus: "ready" });
    expect(parsed(p.WorkspaceSummarySchema, { ...summary, platform: "darwin", setupStatus: "setting_up" }))
      .toMatchObject({ platform: "darwin", setupStatus: "setting_up" });
  });

  test("create and upsert requests without a platform get Linux", () => {
    expect(parsed(p.CreateWorkspaceRequestSchema, create).platform).toBe("linux");
    expect(parsed(p.DaemonWorkspacesReplaceRequestSchema, { workspaces: [upsert] }).workspaces[0].platform).toBe("linux");
  });

  test("requests at their bounds validate", () => {
    parsed(p.CreateWorkspaceRequestSchema, {
      ...create, name: str(120), claudeModel: str(64), platform: "darwin", isPrivate: true, claudeSource: "own",
      allowPush: false, allowMemberProjectEdits: true, services: ["postgres"], vmConfigId: "small",
      projects: [{ ...createProject, sourceBranch: "main", envContent: "A=1", envSetId: ID, setupCommands: ["npm ci"], runtimes: ["node"] }],
    });
    parsed(p.UpsertWorkspaceRequestSchema, { ...upsert, name: str(120), branch: str(120), claudeModel: str(64) });
  });

  test.each<Refused>([
    ["a summary of an unknown set-up status", p.WorkspaceSummarySchema, { ...summary, setupStatus: "broken" }, "setupStatus"],
    ["a summary with an empty name", p.WorkspaceSummarySchema, { ...summary, name: "" }, "name"],
    ["a summary whose model is missing rather than null", p.WorkspaceSummarySchema, without(summary, "claudeModel"), "claudeModel"],
    ["a summary on a Windows platform", p.WorkspaceSummarySchema, { ...summary, platform: "windows" }, "platform"],
    ["a create request with no project", p.CreateWorkspaceRequestSchema, { ...create, projects: [] }, "projects"],
    ["a create request with a name of 121 characters", p.CreateWorkspaceRequestSchema, { ...create, name: str(121) }, "name"],
    ["a create request with a model of 65 characters", p.CreateWorkspaceRequestSchema, { ...create, claudeModel: str(65) }, "claudeModel"],
    ["a project without a branch", p.CreateWorkspaceRequestSchema, { ...create, projects: [{ ...createProject, branch: "" }] }, "projects.0.branch"],
    ["a project with a malformed environment set", p.CreateWorkspaceRequestSchema,
      { ...create, projects: [{ ...createProject, envSetId: "default" }] }, "projects.0.envSetId"],
    ["an upsert with no project", p.UpsertWorkspaceRequestSchema, { ...upsert, projects: [] }, "projects"],
    ["an upsert with a branch of 121 characters", p.UpsertWorkspaceRequestSchema, { ...upsert, branch: str(121) }, "branch"],
    ["an upsert with a model of 65 characters", p.UpsertWorkspaceRequestSchema, { ...upsert, claudeModel: str(65) }, "claudeModel"],
    ["an upsert with an unknown Claude source", p.UpsertWorkspaceRequestSchema, { ...upsert, claudeSource: "team" }, "claudeSource"],
  ])("refuses %s", (_n, schema, value, path) => {
    expectRefused(schema, value, path);
  });

  test("attached mobile devices and platform requirements", () => {
    const phone = { id: "p", name: "Pixel", os: "android", osVersion: "15", model: "Pixel 9", status: "connected", sourceDaemonId: "d" };
    parsed(p.ConnectedDeviceSchema, { ...phone, status: "error", error: "unauthorised" });
    expectRefused(p.ConnectedDeviceSchema, { ...phone, os: "windows" }, "os");
    expectRefused(p.ConnectedDeviceSchema, { ...phone, status: "gone" }, "status");
    expectRefused(p.PlatformRequirementsSchema, { minVcpus: 2, minMemoryMb: 2048, minDiskGb: "10", description: "" }, "minDiskGb");
  });
});

const accessContext = {
  workspaceId: ID, ownerUserId: "u", isOwner: false, isPrivate: true,
  toggles: { allowPush: true, allowMemberProjectEdits: false },
  projects: [{ repoId: "1", provider: "github", fullName: "acme/api", ownPushAccess: "no_push_permission", ownerHasToken: true }],
  claudeSource: "owner",
};
const activityEvent = {
  id: ID, workspaceId: ID2, workspaceSessionId: null, actorUserId: "u", eventType: "git.push",
  projectRepoId: "1", worktreeBranch: "main", detail: { commits: 3, nested: { ok: true } }, createdAt: "t",
};

describe("workspace access and activity", () => {
  test("a settings patch holding only a null model is valid; an empty patch is refused", () => {
    expect(parsed(p.WorkspaceSettingsPatchSchema, { claudeModel: null })).toEqual({ claudeModel: null });
    expectRefused(p.WorkspaceSettingsPatchSchema, {}, "", "At least one field required");
    expectRefused(p.WorkspaceSettingsPatchSchema, { colour: "red" }, "", "At least one field required");
  });

  test.each<Refusal>([
    ["a name of 121 characters", { name: str(121) }, "name"],
    ["an empty name", { name: "" }, "name"],
    ["a model of 65 characters", { claudeModel: str(65) }, "claudeModel"],
    ["an unknown Claude source", { claudeSource: "shared" }, "claudeSource"],
  ])("a settings patch refuses %s", (_n, value, path) => {
    expectRefused(p.WorkspaceSettingsPatchSchema, value, path);
  });

  test.each(p.ActivityEventTypeSchema.options)("the activity type %s is valid", (eventType) => {
    parsed(p.ActivityFeedResponseSchema, { events: [{ ...activityEvent, eventType }], nextCursor: null });
  });

  test.each(["git-push", "git.pull", "Git.push", ""])("the activity type %j is refused", (eventType) => {
    expectRefused(p.ActivityFeedResponseSchema, { events: [{ ...activityEvent, eventType }], nextCursor: "c" }, "events.0.eventType");
  });

  test("an activity post carries nulls where nothing applies", () => {
    parsed(p.PostActivityRequestSchema, {
      workspaceId: ID, workspaceSessionId: ID2, eventType: "git:identity:set", projectRepoId: null, worktreeBranch: null, detail: null,
    });
    expectRefused(p.PostActivityRequestSchema, { workspaceId: ID, eventType: "git:push", projectRepoId: null, worktreeBranch: null, detail: null },
      "workspaceSessionId");
  });

  test("opening a workspace accepts any object and yields an empty one", () => {
    expect(parsed(p.OpenWorkspaceRequestSchema, { reason: "resume", n: 1 })).toEqual({});
    expectRefused(p.OpenWorkspaceRequestSchema, null, "");
    expectRefused(p.OpenWorkspaceResponseSchema, { workspaceSessionId: "s-1" }, "workspaceSessionId");
  });

  test("access context and session credentials", () => {
    parsed(p.AccessContextSchema, { ...accessContext, ownerDisplayName: "Ada", ownerEmail: "ada@example.com" });
    expectRefused(p.AccessContextSchema, { ...accessContext, projects: [{ ...accessContext.projects[0], ownPushAccess: "denied" }] },
      "projects.0.ownPushAccess");
    expectRefused(p.AccessContextSchema, { ...accessContext, toggles: { allowPush: true } }, "toggles.allowMemberProjectEdits");
    const creds = { driverUserId: "u", authorName: "Ada", authorEmail: "a@x", sshKeys: {}, claudeCandidates: [{ source: "own", setupToken: "t" }] };
    parsed(p.SessionCredentialsResponseSchema, creds);
    expectRefused(p.SessionCredentialsResponseSchema, { ...creds, claudeCandidates: [{ source: "own" }] }, "claudeCandidates.0.setupToken");
  });
});

const projectConfig = {
  id: ID, projectId: "github:12345", repoId: "github:12345", envSetId: null, setupCommands: ["npm ci"],
  createdAt: "t", updatedAt: "t",
};
const step = { action: "run", command: "npm ci", auto: true };
const envSet = { id: ID, name: "dev", repoId: "1", teamId: ID2, isDefault: true, vars: { A: "1" }, createdAt: "t", updatedAt: "t" };

family(
  "project configurations and environment sets",
  [
    ["a configuration whose project id carries a provider prefix", p.ProjectConfigSchema, projectConfig],
    ["a configuration with a null dev command", p.ProjectConfigSchema, { ...projectConfig, devCommand: null, runtimes: [], services: ["redis"] }],
    ["an older set-up configuration", p.ProjectConfigResponseSchema, { repoId: "1", steps: [step, { action: "info", message: "hi", auto: false }] }],
    ["a save that clears the environment set and sends steps", p.SaveProjectConfigRequestSchema, { envSetId: null, steps: [step] }],
    ["an empty save", p.SaveProjectConfigRequestSchema, {}],
    ["an analysis without a dev command", p.AnalyzeResponseSchema, { steps: [{ action: "copy", from: ".env.example", to: ".env", auto: true }] }],
    ["an environment set list", p.EnvSetsResponseSchema, { envSets: [envSet] }],
    ["a new environment set", p.CreateEnvSetRequestSchema, { name: "dev", repoId: "1", teamId: ID, vars: {} }],
    ["an empty environment set update", p.UpdateEnvSetRequestSchema, {}],
    ["an editor set-up command", p.SetupCommandSchema, { id: "c1", cmd: "make" }],
  ],
  [
    ["a configuration without an environment set field", p.ProjectConfigSchema, without(projectConfig, "envSetId"), "envSetId"],
    ["a configuration whose commands are objects", p.ProjectConfigSchema, { ...projectConfig, setupCommands: [{ id: "1", cmd: "x" }] }, "setupCommands.0"],
    ["a step of an unknown action", p.AnalyzeResponseSchema, { steps: [{ ...step, action: "delete" }] }, "steps.0.action"],
    ["a step without its auto flag", p.ProjectSetupConfigSchema, { repoId: "1", steps: [without(step, "auto")] }, "steps.0.auto"],
    ["a save naming a malformed environment set", p.SaveProjectConfigRequestSchema, { envSetId: "dev" }, "envSetId"],
    ["a new environment set with an empty name", p.CreateEnvSetRequestSchema, { name: "", repoId: "1", teamId: ID, vars: {} }, "name"],
    ["a new environment set without a repository", p.CreateEnvSetRequestSchema, { name: "dev", repoId: "", teamId: ID, vars: {} }, "repoId"],
    ["an update renaming to nothing", p.UpdateEnvSetRequestSchema, { name: "" }, "name"],
    ["variables that are not text", p.EnvSetSchema, { ...envSet, vars: { PORT: 3000 } }, "vars.PORT"],
  ],
);

const change = { path: "src/a.ts", status: "renamed", originalPath: "src/b.ts", staged: true };
const commit = {
  hash: "a".repeat(40), shortHash: "aaaaaaa", parentIds: [], subject: "init", author: "Ada", email: "a@x",
  timestamp: 1700000000, refs: [{ name: "HEAD", type: "HEAD" }, { name: "origin/main", type: "remote" }],
};
const hunk = {
  oldStart: 1, oldCount: 1, newStart: 1, newCount: 2, header: "@@ -1 +1,2 @@", patch: "…",
  lines: [{ type: "context", content: "a", oldLine: 1, newLine: 1 }, { type: "add", content: "b", oldLine: 0, newLine: 2 }],
};

family(
  "files, search, Git and diffs",
  [
    ["a search result", p.SearchResultSchema, { results: [{ file: "a.ts", matches: [{ line: 3, content: "x" }] }], totalMatches: 1, totalFiles: 1 }],
    ["a status with every change kind", p.GitStatusResultSchema,
      { changes: p.GitChangeStatusSchema.options.map((status) => ({ path: "f", status, staged: false })) }],
    ["a diff of one file", p.GitDiffResultSchema, { original: "", modified: "x\n" }],
    ["a commit with refs", p.GraphCommitSchema, commit],
    ["a hunk", p.DiffHunkSchema, hunk],
    ["a file entry", p.FileEntrySchema, { name: ".env", isDirectory: false, size: 12, gitIgnored: true }],
  ],
  [
    ["a change of an unknown kind", p.GitStatusResultSchema, { changes: [{ ...change, status: "moved" }] }, "changes.0.status"],
    ["a change without its staged flag", p.GitChangeSchema, without(change, "staged"), "staged"],
    ["a ref of an unknown kind", p.GraphCommitSchema, { ...commit, refs: [{ name: "v1", type: "annotated" }] }, "refs.0.type"],
    ["a diff line of an unknown kind", p.DiffHunkSchema, { ...hunk, lines: [{ ...hunk.lines[0], type: "del" }] }, "lines.0.type"],
    ["a search match whose line is text", p.SearchResultSchema,
      { results: [{ file: "a", matches: [{ line: "3", content: "x" }] }], totalMatches: 1, totalFiles: 1 }, "results.0.matches.0.line"],
  ],
);
