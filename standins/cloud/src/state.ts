// The stand-in's in-memory state and the records it serves, derived when served.
import { createHash, randomBytes, randomUUID } from "node:crypto";
import type {
  ClaudeSource,
  Device,
  Permission,
  Platform,
  Provider,
  UserPreferences,
  VmConfig,
  VmConfigHost,
  WorkspaceSummary,
} from "@quillbeck/protocol";
import { defaultFixtureRepos, type FixtureRepo } from "./fixtures.ts";

export type OnboardingStep = "team" | "device" | "claude" | "git";
export const ONBOARDING_ORDER: OnboardingStep[] = ["team", "device", "claude", "git"];

export interface User {
  id: string;
  email: string;
  displayName: string | null;
  claudeSetupToken: string | null;
  defaultClaudeModel: string | null;
  preferences: UserPreferences;
  createdAt: string;
  /** Test control: steps counted as satisfied whatever the data says (skips of Claude and Git). */
  onboardingOverrides: Partial<Record<OnboardingStep, boolean>>;
}

export interface Team {
  id: string;
  name: string;
  slug: string | null;
  ownerId: string;
  createdAt: string;
  capacity: number;
}

export interface Membership {
  teamId: string;
  userId: string;
  permission: Permission;
  joinedAt: string;
}

export interface Invite {
  id: string;
  token: string;
  teamId: string;
  email: string | null;
  permission: Permission;
  createdBy: string;
  createdAt: string;
  expiresAt: string | null;
}

export interface DeviceRecord {
  id: string;
  teamId: string;
  userId: string;
  name: string;
  hostname: string | null;
  os: string;
  arch: string;
  daemonVersion: string;
  fingerprint: string;
  tokenHash: string;
  tailscaleIp: string | null;
  headscaleNodeId: string | null;
  discoverable: boolean;
  diskFreeGb: number | null;
  ramTotalGb: number | null;
  cpuModel: string | null;
  cpuCores: number | null;
  totalSessions: number;
  activeSessions: number;
  vmConfigs: VmConfig[];
  vmConfigHost: VmConfigHost | null;
  lastSeenAt: string;
  createdAt: string;
  /** Test control: presence without a daemon link (null: follow the link). */
  forcedOnline: boolean | null;
}

export interface Connection {
  id: string;
  userId: string;
  provider: Provider;
  providerUserId: string;
  email: string;
  displayName: string | null;
  connectedAt: string;
}

export interface SshKey {
  id: string;
  userId: string;
  provider: Provider;
  host: string | null;
  providerUsername: string | null;
  fingerprint: string;
  publicKey: string;
  privateKey: string;
  createdAt: string;
}

export interface ManualRepo extends FixtureRepo {
  teamId: string;
  connectionId: string;
}

export interface ProjectConfigRecord {
  id: string;
  teamId: string;
  repoId: string;
  envSetId: string | null;
  setupCommands: string[];
  runtimes?: string[];
  services?: string[];
  devCommand?: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface EnvSetRecord {
  id: string;
  teamId: string;
  repoId: string;
  name: string;
  isDefault: boolean;
  vars: Record<string, string>;
  createdAt: string;
  updatedAt: string;
}

export interface WorkspaceProject {
  repoId: string;
  provider: Provider;
  fullName: string;
  branch: string;
  sourceBranch?: string;
  envContent?: string;
  setupCommands?: string[];
  runtimes?: string[];
}

export interface Workspace {
  id: string;
  teamId: string;
  ownerId: string;
  name: string;
  platform: Platform;
  deviceId: string;
  branch: string;
  projects: WorkspaceProject[];
  claudeModel: string | null;
  isPrivate: boolean;
  claudeSource: ClaudeSource;
  allowPush: boolean;
  allowMemberProjectEdits: boolean;
  services: string[];
  vmConfigId: string | null;
  createdAt: string;
  setupStatus: "setting_up" | "ready" | "failed";
  /** Whether "workspace:create" reached the device's daemon. */
  delivered: boolean;
  requestId: string;
  path: string | null;
}

export interface WorkspaceSession {
  id: string;
  workspaceId: string;
  userId: string;
  openedAt: string;
}

export interface ActivityRecord {
  id: string;
  teamId: string;
  workspaceId: string;
  workspaceSessionId: string | null;
  actorUserId: string;
  eventType: string;
  projectRepoId: string | null;
  worktreeBranch: string | null;
  detail: Record<string, unknown> | null;
  createdAt: string;
}

export interface OAuthPending {
  state: string;
  userId: string;
  provider: Provider;
  createdAt: number;
}

export const now = (): string => new Date().toISOString();

export function hashToken(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

export function newDeviceToken(): string {
  return `qbd_${randomBytes(32).toString("base64url")}`;
}

export function newSecret(bytes = 24): string {
  return randomBytes(bytes).toString("base64url");
}

export const DEFAULT_TEAM_CAPACITY = 10;

export class CloudState {
  users = new Map<string, User>();
  teams = new Map<string, Team>();
  memberships = new Map<string, Membership>(); // by user id: a user belongs to at most one team
  invites = new Map<string, Invite>();
  devices = new Map<string, DeviceRecord>();
  connections = new Map<string, Connection>();
  sshKeys = new Map<string, SshKey>();
  catalogue: Record<Provider, FixtureRepo[]> = defaultFixtureRepos();
  manualRepos = new Map<string, ManualRepo>();
  configs = new Map<string, ProjectConfigRecord>();
  envSets = new Map<string, EnvSetRecord>();
  workspaces = new Map<string, Workspace>();
  sessions = new Map<string, WorkspaceSession>();
  activity: ActivityRecord[] = [];
  oauthPending = new Map<string, OAuthPending>();
  /** Ids of removed devices by "user|fingerprint": registering that machine again brings the id back. */
  retiredDeviceIds = new Map<string, string>();
  /** Devices whose daemon link is up. */
  linked = new Set<string>();

  reset(): void {
    const fresh = new CloudState();
    Object.assign(this, fresh);
  }

  // Users -------------------------------------------------------------------------------------

  userFor(uid: string, email: string, name: string | null): User {
    let user = this.users.get(uid);
    if (!user) {
      user = {
        id: uid,
        email,
        displayName: name,
        claudeSetupToken: null,
        defaultClaudeModel: null,
        preferences: {},
        createdAt: now(),
        onboardingOverrides: {},
      };
      this.users.set(uid, user);
    } else if (email && user.email !== email) {
      user.email = email;
    }
    return user;
  }

  appUser(user: User) {
    const status = (provider: Provider) => {
      const c = this.oauthConnection(user.id, provider);
      return c ? { connected: true as const, email: c.email || null } : null;
    };
    return {
      id: user.id,
      email: user.email,
      displayName: user.displayName,
      hasClaudeToken: user.claudeSetupToken !== null,
      defaultClaudeModel: user.defaultClaudeModel,
      github: status("github"),
      gitlab: status("gitlab"),
      preferences: user.preferences,
    };
  }

  // Teams -------------------------------------------------------------------------------------

  teamOf(userId: string): Team | undefined {
    const m = this.memberships.get(userId);
    return m ? this.teams.get(m.teamId) : undefined;
  }

  members(teamId: string): Membership[] {
    return [...this.memberships.values()].filter((m) => m.teamId === teamId);
  }

  isMember(userId: string, teamId: string): boolean {
    return this.memberships.get(userId)?.teamId === teamId;
  }

  slugTaken(slug: string): boolean {
    for (const t of this.teams.values()) if (t.slug === slug) return true;
    return false;
  }

  createTeam(owner: User, name: string, slug: string | null): Team {
    const team: Team = {
      id: randomUUID(),
      name,
      slug,
      ownerId: owner.id,
      createdAt: now(),
      capacity: DEFAULT_TEAM_CAPACITY,
    };
    this.teams.set(team.id, team);
    this.memberships.set(owner.id, { teamId: team.id, userId: owner.id, permission: "admin", joinedAt: now() });
    return team;
  }

  /** Removes a team and everything that belongs to it. */
  deleteTeam(teamId: string): void {
    this.teams.delete(teamId);
    for (const [uid, m] of this.memberships) if (m.teamId === teamId) this.memberships.delete(uid);
    for (const [id, i] of this.invites) if (i.teamId === teamId) this.invites.delete(id);
    for (const [id, d] of this.devices) if (d.teamId === teamId) this.devices.delete(id);
    for (const [id, w] of this.workspaces) if (w.teamId === teamId) this.workspaces.delete(id);
    for (const [id, r] of this.manualRepos) if (r.teamId === teamId) this.manualRepos.delete(id);
    for (const [id, c] of this.configs) if (c.teamId === teamId) this.configs.delete(id);
    for (const [id, e] of this.envSets) if (e.teamId === teamId) this.envSets.delete(id);
    this.activity = this.activity.filter((a) => a.teamId !== teamId);
  }

  // Devices -----------------------------------------------------------------------------------

  isOnline(d: DeviceRecord): boolean {
    return d.forcedOnline ?? this.linked.has(d.id);
  }

  deviceRecord(d: DeviceRecord): Device {
    return {
      id: d.id,
      teamId: d.teamId,
      userId: d.userId,
      name: d.name,
      os: d.os,
      arch: d.arch,
      daemonVersion: d.daemonVersion,
      tailscaleIp: d.tailscaleIp,
      headscaleNodeId: d.headscaleNodeId,
      lastSeenAt: d.lastSeenAt,
      createdAt: d.createdAt,
      isOnline: this.isOnline(d),
      discoverable: d.discoverable,
      diskFreeGb: d.diskFreeGb,
      ramTotalGb: d.ramTotalGb,
      cpuModel: d.cpuModel,
      cpuCores: d.cpuCores,
      totalSessions: d.totalSessions,
      activeSessions: d.activeSessions,
      vmConfigs: d.vmConfigs,
      vmConfigHost: d.vmConfigHost,
    };
  }

  deviceByToken(token: string): DeviceRecord | undefined {
    const hash = hashToken(token);
    for (const d of this.devices.values()) if (d.tokenHash === hash) return d;
    return undefined;
  }

  // Git connections and repositories ----------------------------------------------------------

  oauthConnection(userId: string, provider: Provider): Connection | undefined {
    for (const c of this.connections.values()) if (c.userId === userId && c.provider === provider) return c;
    return undefined;
  }

  hasSshKey(userId: string, provider: Provider): boolean {
    for (const k of this.sshKeys.values()) if (k.userId === userId && k.provider === provider) return true;
    return false;
  }

  /** Providers the user reaches, by OAuth or by an uploaded SSH key. */
  providersOf(userId: string): Set<Provider> {
    const out = new Set<Provider>();
    for (const c of this.connections.values()) if (c.userId === userId) out.add(c.provider);
    for (const k of this.sshKeys.values()) if (k.userId === userId) out.add(k.provider);
    return out;
  }

  /** The repositories a user may use: the catalogue of each provider they reach, and the team's manual ones. */
  reposFor(user: User): FixtureRepo[] {
    const out: FixtureRepo[] = [];
    for (const provider of this.providersOf(user.id)) out.push(...this.catalogue[provider]);
    const team = this.teamOf(user.id);
    if (team) for (const r of this.manualRepos.values()) if (r.teamId === team.id) out.push(r);
    return out;
  }

  repoFor(user: User, repoId: string): FixtureRepo | undefined {
    return this.reposFor(user).find((r) => r.id === repoId);
  }

  /** Any repository of the catalogue or of the team with that id, reachable or not. */
  knownRepo(teamId: string, repoId: string): FixtureRepo | undefined {
    for (const list of Object.values(this.catalogue)) {
      const r = list.find((x) => x.id === repoId);
      if (r) return r;
    }
    for (const r of this.manualRepos.values()) if (r.teamId === teamId && r.id === repoId) return r;
    return undefined;
  }

  // Workspaces --------------------------------------------------------------------------------

  canSeeWorkspace(user: User, w: Workspace): boolean {
    return this.isMember(user.id, w.teamId) && (!w.isPrivate || w.ownerId === user.id);
  }

  workspaceSummary(w: Workspace): WorkspaceSummary {
    const device = this.devices.get(w.deviceId);
    return {
      id: w.id,
      name: w.name,
      platform: w.platform,
      deviceId: w.deviceId,
      deviceName: device?.name ?? "Unknown device",
      branch: w.branch,
      projects: w.projects.map((p) => ({
        repoId: p.repoId,
        provider: p.provider,
        fullName: p.fullName,
        ...(p.runtimes ? { runtimes: p.runtimes } : {}),
      })),
      claudeModel: w.claudeModel,
      createdAt: w.createdAt,
      isOnline: device ? this.isOnline(device) : false,
      setupStatus: w.setupStatus,
    };
  }

  // Activity ----------------------------------------------------------------------------------

  activityEntry(a: ActivityRecord) {
    const w = this.workspaces.get(a.workspaceId);
    const device = w ? this.devices.get(w.deviceId) : undefined;
    return {
      id: a.id,
      workspaceId: a.workspaceId,
      workspaceSessionId: a.workspaceSessionId,
      actorUserId: a.actorUserId,
      eventType: a.eventType,
      projectRepoId: a.projectRepoId,
      worktreeBranch: a.worktreeBranch,
      detail: a.detail,
      createdAt: a.createdAt,
      workspaceName: w?.name ?? (typeof a.detail?.name === "string" ? a.detail.name : null),
      deviceId: w?.deviceId ?? null,
      deviceName: device?.name ?? null,
    };
  }

  // Onboarding --------------------------------------------------------------------------------

  onboarding(user: User, fingerprint: string | null) {
    const mine = [...this.devices.values()].filter((d) => d.userId === user.id);
    const matching = fingerprint ? mine.filter((d) => d.fingerprint === fingerprint) : mine;
    // The set-up flow's "Skip" registers a placeholder (empty fingerprint): it counts as the step done.
    const placeholder = mine.some((d) => d.fingerprint === "");
    const device = matching[0];
    const override = user.onboardingOverrides;
    const satisfied: Record<OnboardingStep, boolean> = {
      team: override.team ?? this.teamOf(user.id) !== undefined,
      device: override.device ?? (matching.length > 0 || placeholder),
      claude: override.claude ?? user.claudeSetupToken !== null,
      git:
        override.git ??
        ([...this.connections.values()].some((c) => c.userId === user.id) ||
          [...this.sshKeys.values()].some((k) => k.userId === user.id)),
    };
    const vmReady = device ? device.vmConfigHost !== null && device.vmConfigs.length > 0 : null;
    const nextStep = ONBOARDING_ORDER.find((s) => !satisfied[s]) ?? null;
    return {
      completed: nextStep === null,
      nextStep,
      steps: {
        team: { satisfied: satisfied.team },
        device: { satisfied: satisfied.device },
        environment: { satisfied: vmReady, vmReady },
        claude: { satisfied: satisfied.claude },
        git: { satisfied: satisfied.git },
      },
    };
  }
}
