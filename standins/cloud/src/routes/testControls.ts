// Test controls under /__test, served only when the stand-in runs with test controls on (the
// `testHooks` build setting, or --test-controls). They need no token.
import { randomUUID } from "node:crypto";
import type { IncomingMessage } from "node:http";
import { z } from "zod";
import { ProviderSchema, UserPreferencesSchema, VmConfigHostSchema, VmConfigSchema } from "@quillbeck/protocol";
import type { FixtureRepo } from "../fixtures.ts";
import { HttpError, validate } from "../http.ts";
import { hashToken, newDeviceToken, now, type DeviceRecord, type OnboardingStep } from "../state.ts";
import { CLOSE_UNAUTHENTICATED } from "../hub.ts";
import type { OAuthOutcome } from "./connections.ts";
import type { CloudRouter, Services } from "./common.ts";
import type { OutboxEntry } from "./teams.ts";

/** A failure planted for the next calls of one route. */
export interface PlantedFailure {
  method: string;
  /** A route pattern ("/teams/:teamId/members") or a concrete path ("/users/@me"). */
  path: string;
  status: number;
  body: unknown;
  /** Raw text in place of a JSON body (a reply that does not parse). */
  raw?: string;
  times: number;
  delayMs: number;
}

const FailSchema = z.object({
  method: z.string().transform((m) => m.toUpperCase()),
  path: z.string().startsWith("/"),
  status: z.int().min(100).max(599).default(500),
  body: z.unknown().optional(),
  raw: z.string().max(1 << 20).optional(),
  times: z.int().min(1).max(1000).default(1),
  delayMs: z.int().min(0).max(120_000).default(0),
});

const StepSchema = z.enum(["team", "device", "claude", "git"]);

const RepoSeedSchema = z.object({
  id: z.string().min(1),
  name: z.string().min(1).optional(),
  fullName: z.string().min(1),
  cloneUrl: z.string().min(1),
  defaultBranch: z.string().min(1).default("main"),
  branches: z.array(z.string()).optional(),
  files: z.array(z.string()).default([".env.example", "README.md"]),
});

const UserSeedSchema = z.object({
  id: z.string().min(1),
  email: z.string().min(3),
  displayName: z.string().nullable().optional(),
  claudeSetupToken: z.string().optional(),
  defaultClaudeModel: z.string().optional(),
  preferences: UserPreferencesSchema.optional(),
  connections: z.array(ProviderSchema).optional(),
  onboarding: z.partialRecord(StepSchema, z.boolean()).optional(),
});

const SeedSchema = z.object({
  /** "onboarded": the user gets a team, a device, a Claude token and a GitHub connection. */
  fixture: z.enum(["onboarded"]).optional(),
  user: UserSeedSchema.optional(),
  users: z.array(UserSeedSchema).default([]),
  teams: z
    .array(
      z.object({
        name: z.string().min(1),
        slug: z.string().optional(),
        owner: z.string().min(1),
        members: z.array(z.string()).default([]),
        capacity: z.int().min(1).optional(),
      }),
    )
    .default([]),
  devices: z
    .array(
      z.object({
        user: z.string().min(1),
        name: z.string().min(1).max(64),
        fingerprint: z.string().regex(/^([a-f0-9]{64})?$/),
        os: z.string().default("linux"),
        arch: z.string().default("x86_64"),
        daemonVersion: z.string().default("0.0.0"),
        online: z.boolean().optional(),
        discoverable: z.boolean().default(true),
        tailscaleIp: z.string().nullable().default(null),
      }),
    )
    .default([]),
  repos: z.partialRecord(ProviderSchema, z.array(RepoSeedSchema)).optional(),
});

export interface TestControlState {
  failures: PlantedFailure[];
  outbox: OutboxEntry[];
  oauthOutcome: { value: OAuthOutcome | null };
  /** The requests received outside /__test, oldest first (at most `REQUESTS_KEPT`). */
  requests: ReceivedRequest[];
}

export interface ReceivedRequest {
  method: string;
  path: string;
  /** The query string with its "?", or "" when there is none. */
  search: string;
  /** Whether the request carried an Authorization header (its value is not kept). */
  authorization: boolean;
  at: string;
}

export const REQUESTS_KEPT = 2000;

/** Notes a request in the record that `GET /__test/requests` reads. */
export function recordRequest(c: TestControlState, req: IncomingMessage, method: string, path: string, search = ""): void {
  c.requests.push({ method, path, search, authorization: req.headers.authorization !== undefined, at: new Date().toISOString() });
  if (c.requests.length > REQUESTS_KEPT) c.requests.splice(0, c.requests.length - REQUESTS_KEPT);
}

/** The planted failure for a request, if any (counted down as it is used). */
export function takeFailure(c: TestControlState, method: string, path: string, pattern: string | null): PlantedFailure | null {
  const i = c.failures.findIndex((f) => f.method === method && (f.path === path || f.path === pattern));
  if (i < 0) return null;
  const f = c.failures[i]!;
  if (--f.times <= 0) c.failures.splice(i, 1);
  return f;
}

export function testControlRoutes(r: CloudRouter, s: Services, c: TestControlState): void {
  const st = s.state;
  const open = { auth: false };

  r.post("/__test/reset", () => {
    s.hub.dropAll();
    st.reset();
    c.failures.length = 0;
    c.outbox.length = 0;
    c.oauthOutcome.value = null;
    c.requests.length = 0;
  }, open);

  r.get("/__test/requests", () => ({ body: { requests: c.requests } }), open);

  r.delete("/__test/requests", () => {
    c.requests.length = 0;
  }, open);

  r.post("/__test/fail", ({ body }) => {
    const f = validate(FailSchema, body);
    c.failures.push({ ...f, body: f.body ?? { error: "injected_failure" } });
    return { status: 201, body: { planted: c.failures.length } };
  }, open);

  r.delete("/__test/fail", () => {
    c.failures.length = 0;
  }, open);

  r.post("/__test/push", ({ body }) => {
    const input = validate(
      z.object({
        frame: z.looseObject({ type: z.string().min(1) }),
        teamId: z.string().optional(),
        userId: z.string().optional(),
      }),
      body,
    );
    const frame = input.frame as { type: string } & Record<string, unknown>;
    const delivered = input.teamId
      ? s.hub.pushToTeam(input.teamId, frame)
      : input.userId
        ? s.hub.pushToUser(input.userId, frame)
        : s.hub.pushToAll(frame);
    return { body: { delivered } };
  }, open);

  r.post("/__test/onboarding", ({ body }) => {
    const input = validate(z.object({ userId: z.string(), steps: z.partialRecord(StepSchema, z.boolean().nullable()) }), body);
    const user = st.users.get(input.userId);
    if (!user) throw new HttpError(404, "user_not_found");
    for (const [step, value] of Object.entries(input.steps)) {
      if (value === null || value === undefined) delete user.onboardingOverrides[step as OnboardingStep];
      else user.onboardingOverrides[step as OnboardingStep] = value;
    }
    return { body: st.onboarding(user, null) };
  }, open);

  r.post("/__test/oauth", ({ body }) => {
    c.oauthOutcome.value = validate(
      z.object({ status: z.enum(["connected", "error"]), reason: z.string().max(200).optional() }),
      body,
    );
  }, open);

  r.post("/__test/updates", async ({ body }) => {
    const input = validate(
      z.object({
        version: z.string().regex(/^\d+\.\d+\.\d+/).optional(),
        notes: z.string().optional(),
        available: z.boolean().optional(),
        contentLength: z.boolean().optional(),
        tamper: z.boolean().optional(),
        artefactBase64: z.base64().optional(),
      }),
      body,
    );
    const { artefactBase64, ...settings } = input;
    Object.assign(s.updates.settings, settings);
    if (artefactBase64 !== undefined || settings.version !== undefined) {
      await s.updates.replaceArtefact(artefactBase64 !== undefined ? Buffer.from(artefactBase64, "base64") : null);
    }
    return { body: s.updates.settings };
  }, open);

  r.post("/__test/devices/:deviceId", ({ params, body }) => {
    const d = st.devices.get(params.deviceId!);
    if (!d) throw new HttpError(404, "device_not_found");
    const input = validate(
      z.object({
        online: z.boolean().nullable().optional(),
        vmConfigs: z.array(VmConfigSchema).optional(),
        vmConfigHost: VmConfigHostSchema.nullable().optional(),
      }),
      body,
    );
    if (input.online !== undefined) {
      d.forcedOnline = input.online;
      s.hub.pushStatus(d);
    }
    if (input.vmConfigs !== undefined || input.vmConfigHost !== undefined) {
      if (input.vmConfigs !== undefined) d.vmConfigs = input.vmConfigs;
      if (input.vmConfigHost !== undefined) d.vmConfigHost = input.vmConfigHost;
      s.hub.pushAboutDevice(d, { type: "device:vm-configs:updated", deviceId: d.id, configs: d.vmConfigs, host: d.vmConfigHost });
    }
    return { body: st.deviceRecord(d) };
  }, open);

  r.post("/__test/devices/:deviceId/revoke", ({ params }) => {
    const d = st.devices.get(params.deviceId!);
    if (!d) throw new HttpError(404, "device_not_found");
    // A token nobody holds: the daemon's link is refused from now on, as after a revocation elsewhere.
    d.tokenHash = hashToken(newDeviceToken());
    s.hub.dropDevice(d.id, CLOSE_UNAUTHENTICATED, "device token revoked");
    return { body: st.deviceRecord(d) };
  }, open);

  r.post("/__test/seed", ({ body }) => {
    const input = validate(SeedSchema, body ?? {});
    const out = { users: [] as string[], teams: [] as { id: string; name: string }[], devices: [] as { id: string; deviceToken: string }[] };

    if (input.repos) {
      for (const [provider, repos] of Object.entries(input.repos)) {
        st.catalogue[provider as "github" | "gitlab"] = repos.map(
          (r): FixtureRepo => ({
            ...r,
            provider: provider as "github" | "gitlab",
            name: r.name ?? r.fullName.split("/").pop()!,
            branches: r.branches ?? [r.defaultBranch],
          }),
        );
      }
    }

    const users = [...input.users, ...(input.user ? [input.user] : [])];
    for (const u of users) {
      const user = st.userFor(u.id, u.email, u.displayName ?? null);
      if (u.displayName !== undefined) user.displayName = u.displayName;
      if (u.claudeSetupToken !== undefined) user.claudeSetupToken = u.claudeSetupToken;
      if (u.defaultClaudeModel !== undefined) user.defaultClaudeModel = u.defaultClaudeModel;
      if (u.preferences) user.preferences = { ...user.preferences, ...u.preferences };
      if (u.onboarding) Object.assign(user.onboardingOverrides, u.onboarding);
      for (const provider of u.connections ?? []) addConnection(u.id, provider);
      out.users.push(user.id);
    }

    const teams = [...input.teams];
    const devices = [...input.devices];
    if (input.fixture === "onboarded") {
      if (!input.user) throw new HttpError(400, "invalid_body", { message: "user: required by the onboarded fixture" });
      const u = st.users.get(input.user.id)!;
      u.claudeSetupToken ??= "sk-ant-oat01-standin";
      if (!st.oauthConnection(u.id, "github")) addConnection(u.id, "github");
      if (!st.teamOf(u.id)) teams.push({ name: `${u.email.split("@")[0]}'s Team`, owner: u.id, members: [] });
      devices.push({
        user: u.id,
        name: "Stand-in device",
        fingerprint: "",
        os: "linux",
        arch: "x86_64",
        daemonVersion: "0.0.0",
        online: true,
        discoverable: true,
        tailscaleIp: null,
      });
    }

    for (const t of teams) {
      const owner = st.users.get(t.owner);
      if (!owner) throw new HttpError(400, "invalid_body", { message: `teams: unknown owner ${t.owner}` });
      if (t.slug && st.slugTaken(t.slug)) throw new HttpError(409, "slug_taken");
      const team = st.createTeam(owner, t.name, t.slug ?? null);
      if (t.capacity) team.capacity = t.capacity;
      for (const m of t.members) {
        if (!st.users.has(m)) throw new HttpError(400, "invalid_body", { message: `teams: unknown member ${m}` });
        st.memberships.set(m, { teamId: team.id, userId: m, permission: "member", joinedAt: now() });
      }
      out.teams.push({ id: team.id, name: team.name });
    }

    for (const d of devices) {
      const team = st.teamOf(d.user);
      if (!team) throw new HttpError(400, "invalid_body", { message: `devices: user ${d.user} has no team` });
      const token = newDeviceToken();
      const device: DeviceRecord = {
        id: randomUUID(),
        teamId: team.id,
        userId: d.user,
        name: d.name,
        hostname: null,
        os: d.os,
        arch: d.arch,
        daemonVersion: d.daemonVersion,
        fingerprint: d.fingerprint,
        tokenHash: hashToken(token),
        tailscaleIp: d.tailscaleIp,
        headscaleNodeId: null,
        discoverable: d.discoverable,
        diskFreeGb: null,
        ramTotalGb: null,
        cpuModel: null,
        cpuCores: null,
        totalSessions: 0,
        activeSessions: 0,
        vmConfigs: [],
        vmConfigHost: null,
        lastSeenAt: now(),
        createdAt: now(),
        forcedOnline: d.online ?? null,
      };
      st.devices.set(device.id, device);
      out.devices.push({ id: device.id, deviceToken: token });
    }
    return { status: 201, body: out };
  }, open);

  r.get("/__test/outbox", () => ({ body: { messages: c.outbox } }), open);

  r.get("/__test/state", () => ({
    body: {
      users: [...st.users.values()].map((u) => ({ id: u.id, email: u.email, hasClaudeToken: u.claudeSetupToken !== null })),
      teams: [...st.teams.values()],
      memberships: [...st.memberships.values()],
      devices: [...st.devices.values()].map((d) => st.deviceRecord(d)),
      workspaces: [...st.workspaces.values()].map((w) => ({ ...st.workspaceSummary(w), path: w.path, delivered: w.delivered })),
      connections: [...st.connections.values()],
      sshKeys: [...st.sshKeys.values()].map((k) => ({ id: k.id, userId: k.userId, provider: k.provider, fingerprint: k.fingerprint })),
    },
  }), open);

  function addConnection(userId: string, provider: "github" | "gitlab") {
    const user = st.users.get(userId)!;
    const id = randomUUID();
    st.connections.set(id, {
      id,
      userId,
      provider,
      providerUserId: `${provider}-${userId.slice(0, 12)}`,
      email: user.email,
      displayName: user.displayName ?? user.email.split("@")[0]!,
      connectedAt: now(),
    });
  }
}
