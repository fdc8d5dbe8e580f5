// The cloud service's HTTP client: `apiFetch` (the bearer ID token of the signed-in user) and one
// function per endpoint. A failed reply becomes an error naming the operation and the status;
// the few failures callers tell apart have their own error classes. Every outside value that goes
// into a path is URL-encoded.
import {
  DevicesResponseSchema,
  type AccessContext,
  type ActivityFeedResponse,
  type CreateWorkspaceRequest,
  type DevicesResponse,
  type EnvSet,
  type GitConnection,
  type OpenWorkspaceRequest,
  type OpenWorkspaceResponse,
  type PendingInvite,
  type ProjectAccess,
  type ProjectConfig,
  type TeamMember,
  type SystemInfo,
  type UnifiedRepo,
  type UserPreferences,
  type WorkspaceSettingsPatch,
  type WorkspaceSummary,
} from "@quillbeck/protocol";
import type { OnboardingResponse } from "../stores/onboarding";
import { endpoints } from "./cloud-endpoints";
import { getIdentityAuth } from "./identity";

/** The cloud service's base address (no trailing slash). */
export const API_URL: string = endpoints.cloudBaseUrl.replace(/\/+$/, "");

/** The cloud WebSocket: the base address with "http" turned into "ws", then "/ws/client". */
export function cloudWsUrl(base: string = API_URL): string {
  return base.replace(/^http/, "ws") + "/ws/client";
}

const seg = (value: string) => encodeURIComponent(value);

/** Sends a request to the cloud service with the signed-in user's ID token; never judges the status. */
export async function apiFetch(path: string, init: RequestInit = {}): Promise<Response> {
  const user = getIdentityAuth().currentUser;
  const token = user ? await user.getIdToken() : null;
  const headers = new Headers(init.headers);
  if (token) headers.set("Authorization", `Bearer ${token}`);
  if (init.body != null && !headers.has("Content-Type")) headers.set("Content-Type", "application/json");
  return fetch(API_URL + path, { ...init, headers });
}

const json = (body: unknown): RequestInit["body"] => JSON.stringify(body);

/** The default failure: "<operation> <status>". */
function failIfNot2xx(res: Response, operation: string): void {
  if (!res.ok) throw new Error(`${operation} ${res.status}`);
}

/** A reply body read as JSON, an unreadable one counting as empty. */
async function lenientJson(res: Response): Promise<Record<string, unknown>> {
  try {
    const body = (await res.json()) as unknown;
    return body && typeof body === "object" ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

// ---- Error classes ----

export class DeviceRegistrationError extends Error {
  override name = "DeviceRegistrationError";
  constructor(readonly status: number) {
    super("device/registration-failed");
  }
}

/** A device request the cloud service answered with a failure status. */
export class DeviceRequestError extends Error {
  override name = "DeviceRequestError";
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

export class SlugTakenError extends Error {
  override name = "SlugTakenError";
  constructor() {
    super("slug_taken");
  }
}

export class InviteNotFoundError extends Error {
  override name = "InviteNotFoundError";
  constructor() {
    super("invite/not-found");
  }
}

export class AlreadyMemberError extends Error {
  override name = "AlreadyMemberError";
  constructor() {
    super("invite/already-member");
  }
}

export function providerLabel(provider: string): string {
  return provider === "github" ? "GitHub" : provider === "gitlab" ? "GitLab" : provider;
}

export class GitAuthError extends Error {
  override name = "GitAuthError";
  constructor(
    readonly provider: string,
    readonly repoFullName: string,
    readonly connectionId: string | null,
    readonly connectionName: string | null,
  ) {
    super(`Git authentication failed for ${repoFullName} (${providerLabel(provider)})`);
  }
}

// ---- Users ----

export interface GitProviderState {
  connected: true;
  email: string | null;
}

export interface AppUser {
  id: string;
  email: string;
  displayName: string | null;
  hasClaudeToken: boolean;
  defaultClaudeModel: string | null;
  github: GitProviderState | null;
  gitlab: GitProviderState | null;
  preferences: UserPreferences;
}

/** GET /users/@me; a failure's message carries the status. */
export async function getMe(): Promise<AppUser> {
  const res = await apiFetch("/users/@me");
  if (!res.ok) throw new Error(`GET /users/@me ${res.status}`);
  const user = (await res.json()) as AppUser;
  return { ...user, preferences: user.preferences ?? {} };
}

export async function patchMe(patch: { displayName?: string | null; defaultClaudeModel?: string }): Promise<void> {
  const res = await apiFetch("/users/@me", { method: "PATCH", body: json(patch) });
  failIfNot2xx(res, "patchMe");
}

/** The preference flush: the reply is not examined. */
export async function patchPreferences(preferences: Partial<UserPreferences>): Promise<void> {
  await apiFetch("/users/@me", { method: "PATCH", body: json({ preferences }) });
}

/** The cloud service refused the Claude token; `status` is its reply's. */
export class ClaudeTokenSyncError extends Error {
  override name = "ClaudeTokenSyncError";
  constructor(readonly status: number) {
    super(`Failed to sync token: ${status}`);
  }
}

/**
 * Hands the Claude command-line tool's token to the cloud service; resolves with the reply's
 * status (2xx), else fails with a `ClaudeTokenSyncError`.
 */
export async function syncClaudeToken(claudeSetupToken: string): Promise<number> {
  const res = await apiFetch("/users/@me", { method: "PATCH", body: json({ claudeSetupToken }) });
  if (!res.ok) throw new ClaudeTokenSyncError(res.status);
  return res.status;
}

export async function deleteMe(): Promise<void> {
  const res = await apiFetch("/users/@me", { method: "DELETE" });
  if (res.ok) return;
  const code = text((await lenientJson(res)).error);
  throw new Error(code ? `deleteMe ${res.status} ${code}` : `deleteMe ${res.status}`);
}

export async function getOnboarding(fingerprint?: string | null): Promise<OnboardingResponse> {
  const query = fingerprint ? `?fingerprint=${encodeURIComponent(fingerprint)}` : "";
  const res = await apiFetch(`/users/@me/onboarding${query}`);
  if (!res.ok) throw new Error(`onboarding fetch failed: ${res.status}`);
  return (await res.json()) as OnboardingResponse;
}

// ---- Git providers and SSH keys ----

export type GitProvider = "github" | "gitlab";

export async function getConnections(): Promise<GitConnection[]> {
  const res = await apiFetch("/auth/connections");
  failIfNot2xx(res, "getConnections");
  return ((await res.json()) as { connections: GitConnection[] }).connections;
}

export async function disconnectConnection(connectionId: string): Promise<void> {
  const res = await apiFetch(`/auth/connections/${seg(connectionId)}`, { method: "DELETE" });
  failIfNot2xx(res, "disconnectConnection");
}

export async function startOAuthDesktop(provider: GitProvider): Promise<string> {
  const res = await apiFetch(`/auth/${seg(provider)}/connect`, { method: "POST" });
  failIfNot2xx(res, "startOAuthDesktop");
  return ((await res.json()) as { authUrl: string }).authUrl;
}

export interface StoredSshKey {
  id: string;
  provider: string;
  providerUserId: string | null;
  sshKeyFingerprint: string;
  hasOAuth: boolean;
}

/** GET /auth/ssh-keys: the response, for callers that word their own failure. */
export function fetchSshKeys(): Promise<Response> {
  return apiFetch("/auth/ssh-keys");
}

export async function listSshKeys(): Promise<StoredSshKey[]> {
  const res = await fetchSshKeys();
  if (!res.ok) throw new Error(`Failed to load SSH keys (${res.status})`);
  // Only a list is a list of keys: an error body with a success status is a failure too.
  const body = (await res.json().catch(() => null)) as unknown;
  if (!Array.isArray(body)) throw new Error("Failed to load SSH keys (not a list)");
  return body as StoredSshKey[];
}

/** The body of POST /auth/ssh-keys; it is sent with the keys in the caller's order. */
export interface SshKeyUpload {
  host?: string;
  provider: string;
  sshPrivateKey: string;
  sshPublicKey: string;
  sshKeyFingerprint: string;
  /** The passing test's user name; null when ssh's answer named none. */
  providerUsername: string | null;
}

/** POST /auth/ssh-keys: the response, for callers that word their own failure. */
export function uploadSshKey(upload: SshKeyUpload): Promise<Response> {
  return apiFetch("/auth/ssh-keys", { method: "POST", body: json(upload) });
}

export async function removeSshKey(keyId: string): Promise<void> {
  const res = await apiFetch(`/auth/ssh-keys/${seg(keyId)}`, { method: "DELETE" });
  if (!res.ok) throw new Error(`Failed to remove key (${res.status})`);
}

// ---- Devices ----

export interface RegisterDeviceInput {
  name: string;
  hostname: string;
  os: string;
  arch: string;
  daemonVersion: string;
  discoverable: boolean;
  diskFreeGb: number;
  ramTotalGb: number;
  cpuModel: string;
  cpuCores: number;
  fingerprint: string;
}

/** The registration record of this machine, as its daemon describes it, under `name`. */
export function registrationFor(info: SystemInfo, name: string, daemonVersion: string, discoverable: boolean): RegisterDeviceInput {
  return {
    name,
    hostname: info.hostname,
    os: info.os,
    arch: info.arch,
    daemonVersion,
    discoverable,
    diskFreeGb: info.diskFreeGb,
    ramTotalGb: info.ramTotalGb,
    cpuModel: info.cpuModel,
    cpuCores: info.cpuCores,
    fingerprint: info.fingerprint,
  };
}

export interface RegisterDeviceResult {
  deviceId: string;
  deviceToken: string;
  created: boolean;
  preauthKey: string | null;
}

export async function listDevices(): Promise<DevicesResponse> {
  const res = await apiFetch("/devices");
  failIfNot2xx(res, "listDevices");
  return DevicesResponseSchema.parse(await res.json());
}

export async function registerDevice(input: RegisterDeviceInput): Promise<RegisterDeviceResult> {
  const res = await apiFetch("/devices", { method: "POST", body: json(input) });
  if (!res.ok) throw new DeviceRegistrationError(res.status);
  return (await res.json()) as RegisterDeviceResult;
}

export async function deleteDevice(deviceId: string): Promise<void> {
  const res = await apiFetch(`/devices/${seg(deviceId)}`, { method: "DELETE" });
  if (!res.ok) throw new DeviceRequestError(`delete device failed: ${res.status}`, res.status);
}

export async function renameDevice(deviceId: string, name: string): Promise<void> {
  const res = await apiFetch(`/devices/${seg(deviceId)}`, { method: "PATCH", body: json({ name }) });
  if (!res.ok) throw new Error(`rename device failed: ${res.status}`);
}

// ---- Projects (repositories) ----

export async function listRepos(refresh = false): Promise<UnifiedRepo[]> {
  const res = await apiFetch(refresh ? "/projects?refresh=true" : "/projects");
  if (!res.ok) throw new Error(`GET /projects ${res.status}`);
  return ((await res.json()) as { repos?: UnifiedRepo[] }).repos ?? [];
}

export async function listBranches(repoId: string, fullName: string): Promise<string[]> {
  const res = await apiFetch(`/projects/${seg(repoId)}/branches?fullName=${encodeURIComponent(fullName)}`);
  if (!res.ok) throw new Error(text((await lenientJson(res)).error) ?? String(res.status));
  return ((await res.json()) as { branches?: string[] }).branches ?? [];
}

export async function listProjectFiles(
  repoId: string,
  fullName: string,
  options: { pattern?: string; ref?: string } = {},
): Promise<string[]> {
  let path = `/projects/${seg(repoId)}/files?fullName=${encodeURIComponent(fullName)}`;
  if (options.pattern) path += `&pattern=${encodeURIComponent(options.pattern)}`;
  if (options.ref) path += `&ref=${encodeURIComponent(options.ref)}`;
  const res = await apiFetch(path);
  if (!res.ok) return [];
  return ((await res.json()) as { files?: string[] }).files ?? [];
}

export async function listProjectConfigs(repoId: string): Promise<ProjectConfig[]> {
  const res = await apiFetch(`/projects/${seg(repoId)}/configs`);
  failIfNot2xx(res, "listProjectConfigs");
  return ((await res.json()) as { configs?: ProjectConfig[] }).configs ?? [];
}

export interface ProjectConfigInput {
  setupCommands?: string[];
  runtimes?: string[];
  services?: string[];
  devCommand?: string;
  envSetId?: string | null;
}

export async function createProjectConfig(repoId: string, input: ProjectConfigInput): Promise<ProjectConfig> {
  const res = await apiFetch(`/projects/${seg(repoId)}/configs`, { method: "POST", body: json(input) });
  failIfNot2xx(res, "createProjectConfig");
  return (await res.json()) as ProjectConfig;
}

export async function updateProjectConfig(repoId: string, configId: string, input: ProjectConfigInput): Promise<void> {
  const res = await apiFetch(`/projects/${seg(repoId)}/configs/${seg(configId)}`, { method: "PUT", body: json(input) });
  failIfNot2xx(res, "updateProjectConfig");
}

export async function patchProjectConfig(repoId: string, configId: string, envSetId: string | null): Promise<void> {
  const res = await apiFetch(`/projects/${seg(repoId)}/configs/${seg(configId)}`, {
    method: "PATCH",
    body: json({ envSetId }),
  });
  failIfNot2xx(res, "patchProjectConfig");
}

export async function listProjectEnvs(repoId: string, defaultOnly = false): Promise<EnvSet[]> {
  const res = await apiFetch(`/projects/${seg(repoId)}/envs${defaultOnly ? "?isDefault=true" : ""}`);
  failIfNot2xx(res, "listProjectEnvs");
  return ((await res.json()) as { envs?: EnvSet[] }).envs ?? [];
}

export async function createProjectEnv(
  repoId: string,
  input: { name: string; isDefault?: boolean; vars: Record<string, string> },
): Promise<{ id: string; name: string; repoId: string; teamId: string }> {
  const res = await apiFetch(`/projects/${seg(repoId)}/envs`, { method: "POST", body: json(input) });
  failIfNot2xx(res, "createProjectEnv");
  return (await res.json()) as { id: string; name: string; repoId: string; teamId: string };
}

export async function updateProjectEnv(
  repoId: string,
  envId: string,
  input: { name?: string; isDefault?: boolean; vars?: Record<string, string> },
): Promise<void> {
  const res = await apiFetch(`/projects/${seg(repoId)}/envs/${seg(envId)}`, { method: "PUT", body: json(input) });
  failIfNot2xx(res, "updateProjectEnv");
}

/** A refused manual repository: "addManualRepo <status>", with the reply's `error` when it gave one. */
export class ManualRepoError extends Error {
  constructor(
    readonly status: number,
    readonly reason: string | undefined,
  ) {
    super(`addManualRepo ${status}`);
    this.name = "ManualRepoError";
  }
}

/** POST /repos/manual; a non-success reply fails with `ManualRepoError`. */
export async function addManualRepo(input: {
  name: string;
  sshUrl: string;
  connectionId: string;
  provider: string;
}): Promise<void> {
  const res = await apiFetch("/repos/manual", { method: "POST", body: json(input) });
  if (!res.ok) throw new ManualRepoError(res.status, text((await lenientJson(res)).error));
}

// ---- Teams and invitations ----

export interface TeamSummary {
  teamId: string | null;
  name: string | null;
  slug: string | null;
  isOwner: boolean;
}

export interface CreateTeamResponse {
  teamId: string;
  slug: string | null;
  created: boolean;
}

export interface CreateInviteResponse {
  token: string;
  url: string;
  expiresAt: string | null;
  emailed: boolean;
  capacity: { current: number; max: number };
}

export async function getTeam(): Promise<TeamSummary> {
  const res = await apiFetch("/teams/@me");
  failIfNot2xx(res, "getTeam");
  return (await res.json()) as TeamSummary;
}

export async function createTeam(name: string, slug?: string): Promise<CreateTeamResponse> {
  const res = await apiFetch("/teams", { method: "POST", body: json(slug ? { name, slug } : { name }) });
  if (res.ok) return (await res.json()) as CreateTeamResponse;
  if (res.status === 409 && (await lenientJson(res)).error === "slug_taken") throw new SlugTakenError();
  throw new Error("createTeam failed");
}

export async function checkSlugAvailable(slug: string): Promise<{ available: boolean; reason?: string }> {
  const res = await apiFetch(`/teams/@me/slug-available?slug=${encodeURIComponent(slug)}`);
  failIfNot2xx(res, "checkSlugAvailable");
  return (await res.json()) as { available: boolean; reason?: string };
}

export async function listTeamMembers(teamId: string): Promise<TeamMember[]> {
  const res = await apiFetch(`/teams/${seg(teamId)}/members`);
  failIfNot2xx(res, "listTeamMembers");
  return ((await res.json()) as { members?: TeamMember[] }).members ?? [];
}

export async function removeTeamMember(teamId: string, userId: string): Promise<void> {
  const res = await apiFetch(`/teams/${seg(teamId)}/members/${seg(userId)}`, { method: "DELETE" });
  failIfNot2xx(res, "removeTeamMember");
}

export async function listPendingInvites(teamId: string): Promise<PendingInvite[]> {
  const res = await apiFetch(`/teams/${seg(teamId)}/invites`);
  failIfNot2xx(res, "listPendingInvites");
  return ((await res.json()) as { invites?: PendingInvite[] }).invites ?? [];
}

async function postInvite(
  operation: string,
  teamId: string,
  permission: string,
  email?: string,
): Promise<CreateInviteResponse> {
  const res = await apiFetch(`/teams/${seg(teamId)}/invites`, {
    method: "POST",
    body: json(email ? { permission, email } : { permission }),
  });
  failIfNot2xx(res, operation);
  return (await res.json()) as CreateInviteResponse;
}

export function createInvite(
  teamId: string,
  permission: "member" | "admin" | "guest",
  email?: string,
): Promise<CreateInviteResponse> {
  return postInvite("createInvite", teamId, permission, email);
}

export function createTeamInvite(teamId: string, permission: "member" | "admin", email?: string): Promise<CreateInviteResponse> {
  return postInvite("createTeamInvite", teamId, permission, email);
}

export async function cancelTeamInvite(teamId: string, inviteId: string): Promise<void> {
  const res = await apiFetch(`/teams/${seg(teamId)}/invites/${seg(inviteId)}`, { method: "DELETE" });
  failIfNot2xx(res, "cancelTeamInvite");
}

export async function acceptInvite(token: string): Promise<{ joined: boolean; teamId: string }> {
  const res = await apiFetch(`/invites/${seg(token)}/accept`, { method: "POST" });
  if (res.status === 404) throw new InviteNotFoundError();
  if (res.status === 409) throw new AlreadyMemberError();
  failIfNot2xx(res, "acceptInvite");
  return (await res.json()) as { joined: boolean; teamId: string };
}

export interface ActivityEntry {
  id: string;
  eventType: string;
  createdAt: string;
  [field: string]: unknown;
}

export async function getTeamActivity(): Promise<ActivityEntry[]> {
  const res = await apiFetch("/teams/@me/activity?limit=50");
  if (!res.ok) throw new Error(`activity feed ${res.status}`);
  return ((await res.json()) as { events?: ActivityEntry[] }).events ?? [];
}

// ---- Workspaces ----

export type OpenWorkspaceResult = OpenWorkspaceResponse | { error: "push_access_failed"; failures: ProjectAccess[] };

export async function listWorkspaces(): Promise<WorkspaceSummary[]> {
  const res = await apiFetch("/workspaces");
  failIfNot2xx(res, "listWorkspaces");
  return ((await res.json()) as { workspaces?: WorkspaceSummary[] }).workspaces ?? [];
}

export async function createWorkspace(request: CreateWorkspaceRequest): Promise<WorkspaceSummary> {
  const res = await apiFetch("/workspaces", { method: "POST", body: json(request) });
  const body = await lenientJson(res);
  if (res.ok) return body.workspace as WorkspaceSummary;
  if (body.error === "git_auth_failed") {
    throw new GitAuthError(
      String(body.provider ?? ""),
      String(body.repoFullName ?? ""),
      typeof body.connectionId === "string" ? body.connectionId : null,
      typeof body.connectionName === "string" ? body.connectionName : null,
    );
  }
  throw new Error(text(body.message) ?? text(body.error) ?? `createWorkspace failed: ${res.status}`);
}

export async function getWorkspace(workspaceId: string): Promise<AccessContext> {
  const res = await apiFetch(`/workspaces/${seg(workspaceId)}`);
  if (!res.ok) throw new Error(`getWorkspace failed: ${res.status}`);
  return (await res.json()) as AccessContext;
}

export async function openWorkspace(
  workspaceId: string,
  request: OpenWorkspaceRequest = {} as OpenWorkspaceRequest,
): Promise<OpenWorkspaceResult> {
  const res = await apiFetch(`/workspaces/${seg(workspaceId)}/sessions`, { method: "POST", body: json(request) });
  if (res.ok || res.status === 409) return (await res.json()) as OpenWorkspaceResult;
  throw new Error(`open failed: ${res.status}`);
}

/** The status is not examined; only a network failure is reported. */
export async function detachWorkspaceSession(workspaceId: string, workspaceSessionId: string): Promise<void> {
  await apiFetch(`/workspaces/${seg(workspaceId)}/sessions/${seg(workspaceSessionId)}`, { method: "DELETE" });
}

export async function patchWorkspaceSettings(workspaceId: string, patch: WorkspaceSettingsPatch): Promise<void> {
  const res = await apiFetch(`/workspaces/${seg(workspaceId)}`, { method: "PATCH", body: json(patch) });
  if (!res.ok) throw new Error(`patch failed: ${res.status}`);
}

export async function deleteWorkspace(workspaceId: string): Promise<void> {
  const res = await apiFetch(`/workspaces/${seg(workspaceId)}`, { method: "DELETE" });
  if (!res.ok) throw new Error(`delete failed: ${res.status}`);
}

export async function getWorkspaceActivity(workspaceId: string, cursor?: string | number): Promise<ActivityFeedResponse> {
  const query = cursor !== undefined && cursor !== "" ? `cursor=${encodeURIComponent(String(cursor))}` : "";
  const res = await apiFetch(`/workspaces/${seg(workspaceId)}/activity?${query}`);
  if (!res.ok) throw new Error(`activity failed: ${res.status}`);
  return (await res.json()) as ActivityFeedResponse;
}
