import { z } from "zod";
import {
  AT_LEAST_ONE_FIELD,
  ClaudeSourceSchema,
  hasAnyField,
  JsonMapSchema,
  ProviderSchema,
  StringMapSchema,
  uuid,
} from "./common.ts";
import { ClaudeCandidateSchema } from "./auth.ts";

export const PlatformSchema = z.enum(["linux", "darwin"]);
export type Platform = z.infer<typeof PlatformSchema>;

/** A mobile device attached to a daemon's machine. */
export const ConnectedDeviceSchema = z.object({
  id: z.string(),
  name: z.string(),
  os: z.enum(["ios", "android"]),
  osVersion: z.string(),
  model: z.string(),
  status: z.enum(["connected", "connecting", "error"]),
  error: z.string().optional(),
  sourceDaemonId: z.string(),
});
export type ConnectedDevice = z.infer<typeof ConnectedDeviceSchema>;

export const PlatformRequirementsSchema = z.object({
  minVcpus: z.number(),
  minMemoryMb: z.number(),
  minDiskGb: z.number(),
  description: z.string(),
});
export type PlatformRequirements = z.infer<typeof PlatformRequirementsSchema>;

export const WorkspaceProjectRefSchema = z.object({
  repoId: z.string().min(1),
  provider: ProviderSchema,
  fullName: z.string().min(1),
  runtimes: z.array(z.string()).optional(),
});
export type WorkspaceProjectRef = z.infer<typeof WorkspaceProjectRefSchema>;

export const WorkspaceSetupStatusSchema = z.enum(["setting_up", "ready", "failed"]);
export type WorkspaceSetupStatus = z.infer<typeof WorkspaceSetupStatusSchema>;

export const WorkspaceSummarySchema = z.object({
  id: uuid(),
  name: z.string().min(1),
  platform: PlatformSchema.default("linux"),
  deviceId: uuid(),
  deviceName: z.string(),
  branch: z.string().min(1),
  projects: z.array(WorkspaceProjectRefSchema),
  claudeModel: z.string().nullable(),
  createdAt: z.string(),
  isOnline: z.boolean(),
  setupStatus: WorkspaceSetupStatusSchema.default("ready"),
});
export type WorkspaceSummary = z.infer<typeof WorkspaceSummarySchema>;
/** A workspace summary as a peer may send it, before defaults are filled in. */
export type WorkspaceSummaryInput = z.input<typeof WorkspaceSummarySchema>;

export const WorkspaceListResponseSchema = z.object({
  workspaces: z.array(WorkspaceSummarySchema),
});
export type WorkspaceListResponse = z.infer<typeof WorkspaceListResponseSchema>;
export type WorkspaceListResponseInput = z.input<typeof WorkspaceListResponseSchema>;

export const UpsertWorkspaceRequestSchema = z.object({
  id: uuid(),
  name: z.string().min(1).max(120),
  platform: PlatformSchema.default("linux"),
  deviceId: uuid(),
  branch: z.string().min(1).max(120),
  claudeModel: z.string().min(1).max(64).optional(),
  projects: z.array(WorkspaceProjectRefSchema).min(1),
  isPrivate: z.boolean().optional(),
  claudeSource: ClaudeSourceSchema.optional(),
  allowPush: z.boolean().optional(),
  allowMemberProjectEdits: z.boolean().optional(),
});
export type UpsertWorkspaceRequest = z.infer<typeof UpsertWorkspaceRequestSchema>;
export type UpsertWorkspaceRequestInput = z.input<typeof UpsertWorkspaceRequestSchema>;

export const CreateWorkspaceProjectSchema = z.object({
  repoId: z.string().min(1),
  provider: ProviderSchema,
  fullName: z.string().min(1),
  branch: z.string().min(1),
  sourceBranch: z.string().optional(),
  envContent: z.string().optional(),
  envSetId: uuid().optional(),
  setupCommands: z.array(z.string()).optional(),
  runtimes: z.array(z.string()).optional(),
});
export type CreateWorkspaceProject = z.infer<typeof CreateWorkspaceProjectSchema>;

export const CreateWorkspaceRequestSchema = z.object({
  name: z.string().min(1).max(120),
  platform: PlatformSchema.default("linux"),
  deviceId: uuid(),
  projects: z.array(CreateWorkspaceProjectSchema).min(1),
  claudeModel: z.string().min(1).max(64).optional(),
  isPrivate: z.boolean().optional(),
  claudeSource: ClaudeSourceSchema.optional(),
  allowPush: z.boolean().optional(),
  allowMemberProjectEdits: z.boolean().optional(),
  services: z.array(z.string()).optional(),
  vmConfigId: z.string().optional(),
});
export type CreateWorkspaceRequest = z.infer<typeof CreateWorkspaceRequestSchema>;
/** The request as the desktop builds it: `platform` may be left out. */
export type CreateWorkspaceRequestInput = z.input<typeof CreateWorkspaceRequestSchema>;

export const DaemonWorkspacesReplaceRequestSchema = z.object({
  workspaces: z.array(UpsertWorkspaceRequestSchema),
});
export type DaemonWorkspacesReplaceRequest = z.infer<typeof DaemonWorkspacesReplaceRequestSchema>;
export type DaemonWorkspacesReplaceRequestInput = z.input<typeof DaemonWorkspacesReplaceRequestSchema>;

// Access rules and activity feed of a workspace.

export const PushAccessStatusSchema = z.enum([
  "ok",
  "no_token",
  "no_repo_access",
  "no_push_permission",
  "provider_error",
]);
export type PushAccessStatus = z.infer<typeof PushAccessStatusSchema>;

export const ProjectAccessSchema = z.object({
  repoId: z.string().min(1),
  provider: ProviderSchema,
  fullName: z.string().min(1),
  ownPushAccess: PushAccessStatusSchema,
  ownerHasToken: z.boolean(),
});
export type ProjectAccess = z.infer<typeof ProjectAccessSchema>;

export const WorkspaceTogglesSchema = z.object({
  allowPush: z.boolean(),
  allowMemberProjectEdits: z.boolean(),
});
export type WorkspaceToggles = z.infer<typeof WorkspaceTogglesSchema>;

export const AccessContextSchema = z.object({
  workspaceId: uuid(),
  ownerUserId: z.string(),
  ownerDisplayName: z.string().optional(),
  ownerEmail: z.string().optional(),
  isOwner: z.boolean(),
  isPrivate: z.boolean(),
  toggles: WorkspaceTogglesSchema,
  projects: z.array(ProjectAccessSchema),
  claudeSource: ClaudeSourceSchema,
});
export type AccessContext = z.infer<typeof AccessContextSchema>;

/** Opening a workspace takes no fields: any object validates to an empty one. */
export const OpenWorkspaceRequestSchema = z.object({});
export type OpenWorkspaceRequest = z.infer<typeof OpenWorkspaceRequestSchema>;

export const OpenWorkspaceResponseSchema = z.object({
  workspaceSessionId: uuid(),
});
export type OpenWorkspaceResponse = z.infer<typeof OpenWorkspaceResponseSchema>;

/** Push and identity events are accepted with dots and with colons. */
export const ActivityEventTypeSchema = z.enum([
  "git.push",
  "git.identity.set",
  "git:push",
  "git:identity:set",
  "workspace.visibility.changed",
  "workspace:created",
  "workspace:deleted",
  "session:opened",
  "session:closed",
  "project:setup:completed",
  "project:setup:failed",
  "claude:sub:switched",
]);
export type ActivityEventType = z.infer<typeof ActivityEventTypeSchema>;

export const ActivityEventSchema = z.object({
  id: uuid(),
  workspaceId: uuid(),
  workspaceSessionId: uuid().nullable(),
  actorUserId: z.string(),
  eventType: ActivityEventTypeSchema,
  projectRepoId: z.string().nullable(),
  worktreeBranch: z.string().nullable(),
  detail: JsonMapSchema.nullable(),
  createdAt: z.string(),
});
export type ActivityEvent = z.infer<typeof ActivityEventSchema>;

export const ActivityFeedResponseSchema = z.object({
  events: z.array(ActivityEventSchema),
  nextCursor: z.string().nullable(),
});
export type ActivityFeedResponse = z.infer<typeof ActivityFeedResponseSchema>;

export const PostActivityRequestSchema = z.object({
  workspaceId: uuid(),
  workspaceSessionId: uuid().nullable(),
  eventType: ActivityEventTypeSchema,
  projectRepoId: z.string().nullable(),
  worktreeBranch: z.string().nullable(),
  detail: JsonMapSchema.nullable(),
});
export type PostActivityRequest = z.infer<typeof PostActivityRequestSchema>;

export const SessionCredentialsRequestSchema = z.object({
  workspaceSessionId: uuid(),
});
export type SessionCredentialsRequest = z.infer<typeof SessionCredentialsRequestSchema>;

export const SessionCredentialsResponseSchema = z.object({
  driverUserId: z.string(),
  authorName: z.string(),
  authorEmail: z.string(),
  sshKeys: StringMapSchema,
  claudeCandidates: z.array(ClaudeCandidateSchema),
});
export type SessionCredentialsResponse = z.infer<typeof SessionCredentialsResponseSchema>;

export const WorkspaceSettingsPatchSchema = z
  .object({
    name: z.string().min(1).max(120).optional(),
    claudeModel: z.string().min(1).max(64).nullish(),
    allowPush: z.boolean().optional(),
    allowMemberProjectEdits: z.boolean().optional(),
    isPrivate: z.boolean().optional(),
    claudeSource: ClaudeSourceSchema.optional(),
  })
  .refine(hasAnyField, { error: AT_LEAST_ONE_FIELD });
export type WorkspaceSettingsPatch = z.infer<typeof WorkspaceSettingsPatchSchema>;
