import { z } from "zod";
import { uuid } from "./common.ts";

export const VmConfigSchema = z.object({
  id: z.string(),
  name: z.string(),
  vcpus: z.number(),
  memoryMb: z.number(),
  diskGb: z.number(),
  isDefault: z.boolean(),
  isSystem: z.boolean(),
});
export type VmConfig = z.infer<typeof VmConfigSchema>;

export const VmConfigHostSchema = z.object({
  cpuCores: z.number(),
  ramMb: z.number(),
  diskFreeGb: z.number(),
});
export type VmConfigHost = z.infer<typeof VmConfigHostSchema>;

export const DeviceSchema = z.object({
  id: uuid(),
  teamId: uuid(),
  userId: z.string(),
  name: z.string(),
  os: z.string(),
  arch: z.string(),
  daemonVersion: z.string(),
  /** The device's address in the mesh network. */
  tailscaleIp: z.string().nullable(),
  /** The device's node id at the mesh coordination server. */
  headscaleNodeId: z.string().nullable(),
  lastSeenAt: z.string(),
  createdAt: z.string(),
  isOnline: z.boolean(),
  discoverable: z.boolean(),
  diskFreeGb: z.number().nullable(),
  ramTotalGb: z.number().nullable(),
  cpuModel: z.string().nullable(),
  cpuCores: z.number().nullable(),
  totalSessions: z.number(),
  activeSessions: z.number(),
  vmConfigs: z.array(VmConfigSchema).default(() => []),
  vmConfigHost: VmConfigHostSchema.nullable().default(null),
});
export type Device = z.infer<typeof DeviceSchema>;
/** A device as a peer may send it, before defaults are filled in. */
export type DeviceInput = z.input<typeof DeviceSchema>;

export const DevicesResponseSchema = z.object({
  devices: z.array(DeviceSchema),
});
export type DevicesResponse = z.infer<typeof DevicesResponseSchema>;
export type DevicesResponseInput = z.input<typeof DevicesResponseSchema>;

export const RenameDeviceRequestSchema = z.object({
  name: z.string().min(1),
});
export type RenameDeviceRequest = z.infer<typeof RenameDeviceRequestSchema>;

export const FINGERPRINT_MESSAGE = "fingerprint must be 64-char SHA-256 hex";

export const RegisterDeviceRequestSchema = z.object({
  name: z.string().min(1).max(64),
  discoverable: z.boolean(),
  os: z.string(),
  arch: z.string(),
  daemonVersion: z.string(),
  diskFreeGb: z.number().min(0),
  ramTotalGb: z.number().min(0),
  cpuModel: z.string(),
  cpuCores: z.int().positive(),
  hostname: z.string().optional(),
  /**
   * SHA-256 of a stable per-machine identifier, 64 lower-case hex digits. The
   * cloud service deduplicates registrations on (user, fingerprint).
   */
  fingerprint: z.string().regex(/^[a-f0-9]{64}$/, FINGERPRINT_MESSAGE),
});
export type RegisterDeviceRequest = z.infer<typeof RegisterDeviceRequestSchema>;

export const UpdateDeviceRequestSchema = z.object({
  name: z.string().min(1).optional(),
  discoverable: z.boolean().optional(),
  tailscaleIp: z.ipv4().optional(),
  headscaleNodeId: z.string().min(1).optional(),
});
export type UpdateDeviceRequest = z.infer<typeof UpdateDeviceRequestSchema>;

/** A pre-authorisation key for joining the mesh network. */
export const MeshKeyResponseSchema = z.object({
  preauthKey: z.string(),
});
export type MeshKeyResponse = z.infer<typeof MeshKeyResponseSchema>;

export const MeshNodeSchema = z.object({
  deviceId: uuid(),
  deviceName: z.string(),
  tailscaleIp: z.string(),
  online: z.boolean(),
  userId: z.string(),
  userName: z.string().nullable(),
});
export type MeshNode = z.infer<typeof MeshNodeSchema>;

export const MeshStatusSchema = z.object({
  meshEnabled: z.boolean(),
  nodes: z.array(MeshNodeSchema),
});
export type MeshStatus = z.infer<typeof MeshStatusSchema>;

/** A daemon's description of its machine (GET "/system-info"). */
export interface SystemInfo {
  hostname: string;
  /** Operating system key, such as "darwin". */
  os: string;
  arch: string;
  cpuModel: string;
  cpuCores: number;
  ramTotalGb: number;
  diskFreeGb: number;
  osVersion: string;
  /** 64 lower-case hexadecimal digits: SHA-256 of a stable per-machine identifier. */
  fingerprint: string;
}

export const UpstreamStateSchema = z.enum(["ok", "retrying", "unauthorized", "never_connected"]);
export type UpstreamState = z.infer<typeof UpstreamStateSchema>;

export const DaemonInternalStatusSchema = z.object({
  provisioned: z.boolean(),
  upstreamState: UpstreamStateSchema,
  lastSyncedAt: z.string().nullable(),
  /** Null while the daemon holds no stored configuration. */
  deviceId: uuid().nullable(),
});
export type DaemonInternalStatus = z.infer<typeof DaemonInternalStatusSchema>;

export const ProvisionRequestSchema = z.object({
  deviceId: uuid(),
  apiToken: z.string().min(1),
  apiBaseUrl: z.url(),
});
export type ProvisionRequest = z.infer<typeof ProvisionRequestSchema>;

export const DaemonProvisionResponseSchema = z.object({
  ok: z.literal(true),
});
export type DaemonProvisionResponse = z.infer<typeof DaemonProvisionResponseSchema>;

export const VerifyResponseSchema = z.object({
  userId: z.string(),
  teamId: uuid(),
});
export type VerifyResponse = z.infer<typeof VerifyResponseSchema>;
