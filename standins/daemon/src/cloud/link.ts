// The provisioned daemon's link to the cloud stand-in. Everything the daemon says to the cloud
// goes through this one module: a WebSocket opened with the device token (so the device shows
// online), its mesh address, heartbeats, the VM configurations, and the question whether a mesh
// caller may reach this device.
import WebSocket from "ws";
import type { DeviceIdentity } from "../state/identity.ts";
import type { Logger } from "../log.ts";

export type UpstreamState = "never_connected" | "ok" | "retrying" | "unauthorized";

export interface DeviceFacts {
  name: string;
  os: string;
  arch: string;
  version: string;
  diskFreeGb: number;
  ramTotalGb: number;
  cpuModel: string;
  cpuCores: number;
}

export interface CloudLinkOptions {
  identity: DeviceIdentity;
  facts: () => DeviceFacts;
  heartbeat: () => { diskFreeGb: number; totalSessions: number; activeSessions: number };
  /** Called with the latest VM configurations to send after each (re)connection. */
  vmConfigs: () => { configs: unknown[]; host: unknown };
  log: Logger;
  onChange: () => void;
  /** This device's mesh address, reported to the cloud (the app reaches remote devices by it). */
  meshIp: string | null;
  /** Commands from the cloud (workspace creation and removal, credentials). */
  onCommand: (frame: Record<string, unknown>) => void;
}

const HEARTBEAT_MS = 30_000;
const MAX_BACKOFF_MS = 30_000;

export function cloudWsUrl(apiBaseUrl: string): string {
  const url = new URL(apiBaseUrl);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.pathname = `${url.pathname.replace(/\/$/, "")}/ws/daemon`;
  return url.toString();
}

export class CloudLink {
  state: UpstreamState = "never_connected";
  lastSyncedAt: string | null = null;
  /** The owning team, as the cloud names it when the link comes up. */
  teamId: string | null = null;
  private socket: WebSocket | null = null;
  private stopped = false;
  private backoff = 1000;
  private retryTimer: NodeJS.Timeout | null = null;
  private heartbeatTimer: NodeJS.Timeout | null = null;
  private readonly reach = new Map<string, { ok: boolean; token: string; until: number }>();

  constructor(private readonly opts: CloudLinkOptions) {}

  get identity(): DeviceIdentity {
    return this.opts.identity;
  }

  start(): void {
    this.connect();
  }

  stop(): void {
    this.stopped = true;
    if (this.retryTimer) clearTimeout(this.retryTimer);
    if (this.heartbeatTimer) clearInterval(this.heartbeatTimer);
    this.socket?.close(1000, "daemon stopping");
    this.socket = null;
  }

  private setState(state: UpstreamState): void {
    if (this.state === state) return;
    this.state = state;
    this.opts.onChange();
  }

  private synced(): void {
    this.lastSyncedAt = new Date().toISOString();
  }

  private connect(): void {
    if (this.stopped) return;
    let socket: WebSocket;
    try {
      socket = new WebSocket(cloudWsUrl(this.opts.identity.apiBaseUrl));
    } catch (err) {
      this.opts.log.warn(`cloud link: ${(err as Error).message}`);
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    socket.on("open", () => {
      socket.send(JSON.stringify({ type: "daemon:identify", token: this.opts.identity.apiToken, device: this.opts.facts() }));
    });
    socket.on("message", (data, isBinary) => {
      if (isBinary) return;
      let msg: { type?: string; success?: boolean; error?: string; teamId?: string } & Record<string, unknown>;
      try {
        msg = JSON.parse(data.toString());
      } catch {
        return;
      }
      if (msg.type === "daemon:identify:result" || msg.type === "auth:result") {
        if (msg.success) {
          this.backoff = 1000;
          if (typeof msg.teamId === "string") this.teamId = msg.teamId;
          this.synced();
          this.setState("ok");
          this.opts.onChange();
          if (this.opts.meshIp) this.send({ type: "device:update", tailscaleIp: this.opts.meshIp });
          this.sendVmConfigs();
          this.startHeartbeat();
        } else {
          this.opts.log.warn(`cloud link: device token refused: ${msg.error ?? "no reason given"}`);
          this.setState("unauthorized");
          socket.close(1000, "unauthorized");
        }
        return;
      }
      if (typeof msg.type === "string" && this.state === "ok") this.opts.onCommand(msg);
    });
    socket.on("unexpected-response", (_req, res) => {
      if (res.statusCode === 401 || res.statusCode === 403) this.setState("unauthorized");
      socket.terminate();
    });
    socket.on("error", (err) => this.opts.log.warn(`cloud link: ${err.message}`));
    socket.on("close", (code) => {
      if (this.socket === socket) this.socket = null;
      if (this.heartbeatTimer) clearInterval(this.heartbeatTimer);
      this.heartbeatTimer = null;
      if (this.stopped) return;
      if (code === 4401 || code === 4001) this.setState("unauthorized");
      if (this.state !== "unauthorized") this.setState("retrying");
      this.scheduleRetry();
    });
  }

  private scheduleRetry(): void {
    if (this.stopped) return;
    // An unauthorised token is tried again only rarely: it takes a re-provisioning to mend.
    const delay = this.state === "unauthorized" ? MAX_BACKOFF_MS : this.backoff;
    this.backoff = Math.min(this.backoff * 2, MAX_BACKOFF_MS);
    this.retryTimer = setTimeout(() => this.connect(), delay);
    this.retryTimer.unref();
  }

  private startHeartbeat(): void {
    if (this.heartbeatTimer) clearInterval(this.heartbeatTimer);
    this.heartbeatTimer = setInterval(() => {
      if (this.send({ type: "daemon:heartbeat", ...this.opts.heartbeat() })) this.synced();
    }, HEARTBEAT_MS);
    this.heartbeatTimer.unref();
  }

  send(message: object): boolean {
    const s = this.socket;
    if (!s || s.readyState !== WebSocket.OPEN || this.state !== "ok") return false;
    s.send(JSON.stringify(message));
    return true;
  }

  sendVmConfigs(): void {
    const { configs, host } = this.opts.vmConfigs();
    this.send({ type: "device:vm-configs:updated", configs, host });
  }

  /**
   * Whether the caller may reach this device: the cloud's device list, asked with the caller's
   * own ID token, holds the devices of the caller's team that the caller may see (their own and
   * the discoverable ones). Answers are kept for 30 s.
   */
  async mayReach(uid: string, idToken: string): Promise<boolean> {
    const cached = this.reach.get(uid);
    if (cached && cached.until > Date.now() && cached.token === idToken) return cached.ok;
    const url = new URL("devices", this.opts.identity.apiBaseUrl.replace(/\/?$/, "/"));
    const res = await fetch(url, { headers: { authorization: `Bearer ${idToken}` } });
    let ok: boolean;
    if (res.status === 401 || res.status === 403 || res.status === 404) ok = false;
    else if (!res.ok) throw new Error(`cloud answered ${res.status}`);
    else {
      const body = (await res.json()) as { devices?: { id?: unknown }[] };
      ok = Array.isArray(body.devices) && body.devices.some((d) => d.id === this.opts.identity.deviceId);
    }
    this.reach.set(uid, { ok, token: idToken, until: Date.now() + 30_000 });
    if (this.reach.size > 1000) this.reach.clear();
    return ok;
  }
}
