// The daemon in its service mode: the state files, the loopback HTTP and WebSocket server with
// its origin, secret and mesh checks, the sessions, and the link to the cloud.
import { spawn } from "node:child_process";
import type { DaemonInternalStatus } from "@quillbeck/protocol";
import { randomUUID, timingSafeEqual } from "node:crypto";
import { closeSync, existsSync, mkdirSync, openSync, rmSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { Duplex } from "node:stream";
import { join } from "node:path";
import { WebSocketServer, type WebSocket } from "ws";
import { buildInfo } from "./build-info.ts";
import type { ServeOptions } from "./cli.ts";
import { CloudLink } from "./cloud/link.ts";
import { createLogger, type Logger } from "./log.ts";
import { systemInfo, vmHost } from "./machine.ts";
import { bearer, MeshAuthError, verifyMeshCaller } from "./mesh/auth.ts";
import { RequestRecord } from "./request-record.ts";
import { MESH_AUTH_FAILED_CODE, MESH_PREFIX, MeshPeers, proxyHttp, proxyWs } from "./mesh/proxy.ts";
import { executablePath, serviceDir, SERVICE_LABEL, statePaths, type StatePaths } from "./paths.ts";
import { internalRoutes } from "./routes/internal.ts";
import { machineRoutes } from "./routes/machine.ts";
import { sessionRoutes } from "./routes/sessions.ts";
import { updateRoutes } from "./routes/update.ts";
import { vmConfigRoutes } from "./routes/vm-configs.ts";
import { HttpError, parseJsonBody, readBody, Router, text, type Caller, type Reply, type RequestContext } from "./server/http.ts";
import { ServiceRegistry } from "./service/records.ts";
import { SessionManager } from "./sessions/manager.ts";
import { formatPidFile, newLocalSecret, parsePidFile, readTextOrNull, writeFileAtomic } from "./state/files.ts";
import { readIdentity, utcSeconds, writeIdentity, type DeviceIdentity } from "./state/identity.ts";
import { SnapshotStore, type VmReadinessPhase } from "./state/snapshot.ts";
import { UpdateManager } from "./update.ts";
import { mayView, Workspaces } from "./workspaces.ts";
import { WorkspaceSetup } from "./workspace-setup.ts";
import { fileRoutes } from "./routes/files.ts";
import { gitRoutes, workspaceStatus } from "./routes/git.ts";
import { searchRoutes } from "./routes/search.ts";
import { StatusWatch } from "./git/status-watch.ts";
import { Attachments } from "./workspace/projects.ts";
import { Tunnels } from "./workspace/tunnels.ts";
import { readdirSync } from "node:fs";
import { sessionMessages } from "./ws/session-messages.ts";
import { WsHub, type WsClient } from "./ws/hub.ts";

export function allowedOrigin(): string {
  return process.env.QUILLBECK_APP_ORIGIN || buildInfo.appOrigin;
}

function secretsEqual(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

export class Daemon {
  readonly paths: StatePaths;
  readonly log: Logger = createLogger("daemon");
  readonly version: string;
  readonly snapshot: SnapshotStore;
  readonly hub: WsHub;
  readonly sessions: SessionManager;
  readonly workspaces: Workspaces;
  readonly updates: UpdateManager;
  readonly setup: WorkspaceSetup;
  readonly attachments = new Attachments();
  readonly tunnels: Tunnels;
  readonly statusWatch: StatusWatch;
  /** Reconfigurations received (POST /workspaces/<id>/reconfigure), for the test control. */
  readonly reconfigurations: { workspaceId: string; runtimes: string[] }[] = [];
  /** Per workspace: the subscription failure its next Claude session exits with (test control). */
  readonly claudeFailNext = new Map<string, "expired" | "limited" | "unavailable">();
  readonly router = new Router();
  readonly peers: MeshPeers;
  readonly origin = allowedOrigin();
  /** What arrived, and scripted answers (test hooks only). */
  readonly record: RequestRecord | null = buildInfo.testHooks ? new RequestRecord(() => this.secret) : null;
  identity: DeviceIdentity | null;
  cloud: CloudLink | null = null;
  readinessIndex = 0;
  private secret = "";
  private server: Server | null = null;
  /** The app's sockets to this daemon's mesh proxy. */
  readonly meshClients = new Set<WebSocket>();
  private wss = new WebSocketServer({ noServer: true, maxPayload: 16 * 1024 * 1024 });
  private stopping = false;

  constructor(readonly opts: ServeOptions) {
    this.paths = statePaths(opts.stateDir);
    this.snapshot = new SnapshotStore(this.paths.standinState);
    this.version = this.snapshot.data.appliedVersion ?? buildInfo.version;
    this.identity = readIdentity(this.paths.identity);
    this.hub = new WsHub(this.log);
    if (this.record) this.hub.received = (m) => this.record?.noteMessage(m);
    this.workspaces = new Workspaces(this.paths.workspaces, (line) => this.log.warn(line));
    this.workspaces.load();
    this.hub.setVisibility((caller, workspaceId) => {
      const rec = this.workspaces.get(workspaceId);
      return rec ? mayView(rec, caller) : true;
    });
    this.hub.onClose((client) => this.attachments.detach(client.id));
    this.tunnels = new Tunnels((m) => this.hub.broadcast(m));
    this.statusWatch = new StatusWatch(
      async (id) => {
        const rec = this.workspaces.get(id);
        return rec ? workspaceStatus(this, rec) : null;
      },
      (m) => this.hub.broadcast(m),
    );
    this.workspaces.onChange((id) => this.statusWatch.changed(id));
    this.sessions = new SessionManager(
      {
        broadcast: (m: { type?: unknown; workspaceId?: unknown }) => {
          this.hub.broadcast(m);
          // A session going idle may have changed files: caches drop, the status is looked at.
          if (m.type === "session:idle" && typeof m.workspaceId === "string" && this.workspaces.get(m.workspaceId)) this.workspaces.changed(m.workspaceId);
        },
      },
      join(this.paths.root, "run"),
    );
    this.updates = new UpdateManager({
      currentVersion: this.version,
      script: () => this.snapshot.data.updateScript,
      activeSessions: () => this.sessions.count,
      publish: (status) => this.hub.broadcast({ type: "daemon:update-status", ...status }),
    });
    this.setup = new WorkspaceSetup({
      broadcast: (m) => this.hub.broadcast(m),
      cloud: (m) => void this.cloud?.send(m),
      workspaces: this.workspaces,
      killSessions: (id) => this.sessions.killWorkspace(id),
      dropTunnels: (id) => {
        this.tunnels.dropWorkspace(id);
        this.statusWatch.forget(id);
      },
      stateRoot: this.paths.root,
      urlRewrites: () => gitHostRewrites(),
      log: (line) => this.log.info(line),
    });
    const envPeers = MeshPeers.fromEnv(process.env.QUILLBECK_MESH_PEERS);
    this.peers = new MeshPeers(() => ({ ...envPeers, ...this.snapshot.data.meshPeers }), buildInfo.defaultPort);
    if (this.snapshot.data.vmConfigs.length === 0) {
      this.snapshot.data.vmConfigs.push({ id: randomUUID(), name: "Default", vcpus: 2, memoryMb: 4096, diskGb: 25, isDefault: true, isSystem: true });
    }
    machineRoutes(this.router, this);
    internalRoutes(this.router, this);
    updateRoutes(this.router, this);
    vmConfigRoutes(this.router, this);
    sessionRoutes(this.router, this);
    fileRoutes(this.router, this);
    searchRoutes(this.router, this);
    gitRoutes(this.router, this);
    sessionMessages(this);
  }

  async start(): Promise<void> {
    mkdirSync(this.paths.root, { recursive: true });
    this.secret = newLocalSecret();
    // Test control: a daemon that starts and registers but never serves its port.
    const neverServe = buildInfo.testHooks && !this.opts.client && existsSync(this.paths.neverServe);
    // The port first: an instance that cannot serve leaves the running one's files alone.
    if (!this.opts.client && !neverServe) await this.listen();
    writeFileAtomic(this.paths.localSecret, `${this.secret}\n`, 0o600);
    this.snapshot.save();
    writeFileAtomic(this.paths.pidFile, formatPidFile({ pid: process.pid, port: this.opts.port, version: this.version }), 0o644);
    this.log.info(`${this.opts.client ? "client mode, no local server" : neverServe ? "never-serve test control: not serving" : `serving on 127.0.0.1:${this.opts.port}`}; version ${this.version}; state ${this.paths.root}`);
    if (this.identity) this.startCloudLink(this.identity);
  }

  private async listen(): Promise<void> {
    const server = createServer((req, res) => void this.handle(req, res));
    server.on("upgrade", (req, socket, head) => this.upgrade(req, socket, head));
    server.on("clientError", (_err, socket) => socket.destroy());
    // A restarted instance may start while the one before still lets go of the port.
    const deadline = Date.now() + 5_000;
    for (;;) {
      try {
        await new Promise<void>((ok, fail) => {
          server.once("error", fail);
          server.listen(this.opts.port, "127.0.0.1", () => {
            server.off("error", fail);
            ok();
          });
        });
        break;
      } catch (err) {
        if ((err as NodeJS.ErrnoException).code !== "EADDRINUSE" || Date.now() > deadline) {
          throw new Error(`cannot listen on 127.0.0.1:${this.opts.port}: ${(err as Error).message}`);
        }
        await new Promise((ok) => setTimeout(ok, 100));
      }
    }
    this.server = server;
  }

  // ---- requests -------------------------------------------------------------------------

  private corsHeaders(req: IncomingMessage): Record<string, string> {
    return req.headers.origin === this.origin ? { "access-control-allow-origin": this.origin, vary: "Origin" } : {};
  }

  /**
   * Who may send this request: the app (its own Origin), or another device's daemon through the
   * mesh (no Origin, an ID token that verifies, a member of this device's team).
   */
  private async caller(req: IncomingMessage, adminRoute: boolean): Promise<Caller> {
    const origin = req.headers.origin;
    if (origin !== undefined) {
      if (origin !== this.origin) throw new HttpError(403, "origin not allowed");
      return { kind: "app" };
    }
    const token = bearer(req.headers.authorization);
    if (token === null || adminRoute) throw new HttpError(403, "origin not allowed");
    try {
      const who = await verifyMeshCaller(token, (uid, idToken) => this.mayReach(uid, idToken));
      return { kind: "mesh", ...who };
    } catch (err) {
      throw new HttpError(401, err instanceof MeshAuthError ? `mesh authentication failed: ${err.message}` : "mesh authentication failed");
    }
  }

  async mayReach(uid: string, idToken: string): Promise<boolean> {
    if (!this.cloud) throw new Error("this device is not provisioned");
    return this.cloud.mayReach(uid, idToken);
  }

  /** This device's mesh address: QUILLBECK_MESH_IP, else 100.64.0.N for the port 19284 + N. */
  meshIp(): string | null {
    if (process.env.QUILLBECK_MESH_IP) return process.env.QUILLBECK_MESH_IP;
    const n = this.opts.port - buildInfo.defaultPort;
    return n >= 1 && n <= 254 ? `100.64.0.${n}` : null;
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const cors = this.corsHeaders(req);
    let reply: Reply;
    try {
      reply = await this.route(req, res, cors);
    } catch (err) {
      if (err instanceof HttpError) reply = text(err.message, err.status);
      else {
        this.log.warn(`${req.method} ${req.url?.split("?")[0]}: ${(err as Error).stack ?? err}`);
        reply = text(`internal error: ${(err as Error).message}`, 500);
      }
    }
    if (res.headersSent) {
      res.end();
      return;
    }
    res.writeHead(reply.status, { ...cors, ...reply.headers });
    res.end(req.method === "HEAD" ? undefined : reply.body);
  }

  private async route(req: IncomingMessage, res: ServerResponse, cors: Record<string, string>): Promise<Reply> {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const method = req.method ?? "GET";
    this.record?.note(req, url);
    const scripted = this.record?.take(method, url.pathname);
    if (scripted) return text(scripted.body, scripted.status);

    if (method === "OPTIONS") {
      if (req.headers.origin !== this.origin) throw new HttpError(403, "origin not allowed");
      const headers: Record<string, string> = {
        "access-control-allow-methods": "GET, HEAD, POST, PUT, DELETE, OPTIONS",
        "access-control-allow-headers": "Authorization, Content-Type",
        "access-control-max-age": "600",
      };
      if (req.headers["access-control-request-private-network"] === "true") headers["access-control-allow-private-network"] = "true";
      return { status: 204, headers };
    }

    if (url.pathname === MESH_PREFIX || url.pathname.startsWith(`${MESH_PREFIX}/`)) {
      if (req.headers.origin !== this.origin) throw new HttpError(403, "origin not allowed");
      if (!bearer(req.headers.authorization)) throw new HttpError(401, "mesh proxy: ID token missing");
      await proxyHttp(req, res, url, this.peers, cors);
      return { status: 200 };
    }

    const match = this.router.match(method, url.pathname);
    if (match instanceof HttpError) {
      // Refuse strangers before telling them which paths exist.
      await this.caller(req, false);
      throw match;
    }
    const caller = await this.caller(req, match.route.options.admin === true);
    if (match.route.options.admin) {
      const secret = bearer(req.headers.authorization);
      if (secret === null || !secretsEqual(secret, this.secret)) throw new HttpError(401, "invalid local secret");
    }
    let raw: Promise<Buffer> | null = null;
    const rawBody = () => (raw ??= readBody(req));
    const ctx: RequestContext = {
      req,
      res,
      url,
      params: match.params,
      caller,
      rawBody,
      body: async () => parseJsonBody(await rawBody()),
    };
    return match.route.handler(ctx);
  }

  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    let url: URL;
    try {
      url = new URL(req.url ?? "/", "http://127.0.0.1");
    } catch {
      socket.destroy();
      return;
    }
    socket.on("error", () => socket.destroy());
    this.record?.note(req, url, true);
    const refuse = (status: number, message: string) => {
      socket.end(`HTTP/1.1 ${status} ${message}\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(message)}\r\n\r\n${message}`);
    };
    const origin = req.headers.origin;
    if (url.pathname === `${MESH_PREFIX}/ws`) {
      if (origin !== this.origin) return refuse(403, "origin not allowed");
      this.wss.handleUpgrade(req, socket, head, (ws) => {
        this.meshClients.add(ws);
        ws.on("close", () => this.meshClients.delete(ws));
        proxyWs(ws, url, this.peers, this.log);
      });
      return;
    }
    if (url.pathname !== "/ws") return refuse(404, "not found");
    if (origin !== undefined && origin !== this.origin) return refuse(403, "origin not allowed");
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      if (origin === this.origin) {
        this.hub.attach(ws, { kind: "app" });
        return;
      }
      void this.authenticateMeshSocket(ws, bearer(req.headers.authorization));
    });
  }

  /**
   * A socket from another device's mesh proxy: the ID token comes as the upgrade's
   * Authorization header, or else as a first "mesh:auth" frame; failure closes with 4401.
   */
  private async authenticateMeshSocket(ws: WebSocket, headerToken: string | null): Promise<void> {
    // Frames that arrive while the check runs are kept and handled once it has passed.
    const early: string[] = [];
    let awaitingAuthFrame = headerToken === null;
    let authFrame: (token: string | null) => void = () => {};
    const frameToken = new Promise<string | null>((ok) => (authFrame = ok));
    const collect = (data: WebSocket.RawData, isBinary: boolean) => {
      if (isBinary) return;
      if (!awaitingAuthFrame) {
        early.push(data.toString());
        return;
      }
      awaitingAuthFrame = false;
      try {
        const msg = JSON.parse(data.toString());
        authFrame(msg && msg.type === "mesh:auth" && typeof msg.token === "string" && msg.token ? msg.token : null);
      } catch {
        authFrame(null);
      }
    };
    ws.on("message", collect);
    const timer = setTimeout(() => authFrame(null), 5000);
    try {
      const token = headerToken ?? (await frameToken);
      clearTimeout(timer);
      if (token === null) throw new MeshAuthError("no ID token");
      const who = await verifyMeshCaller(token, (uid, idToken) => this.mayReach(uid, idToken));
      ws.off("message", collect);
      if (ws.readyState !== ws.OPEN) return;
      this.hub.attach(ws, { kind: "mesh", ...who }, early);
    } catch (err) {
      clearTimeout(timer);
      ws.off("message", collect);
      const reason = err instanceof MeshAuthError ? err.message : "check failed";
      this.log.warn(`mesh socket refused: ${reason}`);
      ws.close(MESH_AUTH_FAILED_CODE, "mesh authentication failed");
    }
  }

  // ---- state used by the routes ---------------------------------------------------------

  internalStatus(): DaemonInternalStatus {
    return {
      provisioned: this.identity !== null,
      upstreamState: this.cloud?.state ?? "never_connected",
      lastSyncedAt: this.cloud?.lastSyncedAt ?? null,
      deviceId: this.identity?.deviceId ?? null,
    };
  }

  /** POST /internal/provision: store the identity (so it survives restarts) and reconnect. */
  provision(input: { deviceId: string; apiToken: string; apiBaseUrl: string }): void {
    const identity: DeviceIdentity = { ...input, provisionedAt: utcSeconds() };
    writeIdentity(this.paths.identity, identity);
    this.identity = identity;
    this.startCloudLink(identity);
    this.log.info(`provisioned as device ${identity.deviceId} (token of ${identity.apiToken.length} characters)`);
  }

  /** Test control: drop the identity, as after a lost configuration; the cloud link ends. */
  forgetProvisioning(): void {
    this.cloud?.stop();
    this.cloud = null;
    this.identity = null;
    rmSync(this.paths.identity, { force: true });
    this.log.info("provisioning forgotten");
  }

  private startCloudLink(identity: DeviceIdentity): void {
    this.cloud?.stop();
    const info = () => systemInfo(this.paths.root);
    this.cloud = new CloudLink({
      identity,
      facts: () => {
        const s = info();
        return { name: s.hostname, os: s.os, arch: s.arch, version: this.version, diskFreeGb: s.diskFreeGb, ramTotalGb: s.ramTotalGb, cpuModel: s.cpuModel, cpuCores: s.cpuCores };
      },
      heartbeat: () => ({ diskFreeGb: info().diskFreeGb, totalSessions: this.sessions.count, activeSessions: this.sessions.busyCount }),
      vmConfigs: () => ({ configs: this.snapshot.data.vmConfigs, host: vmHost(this.paths.root) }),
      log: createLogger("cloud-link"),
      onChange: () => {},
      meshIp: this.meshIp(),
      onCommand: (frame) => {
        if (!this.setup.handle(frame)) this.log.info(`cloud frame ${String(frame.type)} not handled`);
      },
    });
    this.cloud.start();
  }

  vmConfigsChanged(): void {
    this.snapshot.save();
    this.cloud?.sendVmConfigs();
  }

  /** GET /vm/readiness: the scripted phases in turn, one per request; the last one stays. */
  nextVmReadiness(): VmReadinessPhase {
    const phases = this.snapshot.data.vmReadiness.length ? this.snapshot.data.vmReadiness : [{ status: "ready" as const }];
    const phase = phases[Math.min(this.readinessIndex, phases.length - 1)];
    this.readinessIndex++;
    return phase;
  }

  /** "devices:connect" from a workspace page: a set-up that ended before it subscribed is told again. */
  onWorkspaceConnect(client: WsClient, workspaceId: string): void {
    const rec = this.workspaces.get(workspaceId);
    if (!rec || !mayView(rec, client.caller)) {
      this.log.info(`devices:connect for unknown workspace ${JSON.stringify(workspaceId)} ignored`);
      return;
    }
    this.attachments.attach(client.id, client.caller, workspaceId);
    this.setup.replay(workspaceId, (m) => client.send(m));
  }

  onWorkspaceDisconnect(client: WsClient, workspaceId: string): void {
    this.attachments.detach(client.id, workspaceId);
  }

  // ---- lifecycle ------------------------------------------------------------------------

  /** Stops serving: sessions hung up, sockets closed, daemon.pid removed when it is ours. */
  async stop(closeCode = 1001, reason = "daemon stopping"): Promise<void> {
    if (this.stopping) return;
    this.stopping = true;
    this.cloud?.stop();
    this.updates.stop();
    this.hub.closeAll(closeCode, reason);
    await this.sessions.killAll();
    await new Promise<void>((ok) => {
      if (!this.server) return ok();
      this.server.close(() => ok());
      this.server.closeAllConnections();
    });
    const pidRec = parsePidFile(readTextOrNull(this.paths.pidFile) ?? "");
    if (pidRec && pidRec.pid === process.pid) rmSync(this.paths.pidFile, { force: true });
  }

  /**
   * POST /update/restart: the daemon exits and its service starts it again. A ready update is
   * applied on the way: the new instance reports the ready version.
   */
  async restart(why: string): Promise<void> {
    if (this.stopping) return;
    const ready = this.updates.current().readyVersion;
    this.hub.broadcast({ type: "daemon:restarting", newVersion: ready ?? this.version });
    if (ready) {
      this.updates.applying();
      this.snapshot.data.appliedVersion = ready;
      this.snapshot.save();
    }
    this.log.info(`restarting (${why})`);
    await this.stop(1012, "daemon restarting");
    const registry = new ServiceRegistry(serviceDir());
    const rec = registry.read(SERVICE_LABEL);
    if (rec && rec.program === executablePath()) {
      registry.start(rec);
    } else {
      const out = openSync(this.paths.log, "a", 0o600);
      spawn(process.execPath, process.argv.slice(1), { detached: true, stdio: ["ignore", out, out] }).unref();
      closeSync(out);
    }
    process.exit(0);
  }
}

/**
 * Under the test setting, QUILLBECK_GIT_HOSTS_DIR names a folder of bare repositories laid out
 * as <host>/<owner>/<name>.git: the SSH-form addresses git@<host>:<owner>/<name>.git lead there.
 */
function gitHostRewrites(): Record<string, string> {
  const dir = process.env.QUILLBECK_GIT_HOSTS_DIR;
  if (!buildInfo.testHooks || !dir || !existsSync(dir)) return {};
  const out: Record<string, string> = {};
  for (const host of readdirSync(dir)) out[`git@${host}:`] = `file://${join(dir, host)}/`;
  return out;
}

export async function runService(opts: ServeOptions): Promise<void> {
  const daemon = new Daemon(opts);
  const shutdown = (signal: string) => {
    daemon.log.info(`${signal}: stopping`);
    void daemon.stop().then(() => process.exit(0));
  };
  process.on("SIGTERM", () => shutdown("SIGTERM"));
  process.on("SIGINT", () => shutdown("SIGINT"));
  process.on("SIGHUP", () => shutdown("SIGHUP"));
  process.on("uncaughtException", (err) => daemon.log.warn(`uncaught: ${err.stack ?? err}`));
  process.on("unhandledRejection", (err) => daemon.log.warn(`unhandled rejection: ${(err as Error)?.stack ?? err}`));
  await daemon.start();
  // A daemon without a server (client mode, or the never-serve test control) keeps its loop open.
  setInterval(() => {}, 1 << 30);
}
