import { z } from "zod";
import { ClaudeSourceSchema, JsonMapSchema, relayed, SessionKindSchema, StringMapSchema, uuid } from "./common.ts";
import { ClaudeAvailableCandidateSchema } from "./auth.ts";
import { UserCredentialsResponseSchema } from "./users.ts";
import { FileEntrySchema } from "./files.ts";
import { SetupStepSchema } from "./projects.ts";

// WebSocket messages between the desktop, the cloud service and the daemons.
//
// Unknown keys: frames that the cloud service passes on between a daemon and
// its clients (every client frame but "auth", every frame that both a daemon
// and the cloud service send, and "device:env-health") keep keys they do not
// list, together with the objects nested in them that only messages use, so a
// field that a newer peer adds survives the hop. Frames that end at the peer
// that reads them drop unknown keys. Records shared with the HTTP API
// (`FileEntry`, `SetupStep`, `UserCredentialsResponse`,
// `ClaudeAvailableCandidate`) drop them everywhere; in particular a candidate
// never carries more than its source and owner name.

const deviceId = () => z.string().optional();

// Records nested in messages.

export const SessionInfoSchema = relayed({
  id: z.string(),
  kind: SessionKindSchema,
  createdAt: z.string(),
});
export type SessionInfo = z.infer<typeof SessionInfoSchema>;

export const WorktreeInfoSchema = relayed({
  id: z.string(),
  branch: z.string(),
  path: z.string(),
  title: z.string(),
  description: z.string(),
  sessions: z.array(SessionInfoSchema),
});
export type WorktreeInfo = z.infer<typeof WorktreeInfoSchema>;

export const ProjectInfoSchema = relayed({
  id: z.string(),
  name: z.string(),
  gitUrl: z.string().nullable(),
  worktrees: z.array(WorktreeInfoSchema),
});
export type ProjectInfo = z.infer<typeof ProjectInfoSchema>;

export const ToolStatusSchema = relayed({
  installed: z.boolean(),
  version: z.string().nullable(),
  minVersion: z.string(),
  ok: z.boolean(),
  reason: z.string().optional(),
  searched: z.array(z.string()).optional(),
});
export type ToolStatus = z.infer<typeof ToolStatusSchema>;

export const ProjectCredentialSchema = z.object({
  repoKey: z.string().min(1),
  sshHost: z.string().min(1),
  authorName: z.string().min(1),
  authorEmail: z.string().min(1),
});
export type ProjectCredential = z.infer<typeof ProjectCredentialSchema>;

export const CredentialsPayloadSchema = z.object({
  userId: z.string().min(1),
  claudeToken: z.string().nullable(),
  sshKeys: StringMapSchema,
  projects: z.array(ProjectCredentialSchema),
});
export type CredentialsPayload = z.infer<typeof CredentialsPayloadSchema>;

export const SessionOpenErrorCodeSchema = z.enum(["no_claude_sub"]);
export type SessionOpenErrorCode = z.infer<typeof SessionOpenErrorCodeSchema>;

export const WorkspaceSetupPhaseSchema = z.enum([
  "cloning",
  "downloading_assets",
  "booting_vm",
  "starting_services",
]);
export type WorkspaceSetupPhase = z.infer<typeof WorkspaceSetupPhaseSchema>;

export const TierSchema = z.enum(["free", "team", "enterprise"]);
export type Tier = z.infer<typeof TierSchema>;

export const TierLimitsSchema = z.object({
  tier: TierSchema,
  maxConnections: z.int(),
  maxDevices: z.int(),
  maxWorkspaces: z.int(),
  maxProjectsPerWorkspace: z.int(),
});
export type TierLimits = z.infer<typeof TierLimitsSchema>;

export const MobilePlatformSchema = z.enum(["android", "ios"]);
export type MobilePlatform = z.infer<typeof MobilePlatformSchema>;

// Session input and output.

export const SessionOutputSchema = relayed({
  type: z.literal("session:output"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  sessionId: z.string(),
  data: z.string(),
  userId: z.string().optional(),
});
export type SessionOutput = z.infer<typeof SessionOutputSchema>;

export const SessionInputSchema = relayed({
  type: z.literal("session:input"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  sessionId: z.string(),
  data: z.string(),
});
export type SessionInput = z.infer<typeof SessionInputSchema>;

export const SessionResizeSchema = relayed({
  type: z.literal("session:resize"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  sessionId: z.string(),
  cols: z.number(),
  rows: z.number(),
});
export type SessionResize = z.infer<typeof SessionResizeSchema>;

// Older names of the session input and output records.
export const TerminalOutputSchema = SessionOutputSchema;
export type TerminalOutput = SessionOutput;
export const ClaudeOutputSchema = SessionOutputSchema;
export type ClaudeOutput = SessionOutput;
export const TerminalInputSchema = SessionInputSchema;
export type TerminalInput = SessionInput;
export const ClaudeInputSchema = SessionInputSchema;
export type ClaudeInput = SessionInput;
export const TerminalResizeSchema = SessionResizeSchema;
export type TerminalResize = SessionResize;

// Files.

export const FileReadSchema = relayed({
  type: z.literal("file:read"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  path: z.string(),
});
export type FileRead = z.infer<typeof FileReadSchema>;

export const FileReadResponseSchema = relayed({
  type: z.literal("file:read:response"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  path: z.string(),
  content: z.string(),
  error: z.string().optional(),
});
export type FileReadResponse = z.infer<typeof FileReadResponseSchema>;

export const FileWriteSchema = relayed({
  type: z.literal("file:write"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  path: z.string(),
  content: z.string(),
});
export type FileWrite = z.infer<typeof FileWriteSchema>;

export const FileWriteResponseSchema = relayed({
  type: z.literal("file:write:response"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  path: z.string(),
  success: z.boolean(),
  error: z.string().optional(),
});
export type FileWriteResponse = z.infer<typeof FileWriteResponseSchema>;

export const FileListSchema = relayed({
  type: z.literal("file:list"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  path: z.string(),
});
export type FileList = z.infer<typeof FileListSchema>;

export const FileListResponseSchema = relayed({
  type: z.literal("file:list:response"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  path: z.string(),
  entries: z.array(FileEntrySchema),
  error: z.string().optional(),
});
export type FileListResponse = z.infer<typeof FileListResponseSchema>;

// Sessions and worktrees.

export const WorktreeListSchema = relayed({
  type: z.literal("worktree:list"),
  deviceId: deviceId(),
});
export type WorktreeList = z.infer<typeof WorktreeListSchema>;

export const WorktreeListResponseSchema = relayed({
  type: z.literal("worktree:list:response"),
  deviceId: deviceId(),
  projects: z.array(ProjectInfoSchema),
});
export type WorktreeListResponse = z.infer<typeof WorktreeListResponseSchema>;

export const SessionCreateSchema = relayed({
  type: z.literal("session:create"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  worktreePath: z.string().optional(),
  repoUrl: z.string().optional(),
  branch: z.string().optional(),
  kind: SessionKindSchema,
  model: z.string().optional(),
  workspaceSessionId: uuid().optional(),
  credentials: UserCredentialsResponseSchema.optional(),
});
export type SessionCreate = z.infer<typeof SessionCreateSchema>;

export const SessionCreatedSchema = relayed({
  type: z.literal("session:created"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  sessionId: z.string(),
  kind: SessionKindSchema,
});
export type SessionCreated = z.infer<typeof SessionCreatedSchema>;

export const SessionCreateFailedSchema = z.object({
  type: z.literal("session:create:failed"),
  workspaceId: z.string(),
  error: z.string(),
});
export type SessionCreateFailed = z.infer<typeof SessionCreateFailedSchema>;

export const SessionKillSchema = relayed({
  type: z.literal("session:kill"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  sessionId: z.string(),
});
export type SessionKill = z.infer<typeof SessionKillSchema>;

export const SessionEndedSchema = relayed({
  type: z.literal("session:ended"),
  deviceId: deviceId(),
  workspaceId: z.string(),
  sessionId: z.string(),
  kind: z.string().optional(),
  userId: z.string().optional(),
  durationSecs: z.number().optional(),
});
export type SessionEnded = z.infer<typeof SessionEndedSchema>;

/** Daemon to cloud service. */
export const SessionStartedEventSchema = z.object({
  type: z.literal("session:started"),
  deviceId: deviceId(),
  sessionId: z.string(),
  worktreeId: z.string(),
  kind: SessionKindSchema,
  userId: z.string().optional(),
});
export type SessionStartedEvent = z.infer<typeof SessionStartedEventSchema>;

export const WorktreeSetupSchema = relayed({
  type: z.literal("worktree:setup"),
  worktreeId: z.string(),
  steps: z.array(SetupStepSchema),
});
export type WorktreeSetup = z.infer<typeof WorktreeSetupSchema>;

// Projects and cloning.

export const ProjectSyncSchema = relayed({
  type: z.literal("project:sync"),
  deviceId: deviceId(),
  projects: z.array(ProjectInfoSchema),
});
export type ProjectSync = z.infer<typeof ProjectSyncSchema>;

export const CloneRequestSchema = relayed({
  type: z.literal("clone:request"),
  deviceId: deviceId(),
  gitUrl: z.string(),
  provider: z.enum(["github", "gitlab", "manual"]),
});
export type CloneRequest = z.infer<typeof CloneRequestSchema>;

export const CloneProgressSchema = relayed({
  type: z.literal("clone:progress"),
  deviceId: deviceId(),
  gitUrl: z.string(),
  status: z.enum(["cloning", "configuring", "complete", "error"]),
  error: z.string().optional(),
});
export type CloneProgress = z.infer<typeof CloneProgressSchema>;

// Authentication, limits and errors of the cloud link.

export const WsAuthSchema = z.object({
  type: z.literal("auth"),
  token: z.string(),
});
export type WsAuth = z.infer<typeof WsAuthSchema>;

export const WsAuthResultSchema = z.object({
  type: z.literal("auth:result"),
  success: z.boolean(),
  deviceId: deviceId(),
  error: z.string().optional(),
  current: z.int().optional(),
  max: z.int().optional(),
  tier: TierSchema.optional(),
  limits: TierLimitsSchema.optional(),
});
export type WsAuthResult = z.infer<typeof WsAuthResultSchema>;
export const AuthResultSchema = WsAuthResultSchema;
export type AuthResult = WsAuthResult;

export const LimitsUpdatedSchema = z.object({
  type: z.literal("limits:updated"),
  tier: TierSchema,
  maxConnections: z.int(),
  maxDevices: z.int(),
  maxWorkspaces: z.int(),
  maxProjectsPerWorkspace: z.int(),
});
export type LimitsUpdated = z.infer<typeof LimitsUpdatedSchema>;

export const WsErrorSchema = z.object({
  type: z.literal("error"),
  message: z.string(),
  /** The `type` of the frame that caused the error. */
  originalType: z.string().optional(),
});
export type WsError = z.infer<typeof WsErrorSchema>;

// Daemon identification (daemon to cloud service).

export const DaemonDeviceInfoSchema = z.object({
  name: z.string(),
  os: z.string(),
  arch: z.string(),
  version: z.string(),
  diskFreeGb: z.number().optional(),
  ramTotalGb: z.number().optional(),
  cpuModel: z.string().optional(),
  cpuCores: z.number().optional(),
});
export type DaemonDeviceInfo = z.infer<typeof DaemonDeviceInfoSchema>;

export const DaemonIdentifySchema = z.object({
  type: z.literal("daemon:identify"),
  token: z.string(),
  device: DaemonDeviceInfoSchema,
});
export type DaemonIdentify = z.infer<typeof DaemonIdentifySchema>;

export const DaemonHeartbeatSchema = z.object({
  type: z.literal("daemon:heartbeat"),
  diskFreeGb: z.number().optional(),
  totalSessions: z.number(),
  activeSessions: z.number(),
});
export type DaemonHeartbeat = z.infer<typeof DaemonHeartbeatSchema>;

export const DeviceEnvHealthSchema = relayed({
  type: z.literal("device:env-health"),
  ready: z.boolean(),
  tools: z.record(z.string(), ToolStatusSchema),
  claudeAuth: z.boolean(),
  checkedAt: z.string(),
  messageId: z.string(),
});
export type DeviceEnvHealth = z.infer<typeof DeviceEnvHealthSchema>;

// Tunnels, attached mobile devices and builds.

export const TunnelCreatedSchema = relayed({
  type: z.literal("tunnel:created"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  port: z.number(),
  url: z.string(),
  subdomain: z.string(),
});
export type TunnelCreated = z.infer<typeof TunnelCreatedSchema>;

export const TunnelDestroyedSchema = relayed({
  type: z.literal("tunnel:destroyed"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  port: z.number(),
});
export type TunnelDestroyed = z.infer<typeof TunnelDestroyedSchema>;

export const UsbDeviceSchema = relayed({
  id: z.string(),
  name: z.string(),
  platform: MobilePlatformSchema,
  transport: z.literal("usb"),
});
export type UsbDevice = z.infer<typeof UsbDeviceSchema>;

export const DeviceUSBConnectedSchema = relayed({
  type: z.literal("device:usb:connected"),
  deviceId: deviceId(),
  usbDevice: UsbDeviceSchema,
});
export type DeviceUSBConnected = z.infer<typeof DeviceUSBConnectedSchema>;

export const DeviceUSBDisconnectedSchema = relayed({
  type: z.literal("device:usb:disconnected"),
  deviceId: deviceId(),
  usbDeviceId: z.string(),
});
export type DeviceUSBDisconnected = z.infer<typeof DeviceUSBDisconnectedSchema>;

export const BuildArtifactSchema = relayed({
  name: z.string(),
  size: z.number(),
  platform: MobilePlatformSchema,
  path: z.string(),
});
export type BuildArtifact = z.infer<typeof BuildArtifactSchema>;

export const BuildReadySchema = relayed({
  type: z.literal("build:ready"),
  deviceId: deviceId(),
  worktreeId: z.string(),
  artifact: BuildArtifactSchema,
});
export type BuildReady = z.infer<typeof BuildReadySchema>;

export const BuildProgressSchema = relayed({
  type: z.literal("build:progress"),
  deviceId: deviceId(),
  stage: z.enum(["transferring", "installing", "complete", "failed"]),
  percent: z.number(),
  message: z.string(),
});
export type BuildProgress = z.infer<typeof BuildProgressSchema>;

export const BuildInstallSchema = relayed({
  type: z.literal("build:install"),
  deviceId: deviceId(),
  targetDeviceId: z.string(),
  targetUsbDeviceId: z.string(),
  artifactPath: z.string(),
});
export type BuildInstall = z.infer<typeof BuildInstallSchema>;

export const BuildTransferStartSchema = z.object({
  type: z.literal("build:transfer:start"),
  targetDeviceId: z.string(),
  artifactName: z.string(),
  size: z.number(),
  totalChunks: z.number(),
  targetUsbDeviceId: z.string(),
});
export type BuildTransferStart = z.infer<typeof BuildTransferStartSchema>;

export const BuildTransferCompleteSchema = z.object({
  type: z.literal("build:transfer:complete"),
  targetDeviceId: z.string(),
  artifactName: z.string(),
});
export type BuildTransferComplete = z.infer<typeof BuildTransferCompleteSchema>;

// Claude subscription of a workspace session.

export const ClaudeSubFailureMessageSchema = relayed({
  type: z.literal("claude.sub.failure"),
  workspaceSessionId: uuid(),
  reason: z.enum(["expired", "limited", "unavailable"]),
  available: z.array(ClaudeAvailableCandidateSchema),
});
export type ClaudeSubFailureMessage = z.infer<typeof ClaudeSubFailureMessageSchema>;

export const ClaudeSubSwitchMessageSchema = relayed({
  type: z.literal("claude.sub.switch"),
  workspaceSessionId: uuid(),
  source: ClaudeSourceSchema,
});
export type ClaudeSubSwitchMessage = z.infer<typeof ClaudeSubSwitchMessageSchema>;

export const SessionOpenErrorSchema = relayed({
  type: z.literal("session:error"),
  code: SessionOpenErrorCodeSchema,
  workspaceSessionId: uuid(),
});
export type SessionOpenError = z.infer<typeof SessionOpenErrorSchema>;

// Workspace synchronisation and team events.

export const WorkspaceSyncProjectSchema = relayed({
  repoId: z.string(),
  provider: z.string(),
  fullName: z.string(),
  runtimes: z.array(z.string()).optional(),
});
export type WorkspaceSyncProject = z.infer<typeof WorkspaceSyncProjectSchema>;

export const WorkspaceSyncEntrySchema = relayed({
  id: uuid(),
  name: z.string(),
  branch: z.string(),
  claudeModel: z.string().nullish(),
  projects: z.array(WorkspaceSyncProjectSchema),
});
export type WorkspaceSyncEntry = z.infer<typeof WorkspaceSyncEntrySchema>;

/** Daemon to cloud service to clients; unlike most frames the device is required. */
export const WorkspaceSyncSchema = relayed({
  type: z.literal("workspace:sync"),
  deviceId: z.string(),
  workspaces: z.array(WorkspaceSyncEntrySchema),
});
export type WorkspaceSync = z.infer<typeof WorkspaceSyncSchema>;

/** Cloud service to clients. */
export const DeviceStatusSchema = z.object({
  type: z.literal("device:status"),
  deviceId: z.string(),
  isOnline: z.boolean(),
});
export type DeviceStatus = z.infer<typeof DeviceStatusSchema>;

export const ActivityNewEventSchema = z.object({
  workspaceId: z.string(),
  eventType: z.string(),
  actorUserId: z.string(),
  projectRepoId: z.string().nullable(),
  worktreeBranch: z.string().nullable(),
  detail: JsonMapSchema.nullable(),
});
export type ActivityNewEvent = z.infer<typeof ActivityNewEventSchema>;

/** Cloud service to clients. */
export const ActivityNewSchema = z.object({
  type: z.literal("activity:new"),
  event: ActivityNewEventSchema,
});
export type ActivityNew = z.infer<typeof ActivityNewSchema>;

// Workspace creation and credentials (between the cloud service and a daemon).

export const WorkspaceCreateProjectSchema = z.object({
  repoUrl: z.string().min(1),
  repoName: z.string().min(1),
  repoFullName: z.string().min(1),
  repoId: z.string().min(1),
  provider: z.enum(["github", "gitlab"]),
  branch: z.string().min(1),
  sourceBranch: z.string().optional(),
  envContent: z.string().optional(),
  setupCommands: z.array(z.string()).optional(),
  runtimes: z.array(z.string()).optional(),
});
export type WorkspaceCreateProject = z.infer<typeof WorkspaceCreateProjectSchema>;

/** Cloud service to daemon. */
export const WorkspaceCreateMessageSchema = z.object({
  type: z.literal("workspace:create"),
  requestId: z.string().min(1),
  name: z.string().min(1),
  workspaceId: uuid(),
  projects: z.array(WorkspaceCreateProjectSchema),
  model: z.string().optional(),
  services: z.array(z.string()).optional(),
  credentials: CredentialsPayloadSchema,
});
export type WorkspaceCreateMessage = z.infer<typeof WorkspaceCreateMessageSchema>;

/** The daemon's answer to "workspace:create", with the request's `requestId`. */
export const WorkspaceCreatedMessageSchema = z.object({
  type: z.literal("workspace:created"),
  requestId: z.string().min(1),
  workspaceId: uuid(),
  path: z.string().min(1),
});
export type WorkspaceCreatedMessage = z.infer<typeof WorkspaceCreatedMessageSchema>;

export const WorkspaceCreateFailedMessageSchema = z.object({
  type: z.literal("workspace:create:failed"),
  requestId: z.string().min(1),
  workspaceId: uuid(),
  error: z.string().min(1),
});
export type WorkspaceCreateFailedMessage = z.infer<typeof WorkspaceCreateFailedMessageSchema>;

/** Cloud service to daemon. */
export const CredentialsPushMessageSchema = z.object({
  type: z.literal("workspace:credentials:push"),
  workspaceId: z.string().min(1),
  userId: z.string().min(1),
  claudeToken: z.string().nullable(),
  sshKeys: StringMapSchema,
  projects: z.array(ProjectCredentialSchema),
});
export type CredentialsPushMessage = z.infer<typeof CredentialsPushMessageSchema>;

/** Cloud service to daemon. */
export const WorkspaceDeleteMessageSchema = z.object({
  type: z.literal("workspace:delete"),
  workspaceId: z.string().min(1),
});
export type WorkspaceDeleteMessage = z.infer<typeof WorkspaceDeleteMessageSchema>;

export const WorkspaceDeletedMessageSchema = z.object({
  type: z.literal("workspace:deleted"),
  workspaceId: z.string().min(1),
});
export type WorkspaceDeletedMessage = z.infer<typeof WorkspaceDeletedMessageSchema>;

export const CredentialsStaleMessageSchema = z.object({
  type: z.literal("workspace:credentials:stale"),
  workspaceId: z.string().min(1),
  userId: z.string().min(1),
  reason: z.enum(["git_auth_failed", "claude_token_expired"]),
  repoKey: z.string().optional(),
});
export type CredentialsStaleMessage = z.infer<typeof CredentialsStaleMessageSchema>;

// Workspace set-up progress (daemon to cloud service to clients).

export const WorkspaceSetupProgressSchema = relayed({
  type: z.literal("workspace:setup:progress"),
  workspaceId: uuid(),
  phase: WorkspaceSetupPhaseSchema,
  project: z.string().optional(),
  step: z.string().optional(),
  status: z.enum(["active", "done", "failed", "running"]),
  asset: z.string().optional(),
  downloadedBytes: z.number().optional(),
  totalBytes: z.number().optional(),
  clonePercent: z.number().optional(),
});
export type WorkspaceSetupProgress = z.infer<typeof WorkspaceSetupProgressSchema>;

export const WorkspaceSetupReadySchema = relayed({
  type: z.literal("workspace:setup:ready"),
  workspaceId: uuid(),
});
export type WorkspaceSetupReady = z.infer<typeof WorkspaceSetupReadySchema>;

export const WorkspaceSetupFailedSchema = relayed({
  type: z.literal("workspace:setup:failed"),
  workspaceId: uuid(),
  error: z.string(),
});
export type WorkspaceSetupFailed = z.infer<typeof WorkspaceSetupFailedSchema>;

// The three unions, discriminated on `type`.

/** A client to the cloud service or a daemon. */
export const ClientMessageSchema = z.discriminatedUnion("type", [
  WsAuthSchema,
  SessionInputSchema,
  SessionResizeSchema,
  FileReadSchema,
  FileWriteSchema,
  FileListSchema,
  WorktreeListSchema,
  SessionCreateSchema,
  SessionKillSchema,
  CloneRequestSchema,
  BuildInstallSchema,
  ClaudeSubSwitchMessageSchema,
]);
export type ClientMessage = z.infer<typeof ClientMessageSchema>;

/**
 * The cloud service to its clients. The cloud WebSocket delivers further
 * frame types besides these ("workspace:deleted", "device:added", …); a
 * client reads its frames as `WsFrame` and picks the fields it needs.
 */
export const ServerMessageSchema = z.discriminatedUnion("type", [
  WsAuthResultSchema,
  WsErrorSchema,
  SessionOutputSchema,
  FileReadResponseSchema,
  FileWriteResponseSchema,
  FileListResponseSchema,
  WorktreeListResponseSchema,
  SessionCreatedSchema,
  SessionEndedSchema,
  ProjectSyncSchema,
  CloneProgressSchema,
  TunnelCreatedSchema,
  TunnelDestroyedSchema,
  DeviceUSBConnectedSchema,
  DeviceUSBDisconnectedSchema,
  BuildReadySchema,
  BuildProgressSchema,
  WorktreeSetupSchema,
  ClaudeSubFailureMessageSchema,
  SessionOpenErrorSchema,
  WorkspaceSyncSchema,
  DeviceStatusSchema,
  ActivityNewSchema,
  WorkspaceSetupProgressSchema,
  WorkspaceSetupReadySchema,
  WorkspaceSetupFailedSchema,
]);
export type ServerMessage = z.infer<typeof ServerMessageSchema>;

/** A daemon to the cloud service. */
export const DaemonMessageSchema = z.discriminatedUnion("type", [
  DaemonIdentifySchema,
  DaemonHeartbeatSchema,
  SessionOutputSchema,
  FileReadResponseSchema,
  FileWriteResponseSchema,
  FileListResponseSchema,
  WorktreeListResponseSchema,
  SessionCreatedSchema,
  SessionEndedSchema,
  ProjectSyncSchema,
  CloneProgressSchema,
  SessionStartedEventSchema,
  TunnelCreatedSchema,
  TunnelDestroyedSchema,
  DeviceUSBConnectedSchema,
  DeviceUSBDisconnectedSchema,
  BuildReadySchema,
  BuildProgressSchema,
  BuildTransferStartSchema,
  BuildTransferCompleteSchema,
  WorktreeSetupSchema,
  ClaudeSubFailureMessageSchema,
  SessionOpenErrorSchema,
  WorkspaceSyncSchema,
  DeviceEnvHealthSchema,
  WorkspaceSetupProgressSchema,
  WorkspaceSetupReadySchema,
  WorkspaceSetupFailedSchema,
]);
export type DaemonMessage = z.infer<typeof DaemonMessageSchema>;

/**
 * Any frame of a WebSocket link: a JSON object with a string `type`, every
 * other key kept. Clients read the frames they handle through this and look
 * at the fields they need.
 */
export const WsFrameSchema = z.looseObject({
  type: z.string(),
});
export type WsFrame = z.infer<typeof WsFrameSchema>;
