// Administrative endpoints (local secret): provisioning, and the test controls.
import { HttpError, intField, json, noContent, objectBody, stringField, type Router } from "../server/http.ts";
import { BOOT_STEPS } from "../workspace-setup.ts";
import type { Daemon } from "../daemon.ts";
import type { VmReadinessPhase } from "../state/snapshot.ts";
import { buildInfo } from "../build-info.ts";

const READINESS = new Set(["pulling", "verifying", "ready", "error"]);

export function internalRoutes(router: Router, d: Daemon): void {
  const admin = { admin: true };
  router.get("/internal/status", () => json(d.internalStatus()), admin);
  router.post(
    "/internal/provision",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const deviceId = stringField(body, "deviceId", { nonEmpty: true });
      const apiToken = stringField(body, "apiToken", { nonEmpty: true });
      const apiBaseUrl = stringField(body, "apiBaseUrl", { nonEmpty: true });
      try {
        const u = new URL(apiBaseUrl);
        if (u.protocol !== "http:" && u.protocol !== "https:") throw new Error("scheme");
      } catch {
        throw new HttpError(400, "apiBaseUrl: an http or https address expected");
      }
      d.provision({ deviceId, apiToken, apiBaseUrl });
      return json({ ok: true });
    },
    admin,
  );

  if (!buildInfo.testHooks) return;

  // Test controls: script what the stand-in answers. Each takes effect at once and is kept.
  router.post(
    "/internal/test/vm-readiness",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const phases = body.phases;
      if (!Array.isArray(phases) || phases.length === 0) throw new HttpError(400, "phases: a non-empty list expected");
      const checked: VmReadinessPhase[] = phases.map((p, i) => {
        const o = objectBody(p);
        if (typeof o.status !== "string" || !READINESS.has(o.status)) throw new HttpError(400, `phases[${i}].status: pulling, verifying, ready or error expected`);
        if (o.progress !== undefined && typeof o.progress !== "number") throw new HttpError(400, `phases[${i}].progress: number expected`);
        if (o.message !== undefined && typeof o.message !== "string") throw new HttpError(400, `phases[${i}].message: string expected`);
        const httpStatus = o.httpStatus;
        if (httpStatus !== undefined && (typeof httpStatus !== "number" || !Number.isInteger(httpStatus) || httpStatus < 200 || httpStatus > 599))
          throw new HttpError(400, `phases[${i}].httpStatus: an HTTP status expected`);
        if (o.hang !== undefined && typeof o.hang !== "boolean") throw new HttpError(400, `phases[${i}].hang: boolean expected`);
        return {
          status: o.status as VmReadinessPhase["status"],
          progress: o.progress as number | undefined,
          message: o.message as string | undefined,
          ...(httpStatus !== undefined ? { httpStatus: httpStatus as number } : {}),
          ...(o.hang ? { hang: true } : {}),
        };
      });
      d.snapshot.data.vmReadiness = checked;
      d.readinessIndex = 0;
      d.snapshot.save();
      return noContent();
    },
    admin,
  );
  router.post(
    "/internal/test/update",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const pick = (k: string) => {
        const v = body[k];
        if (v !== undefined && v !== null && typeof v !== "string") throw new HttpError(400, `${k}: string or null expected`);
        return (v as string | null | undefined) ?? null;
      };
      d.snapshot.data.updateScript = { latestVersion: pick("latestVersion"), error: pick("error"), minDesktopVersion: pick("minDesktopVersion") };
      d.snapshot.save();
      return noContent();
    },
    admin,
  );
  router.post(
    "/internal/test/forget-provisioning",
    () => {
      d.forgetProvisioning();
      return noContent();
    },
    admin,
  );
  router.post(
    "/internal/test/usb-devices",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      if (!Array.isArray(body.devices)) throw new HttpError(400, "devices: a list expected");
      // A device without its daemon named is one attached to this device.
      const own = d.identity?.deviceId;
      d.snapshot.data.usbDevices = body.devices.map((dev, i) => {
        const o = objectBody(dev);
        if (o.sourceDaemonId !== undefined && typeof o.sourceDaemonId !== "string") throw new HttpError(400, `devices[${i}].sourceDaemonId: string expected`);
        return own && o.sourceDaemonId === undefined ? { ...o, sourceDaemonId: own } : o;
      }) as never;
      d.snapshot.save();
      d.hub.broadcast({ type: "devices:updated", devices: d.snapshot.data.usbDevices });
      return noContent();
    },
    admin,
  );
  router.post(
    "/internal/test/mesh-peers",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const peers: Record<string, string> = {};
      for (const [ip, addr] of Object.entries(objectBody(body.peers))) {
        if (typeof addr !== "string" || !/^[^:\s]+:\d{1,5}$/.test(addr)) throw new HttpError(400, `peers.${ip}: "host:port" expected`);
        peers[ip] = addr;
      }
      d.snapshot.data.meshPeers = peers;
      d.snapshot.save();
      return noContent();
    },
    admin,
  );
  router.get("/internal/test/requests", () => json(d.record?.snapshot() ?? { requests: [], upgrades: {} }), admin);
  router.delete(
    "/internal/test/requests",
    () => {
      d.record?.clear();
      return noContent();
    },
    admin,
  );
  router.post(
    "/internal/test/next-answer",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const path = stringField(body, "path", { nonEmpty: true });
      if (!path.startsWith("/")) throw new HttpError(400, "path: an absolute path expected");
      const status = body.status;
      if (typeof status !== "number" || !Number.isInteger(status) || status < 200 || status > 599) throw new HttpError(400, "status: 200 to 599 expected");
      if (body.body !== undefined && typeof body.body !== "string") throw new HttpError(400, "body: string expected");
      const times = body.times ?? 1;
      if (typeof times !== "number" || !Number.isInteger(times) || times < 1) throw new HttpError(400, "times: a positive integer expected");
      d.record?.script(path, { status, body: (body.body as string | undefined) ?? "" }, times);
      return noContent();
    },
    admin,
  );
  router.post(
    "/internal/test/close-sockets",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const code = body.code;
      if (typeof code !== "number" || !Number.isInteger(code) || !(code === 1000 || (code >= 3000 && code <= 4999))) {
        throw new HttpError(400, "code: 1000 or 3000 to 4999 expected");
      }
      if (body.scope !== "mesh" && body.scope !== "all") throw new HttpError(400, 'scope: "mesh" or "all" expected');
      const reason = typeof body.reason === "string" ? body.reason : "closed by test control";
      let closed = 0;
      for (const ws of d.meshClients) {
        ws.close(code, reason);
        closed++;
      }
      if (body.scope === "mesh") closed += d.hub.closeMesh(code, reason);
      else {
        closed += d.hub.count;
        d.hub.closeAll(code, reason);
      }
      return json({ closed });
    },
    admin,
  );
  router.post(
    "/internal/test/broadcast",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      if (typeof body.type !== "string") throw new HttpError(400, "type: string expected");
      d.hub.broadcast(body);
      return noContent();
    },
    admin,
  );

  workspaceControls(router, d);
}

const SETUP_POINTS = new Set(["cloning", "downloading_assets", "booting_vm", "starting_services", ...BOOT_STEPS]);

/** Test controls of the workspace view: seeding, set-up pauses and failures, tunnels, reports. */
function workspaceControls(router: Router, d: Daemon): void {
  const admin = { admin: true };
  router.post(
    "/internal/test/workspaces",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const wait = ctx.url.searchParams.get("wait") !== "false";
      const out = await d.setup.create({ type: "workspace:create", requestId: `seed-${Date.now()}`, ...body }, { awaitSetup: wait });
      if ("error" in out) throw new HttpError(400, out.error);
      const rec = d.workspaces.get(body.workspaceId as string)!;
      return json({ path: out.path, setup: rec.setup });
    },
    admin,
  );
  router.post(
    "/internal/test/setup",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const point = (k: string) => {
        const v = stringField(body, k);
        if (!SETUP_POINTS.has(v)) throw new HttpError(400, `${k}: a phase or boot step expected`);
        return v;
      };
      if (body.pauseBefore !== undefined) d.setup.pause(point("pauseBefore"));
      if (body.release !== undefined) d.setup.release(body.release === true ? undefined : point("release"));
      if (body.failAt !== undefined) {
        d.setup.failAt = body.failAt === null ? null : { at: point("failAt"), error: stringField(body, "error", { nonEmpty: true }) };
      }
      if (body.timings !== undefined) {
        const t = objectBody(body.timings);
        for (const k of ["assetTickMs", "bootStepMs", "serviceMs"] as const) {
          if (t[k] !== undefined) d.setup.timings[k] = intField(t, k, 0, 60_000);
        }
      }
      return json({ timings: d.setup.timings, failAt: d.setup.failAt });
    },
    admin,
  );
  router.post(
    "/internal/test/tunnels",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      const workspaceId = stringField(body, "workspaceId", { nonEmpty: true });
      const port = intField(body, "port", 1, 65535);
      if (body.destroy === true) {
        if (!d.tunnels.destroy(workspaceId, port)) throw new HttpError(404, "no such tunnel");
        return noContent();
      }
      const url = body.url === undefined ? `http://127.0.0.1:${port}/` : stringField(body, "url");
      const subdomain = body.subdomain === undefined ? `${port}-${workspaceId.slice(0, 8)}` : stringField(body, "subdomain");
      return json(d.tunnels.create({ workspaceId, port, url, subdomain }));
    },
    admin,
  );
  router.post(
    "/internal/test/sessions",
    async (ctx) => {
      const body = objectBody(await ctx.body());
      if (body.claudeQuietMs !== undefined) d.sessions.claudeQuietMs = intField(body, "claudeQuietMs", 50, 60_000);
      if (body.bufferDelayMs !== undefined) d.sessions.nextBufferDelayMs = intField(body, "bufferDelayMs", 0, 60_000);
      if (body.failNext !== undefined) {
        const f = objectBody(body.failNext);
        const workspaceId = stringField(f, "workspaceId", { nonEmpty: true });
        const reason = stringField(f, "reason");
        if (reason !== "expired" && reason !== "limited" && reason !== "unavailable") throw new HttpError(400, 'failNext.reason: "expired", "limited" or "unavailable" expected');
        d.claudeFailNext.set(workspaceId, reason);
      }
      return noContent();
    },
    admin,
  );
  router.get("/internal/test/attachments", () => json(d.attachments.report()), admin);
  router.get("/internal/test/reconfigurations", () => json(d.reconfigurations), admin);
}
