// The cloud stand-in: HTTP API, the two WebSockets and the update manifest on one port.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { appOrigin, loadSettings, repoRoot } from "../../../config/load.mjs";
import { Hub } from "./hub.ts";
import { corsHeaders, CORS_HEADERS, CORS_METHODS, HttpError, MAX_ARTEFACT_BODY_BYTES, MAX_BODY_BYTES, readJsonBody, Router, sendReply, type Reply } from "./http.ts";
import { bearerToken, IdentityVerifier } from "./identity.ts";
import type { CloudOptions, Services } from "./routes/common.ts";
import { connectionRoutes } from "./routes/connections.ts";
import { deviceRoutes } from "./routes/devices.ts";
import { projectRoutes } from "./routes/projects.ts";
import { siteRoutes } from "./routes/site.ts";
import { landingRoutes } from "./landing.ts";
import { teamRoutes } from "./routes/teams.ts";
import { recordRequest, takeFailure, testControlRoutes, type TestControlState } from "./routes/testControls.ts";
import { userRoutes } from "./routes/users.ts";
import { workspaceCreateCommand, workspaceRoutes } from "./routes/workspaces.ts";
import { CloudState, now, type User } from "./state.ts";
import { Updates } from "./updates.ts";

export interface StartCloudOptions {
  host?: string;
  /** 0 picks a free port. */
  port?: number;
  /** host:port of the identity emulator. */
  emulatorHost: string;
  projectId?: string;
  /** Origins allowed by CORS and on the app socket; the app's own origin by default. */
  allowedOrigins?: string[];
  /** Landing site base; `<this server>/site` by default. */
  landingUrl?: string;
  deepLinkScheme?: string;
  testControls?: boolean;
  /** Build folder with keys/updater.key; `<repo>/build` (or $BUILD) by default. */
  buildDir?: string;
  appVersion?: string;
  /** Pack the built host into the update artefact. */
  packHost?: boolean;
  /** Whether the manifest offers an update from the start (true); `POST /__test/updates` changes it. */
  offerUpdate?: boolean;
  log?: (line: string) => void;
}

export interface RunningCloud {
  url: string;
  port: number;
  state: CloudState;
  services: Services;
  close(): Promise<void>;
}

export async function startCloud(opts: StartCloudOptions): Promise<RunningCloud> {
  const settings = loadSettings();
  const log = opts.log ?? ((line: string) => console.log(`[cloud] ${line}`));
  const host = opts.host ?? "127.0.0.1";
  const allowed = new Set(opts.allowedOrigins ?? [appOrigin(settings)]);
  const state = new CloudState();
  const identity = new IdentityVerifier(opts.projectId ?? settings.identity.projectId, opts.emulatorHost);
  const updates = new Updates({
    buildDir: opts.buildDir ?? join(repoRoot, process.env.BUILD ?? "build"),
    appVersion: opts.appVersion ?? settings.appVersion,
    packHost: opts.packHost ?? false,
  });
  if (opts.offerUpdate === false) updates.settings.available = false;
  const router = new Router<User>();
  const options: CloudOptions = {
    publicUrl: "",
    landingUrl: "",
    deepLinkScheme: opts.deepLinkScheme ?? settings.deepLinkScheme,
    testControls: opts.testControls ?? false,
  };
  const hub = new Hub(state, identity, log);
  const services: Services = {
    state,
    hub,
    identity,
    updates,
    options,
    log,
    logActivity(entry) {
      const record = {
        id: crypto.randomUUID(),
        teamId: entry.teamId,
        workspaceId: entry.workspaceId,
        workspaceSessionId: entry.workspaceSessionId ?? null,
        actorUserId: entry.actorUserId,
        eventType: entry.eventType,
        projectRepoId: entry.projectRepoId ?? null,
        worktreeBranch: entry.worktreeBranch ?? null,
        detail: entry.detail ?? null,
        createdAt: now(),
      };
      state.activity.push(record);
      if (state.activity.length > 5000) state.activity.splice(0, state.activity.length - 5000);
      hub.pushToTeam(entry.teamId, { type: "activity:new", event: record });
    },
  };
  hub.hooks = { logActivity: services.logActivity, createCommand: (w) => workspaceCreateCommand(services, w) };

  const controls: TestControlState = { failures: [], outbox: [], oauthOutcome: { value: null }, requests: [] };
  router.get("/healthz", () => ({ body: { ok: true } }), { auth: false });
  userRoutes(router, services);
  teamRoutes(router, services, controls.outbox);
  deviceRoutes(router, services);
  projectRoutes(router, services);
  workspaceRoutes(router, services);
  connectionRoutes(router, services, controls.oauthOutcome);
  siteRoutes(router, services);
  landingRoutes(router, services, opts.emulatorHost, settings.identity.apiKey);
  router.get("/updates/latest.json", async () => {
    const manifest = await updates.manifest(options.publicUrl);
    return manifest ? { body: manifest, headers: { "Cache-Control": "no-store" } } : { status: 204 };
  }, { auth: false });
  router.get("/updates/artefacts/:name", async ({ params }) => {
    const bytes = await updates.artefactBytes(params.name!);
    if (!bytes) throw new HttpError(404, "artefact_not_found");
    const headers: Record<string, string> = { "Content-Type": "application/gzip" };
    if (!updates.settings.contentLength) headers["Transfer-Encoding"] = "chunked";
    return { raw: bytes, headers };
  }, { auth: false });
  if (options.testControls) testControlRoutes(router, services, controls);

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const origin = req.headers.origin;
    let cors: Record<string, string> = {};
    try {
      if (origin !== undefined) {
        if (!allowed.has(origin)) throw new HttpError(403, "origin_not_allowed");
        cors = corsHeaders(origin);
      }
      const method = req.method ?? "GET";
      if (method === "OPTIONS") {
        sendReply(res, { status: 204 }, {
          ...cors,
          "Access-Control-Allow-Methods": CORS_METHODS,
          "Access-Control-Allow-Headers": CORS_HEADERS,
          "Access-Control-Max-Age": "600",
        });
        return;
      }
      const url = new URL(req.url ?? "/", "http://stand-in");
      const path = url.pathname.length > 1 ? url.pathname.replace(/\/+$/, "") : url.pathname;
      if (options.testControls && !path.startsWith("/__test/")) recordRequest(controls, req, method, path, url.search);
      let match: ReturnType<typeof router.match> | null = null;
      let matchError: unknown = null;
      try {
        match = router.match(method, path);
      } catch (e) {
        matchError = e;
      }
      const planted = options.testControls ? takeFailure(controls, method, path, match?.route.pattern ?? null) : null;
      if (planted) {
        if (planted.delayMs) await new Promise((r) => setTimeout(r, planted.delayMs));
        const reply: Reply = planted.raw !== undefined
          ? { status: planted.status, raw: planted.raw, headers: { "Content-Type": "text/plain; charset=utf-8" } }
          : { status: planted.status, body: planted.body };
        sendReply(res, reply, req.complete ? cors : { ...cors, Connection: "close" });
        return;
      }
      if (!match) throw matchError;
      let user: User | null = null;
      if (match.route.auth) {
        const token = bearerToken(req.headers.authorization);
        if (!token) throw new HttpError(401, "unauthenticated");
        const who = await identity.verify(token);
        user = state.userFor(who.uid, who.email, who.name);
      }
      const limit = options.testControls && path === "/__test/updates" ? MAX_ARTEFACT_BODY_BYTES : MAX_BODY_BYTES;
      const body = method === "GET" || method === "HEAD" ? undefined : await readJsonBody(req, limit);
      const reply: Reply = (await match.route.handler({
        req,
        method,
        path,
        query: url.searchParams,
        params: match.params,
        user: user as User,
        body,
      })) ?? { status: 204 };
      sendReply(res, reply, cors);
    } catch (e) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      // A request whose body was not read to its end cannot leave its connection reusable.
      if (!req.complete) cors = { ...cors, Connection: "close" };
      if (e instanceof HttpError) {
        sendReply(res, { status: e.status, body: e.body() }, cors);
      } else {
        log(`${req.method} ${req.url?.split("?")[0]} failed: ${(e as Error)?.stack ?? String(e)}`);
        sendReply(res, { status: 500, body: { error: "internal_error" } }, cors);
      }
    }
  };

  const server = createServer((req, res) => void handle(req, res));
  server.on("upgrade", (req, socket, head) => {
    const path = new URL(req.url ?? "/", "http://stand-in").pathname;
    const origin = req.headers.origin;
    if (origin !== undefined && !allowed.has(origin)) {
      socket.end("HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    if (!hub.handleUpgrade(req, socket, head, path)) {
      socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }
  });
  server.on("clientError", (_err, socket) => {
    if (socket.writable) socket.end("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  });

  await new Promise<void>((ok, fail) => {
    server.once("error", fail);
    server.listen(opts.port ?? settings.ports.cloud, host, () => ok());
  });
  const port = (server.address() as AddressInfo).port;
  const url = `http://${host}:${port}`;
  options.publicUrl = url;
  // The stand-in's own pages (landing site) may call it too.
  allowed.add(url);
  options.landingUrl = opts.landingUrl ?? `${url}/site`;
  log(`listening on ${url} (identity emulator ${opts.emulatorHost}, test controls ${options.testControls ? "on" : "off"})`);

  return {
    url,
    port,
    state,
    services,
    async close() {
      hub.close();
      server.closeAllConnections();
      await new Promise<void>((ok) => server.close(() => ok()));
      await identity.close();
    },
  };
}
