// The two WebSocket endpoints: "/ws/client" (the app: one "auth" frame, then per-team pushes) and
// "/ws/daemon" (the daemon link of the stand-ins: a device token, then presence, VM
// configurations and workspace set-up going one way and workspace commands the other).
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket, type RawData } from "ws";
import { z } from "zod";
import {
  ActivityEventTypeSchema,
  DaemonHeartbeatSchema,
  DaemonIdentifySchema,
  UpdateDeviceRequestSchema,
  VmConfigHostSchema,
  VmConfigSchema,
  WorkspaceCreatedMessageSchema,
  WorkspaceCreateFailedMessageSchema,
  WorkspaceDeletedMessageSchema,
  WorkspaceSetupFailedSchema,
  WorkspaceSetupReadySchema,
  WsAuthSchema,
} from "@quillbeck/protocol";
import type { IdentityVerifier } from "./identity.ts";
import { now, type CloudState, type DeviceRecord, type Workspace } from "./state.ts";

export type Frame = { type: string } & Record<string, unknown>;

/** Close codes of the stand-in's sockets. */
export const CLOSE_UNAUTHENTICATED = 4401;
export const CLOSE_REPLACED = 4409;
export const CLOSE_DEVICE_REMOVED = 4410;

const AUTH_TIMEOUT_MS = 10_000;
const PING_INTERVAL_MS = 30_000;

/**
 * What a daemon sends over the link. The contract's daemon messages where they exist; three of
 * the stand-ins' own: "device:update" (mesh address and the like), "device:vm-configs:updated"
 * (the daemon's VM configurations) and "activity" (an activity entry of one of its workspaces).
 */
const DaemonFrameSchemas = {
  "daemon:heartbeat": DaemonHeartbeatSchema,
  "device:update": UpdateDeviceRequestSchema,
  "device:vm-configs:updated": z.object({ configs: z.array(VmConfigSchema), host: VmConfigHostSchema.nullable() }),
  "workspace:created": WorkspaceCreatedMessageSchema,
  "workspace:create:failed": WorkspaceCreateFailedMessageSchema,
  "workspace:setup:ready": WorkspaceSetupReadySchema,
  "workspace:setup:failed": WorkspaceSetupFailedSchema,
  "workspace:deleted": WorkspaceDeletedMessageSchema,
  "activity": z.object({
    workspaceId: z.string(),
    workspaceSessionId: z.string().nullable().optional(),
    eventType: z.union([ActivityEventTypeSchema, z.string().min(1).max(64)]),
    actorUserId: z.string().optional(),
    projectRepoId: z.string().nullable().optional(),
    worktreeBranch: z.string().nullable().optional(),
    detail: z.record(z.string(), z.unknown()).nullable().optional(),
  }),
} as const;

interface ClientConn {
  ws: WebSocket;
  userId: string;
}

interface DaemonConn {
  ws: WebSocket;
  deviceId: string;
  tokenHash: string;
}

export interface HubHooks {
  /** Logs an activity entry and pushes "activity:new". */
  logActivity(entry: {
    teamId: string;
    workspaceId: string;
    actorUserId: string;
    eventType: string;
    workspaceSessionId?: string | null;
    projectRepoId?: string | null;
    worktreeBranch?: string | null;
    detail?: Record<string, unknown> | null;
  }): void;
  /** The "workspace:create" command for a workspace. */
  createCommand(w: Workspace): Frame;
}

export class Hub {
  private clientServer = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
  private daemonServer = new WebSocketServer({ noServer: true, maxPayload: 4 << 20 });
  private clients = new Set<ClientConn>();
  private daemons = new Map<string, DaemonConn>();
  private pinger: NodeJS.Timeout;
  hooks!: HubHooks;

  constructor(
    private state: CloudState,
    private identity: IdentityVerifier,
    private log: (line: string) => void,
  ) {
    this.clientServer.on("connection", (ws) => this.onClient(ws));
    this.daemonServer.on("connection", (ws) => this.onDaemon(ws));
    this.pinger = setInterval(() => this.ping(), PING_INTERVAL_MS);
    this.pinger.unref();
  }

  /** Takes over an HTTP upgrade for one of the two socket paths; false for any other path. */
  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer, path: string): boolean {
    const server = path === "/ws/client" ? this.clientServer : path === "/ws/daemon" ? this.daemonServer : null;
    if (!server) return false;
    server.handleUpgrade(req, socket, head, (ws) => server.emit("connection", ws, req));
    return true;
  }

  // App clients -------------------------------------------------------------------------------

  private onClient(ws: WebSocket): void {
    let conn: ClientConn | null = null;
    const timer = setTimeout(() => {
      if (!conn) ws.close(CLOSE_UNAUTHENTICATED, "auth timeout");
    }, AUTH_TIMEOUT_MS);
    ws.on("error", () => {});
    ws.on("close", () => {
      clearTimeout(timer);
      if (conn) this.clients.delete(conn);
    });
    let authStarted = false;
    ws.on("message", (data: RawData, isBinary: boolean) => {
      if (conn || authStarted) return; // the client sends nothing after "auth"
      authStarted = true;
      const frame = isBinary ? null : parseFrame(data);
      const reject = (error: string) => {
        send(ws, { type: "auth:result", success: false, error });
        ws.close(CLOSE_UNAUTHENTICATED, error);
      };
      const auth = WsAuthSchema.safeParse(frame);
      if (!auth.success || auth.data.token === "") {
        reject("expected an auth frame with a token");
        return;
      }
      this.identity.verify(auth.data.token).then(
        (who) => {
          if (ws.readyState !== ws.OPEN) return;
          const user = this.state.userFor(who.uid, who.email, who.name);
          conn = { ws, userId: user.id };
          this.clients.add(conn);
          clearTimeout(timer);
          send(ws, { type: "auth:result", success: true });
        },
        () => reject("invalid token"),
      );
    });
  }

  /** Sends a frame to every authenticated client of a member of the team. */
  pushToTeam(teamId: string, frame: Frame): number {
    let n = 0;
    for (const c of this.clients) {
      if (this.state.isMember(c.userId, teamId)) {
        send(c.ws, frame);
        n++;
      }
    }
    return n;
  }

  pushToUser(userId: string, frame: Frame): number {
    let n = 0;
    for (const c of this.clients) {
      if (c.userId === userId) {
        send(c.ws, frame);
        n++;
      }
    }
    return n;
  }

  pushToAll(frame: Frame): number {
    for (const c of this.clients) send(c.ws, frame);
    return this.clients.size;
  }

  /** Closes a user's sockets (account deleted). */
  dropUser(userId: string): void {
    for (const c of this.clients) if (c.userId === userId) c.ws.close(CLOSE_UNAUTHENTICATED, "account deleted");
  }

  // Daemon link -------------------------------------------------------------------------------

  private onDaemon(ws: WebSocket): void {
    let conn: DaemonConn | null = null;
    const timer = setTimeout(() => {
      if (!conn) ws.close(CLOSE_UNAUTHENTICATED, "identify timeout");
    }, AUTH_TIMEOUT_MS);
    ws.on("error", () => {});
    ws.on("close", () => {
      clearTimeout(timer);
      if (conn && this.daemons.get(conn.deviceId) === conn) {
        this.daemons.delete(conn.deviceId);
        this.state.linked.delete(conn.deviceId);
        const device = this.state.devices.get(conn.deviceId);
        if (device) {
          device.lastSeenAt = now();
          this.pushStatus(device);
        }
        this.log(`daemon link closed: device ${conn.deviceId}`);
      }
    });
    ws.on("message", (data: RawData, isBinary: boolean) => {
      const frame = isBinary ? null : parseFrame(data);
      if (!conn) {
        const hello = DaemonIdentifySchema.safeParse(frame);
        const device = hello.success ? this.state.deviceByToken(hello.data.token) : undefined;
        if (!hello.success || !device) {
          send(ws, { type: "daemon:identify:result", success: false, error: "invalid device token" });
          ws.close(CLOSE_UNAUTHENTICATED, "invalid device token");
          return;
        }
        clearTimeout(timer);
        conn = { ws, deviceId: device.id, tokenHash: device.tokenHash };
        this.attach(conn, device, hello.data.device);
        return;
      }
      if (!frame) return;
      try {
        this.onDaemonFrame(conn, frame);
      } catch (e) {
        this.log(`daemon frame ${frame.type} failed: ${(e as Error).message}`);
      }
    });
  }

  private attach(conn: DaemonConn, device: DeviceRecord, facts: z.infer<typeof DaemonIdentifySchema>["device"]): void {
    const previous = this.daemons.get(device.id);
    this.daemons.set(device.id, conn);
    if (previous) previous.ws.close(CLOSE_REPLACED, "replaced by a newer link");
    this.state.linked.add(device.id);
    if (facts) {
      if (facts.os) device.os = facts.os;
      if (facts.arch) device.arch = facts.arch;
      if (facts.version) device.daemonVersion = facts.version;
      if (facts.diskFreeGb !== undefined) device.diskFreeGb = facts.diskFreeGb;
      if (facts.ramTotalGb !== undefined) device.ramTotalGb = facts.ramTotalGb;
      if (facts.cpuModel) device.cpuModel = facts.cpuModel;
      if (facts.cpuCores) device.cpuCores = facts.cpuCores;
    }
    device.lastSeenAt = now();
    this.log(`daemon link up: device ${device.id}`);
    send(conn.ws, { type: "daemon:identify:result", success: true, deviceId: device.id, teamId: device.teamId });
    this.pushStatus(device);
    // Workspaces created while the device was offline reach it now.
    for (const w of this.state.workspaces.values()) {
      if (w.deviceId === device.id && !w.delivered) this.sendCreate(w);
    }
  }

  private onDaemonFrame(conn: DaemonConn, frame: Frame): void {
    const device = this.state.devices.get(conn.deviceId);
    if (!device || device.tokenHash !== conn.tokenHash) {
      conn.ws.close(CLOSE_DEVICE_REMOVED, "device token no longer valid");
      return;
    }
    device.lastSeenAt = now();
    const type = frame.type as keyof typeof DaemonFrameSchemas;
    if (type === ("device:env-health" as string)) {
      this.pushAboutDevice(device, { ...frame, deviceId: device.id });
      return;
    }
    if (type === ("workspace:sync" as string)) {
      this.pushToTeam(device.teamId, { ...frame, deviceId: device.id });
      return;
    }
    if (!Object.hasOwn(DaemonFrameSchemas, type)) return; // frames of other kinds are not the stand-in's business
    const schema = DaemonFrameSchemas[type];
    const parsed = schema.safeParse(frame);
    if (!parsed.success) {
      send(conn.ws, { type: "error", originalType: frame.type, message: parsed.error.issues[0]?.message ?? "invalid" });
      return;
    }
    const body = parsed.data as Record<string, any>;
    const workspace = (): Workspace | undefined => {
      const w = this.state.workspaces.get(String(body.workspaceId));
      return w && w.deviceId === device.id ? w : undefined;
    };
    switch (type) {
      case "daemon:heartbeat":
        if (body.diskFreeGb !== undefined) device.diskFreeGb = body.diskFreeGb;
        if (body.totalSessions !== undefined) device.totalSessions = body.totalSessions;
        if (body.activeSessions !== undefined) device.activeSessions = body.activeSessions;
        break;
      case "device:update": {
        if (body.name !== undefined) device.name = body.name;
        if (body.discoverable !== undefined) device.discoverable = body.discoverable;
        if (body.tailscaleIp !== undefined) device.tailscaleIp = body.tailscaleIp;
        if (body.headscaleNodeId !== undefined) device.headscaleNodeId = body.headscaleNodeId;
        const d = this.state.deviceRecord(device);
        this.pushAboutDevice(device, {
          type: "device:added",
          device: { id: d.id, name: d.name, os: d.os, arch: d.arch, isOnline: d.isOnline },
        });
        break;
      }
      case "device:vm-configs:updated":
        device.vmConfigs = body.configs;
        device.vmConfigHost = body.host;
        this.pushAboutDevice(device, {
          type: "device:vm-configs:updated",
          deviceId: device.id,
          configs: device.vmConfigs,
          host: device.vmConfigHost,
        });
        break;
      case "workspace:created": {
        const w = workspace();
        if (w) w.path = body.path ?? null;
        break;
      }
      case "workspace:create:failed":
      case "workspace:setup:failed": {
        const w = workspace();
        if (!w) break;
        w.setupStatus = "failed";
        const error = body.error ?? "set-up failed";
        this.pushToTeam(w.teamId, { type: "workspace:setup:failed", workspaceId: w.id, error });
        this.hooks.logActivity({
          teamId: w.teamId,
          workspaceId: w.id,
          actorUserId: w.ownerId,
          eventType: "workspace:setup:failed",
          detail: { error },
        });
        break;
      }
      case "workspace:setup:ready": {
        const w = workspace();
        if (!w) break;
        w.setupStatus = "ready";
        this.pushToTeam(w.teamId, { type: "workspace:setup:ready", workspaceId: w.id });
        this.hooks.logActivity({ teamId: w.teamId, workspaceId: w.id, actorUserId: w.ownerId, eventType: "workspace:setup:ready" });
        break;
      }
      case "workspace:deleted":
        break;
      case "activity": {
        const w = workspace();
        if (!w) break;
        this.hooks.logActivity({
          teamId: w.teamId,
          workspaceId: w.id,
          actorUserId: body.actorUserId ?? w.ownerId,
          eventType: body.eventType,
          workspaceSessionId: body.workspaceSessionId ?? null,
          projectRepoId: body.projectRepoId ?? null,
          worktreeBranch: body.worktreeBranch ?? null,
          detail: body.detail ?? null,
        });
        break;
      }
    }
  }

  /** Frames about a device go to the team when it is discoverable, else to its owner only. */
  pushAboutDevice(device: DeviceRecord, frame: Frame): number {
    if (device.discoverable) return this.pushToTeam(device.teamId, frame);
    return this.state.isMember(device.userId, device.teamId) ? this.pushToUser(device.userId, frame) : 0;
  }

  pushStatus(device: DeviceRecord): void {
    this.pushAboutDevice(device, {
      type: "device:status",
      deviceId: device.id,
      isOnline: this.state.isOnline(device),
    });
  }

  /** Sends a command to a device's daemon; false when the device has no link. */
  sendToDaemon(deviceId: string, frame: Frame): boolean {
    const conn = this.daemons.get(deviceId);
    if (!conn) return false;
    send(conn.ws, frame);
    return true;
  }

  sendCreate(w: Workspace): void {
    if (this.sendToDaemon(w.deviceId, this.hooks.createCommand(w))) w.delivered = true;
  }

  /** Ends a device's link (device removed, or its token replaced). */
  dropDevice(deviceId: string, code = CLOSE_DEVICE_REMOVED, reason = "device removed"): void {
    const conn = this.daemons.get(deviceId);
    if (!conn) return;
    this.daemons.delete(deviceId);
    this.state.linked.delete(deviceId);
    conn.ws.close(code, reason);
  }

  dropAll(): void {
    for (const c of this.clients) c.ws.terminate();
    for (const d of this.daemons.values()) d.ws.terminate();
    this.clients.clear();
    this.daemons.clear();
    this.state.linked.clear();
  }

  private ping(): void {
    const sockets = [...this.clients].map((c) => c.ws).concat([...this.daemons.values()].map((d) => d.ws));
    for (const ws of sockets) {
      const alive = ws as WebSocket & { qbAlive?: boolean };
      if (alive.qbAlive === false) {
        ws.terminate();
        continue;
      }
      alive.qbAlive = false;
      ws.once("pong", () => (alive.qbAlive = true));
      ws.ping();
    }
  }

  close(): void {
    clearInterval(this.pinger);
    this.dropAll();
    this.clientServer.close();
    this.daemonServer.close();
  }
}

function parseFrame(data: RawData): Frame | null {
  try {
    const value = JSON.parse(data.toString());
    if (value && typeof value === "object" && !Array.isArray(value) && typeof value.type === "string") return value;
  } catch {
    // not JSON
  }
  return null;
}

function send(ws: WebSocket, frame: Frame): void {
  if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(frame));
}
