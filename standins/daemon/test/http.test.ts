// The loopback server: who may call it, the subsystem-5 endpoints, and bad input.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { APP_ORIGIN, DaemonSandbox, freePort, ioregStandin } from "../src/harness.ts";

type Init = { method?: string; body?: string; headers?: Record<string, string> };

let s: DaemonSandbox;
let base: string;
beforeAll(async () => {
  s = new DaemonSandbox();
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const r = await s.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
});
afterAll(async () => {
  await s.dispose();
});

const call = (path: string, init: Init = {}) =>
  fetch(base + path, { ...init, headers: { origin: APP_ORIGIN, ...init.headers } });
const admin = (path: string, init: Init = {}) =>
  call(path, { ...init, headers: { authorization: `Bearer ${s.secret()}`, "content-type": "application/json", ...init.headers } });

describe("who may call the loopback server", () => {
  it("refuses other origins and requests without one, on HTTP and WebSocket, and answers CORS only for the app", async () => {
    for (const headers of [{ origin: "http://evil.example" }, { origin: "null" }, {} as Record<string, string>]) {
      const res = await fetch(`${base}/status`, { headers });
      expect(res.status, JSON.stringify(headers)).toBe(403);
      expect(res.headers.get("access-control-allow-origin")).toBeNull();
    }
    const ok = await call("/status");
    expect(ok.status).toBe(200);
    expect(ok.headers.get("access-control-allow-origin")).toBe(APP_ORIGIN);

    const preflight = await fetch(`${base}/internal/status`, {
      method: "OPTIONS",
      headers: { origin: APP_ORIGIN, "access-control-request-method": "GET", "access-control-request-headers": "authorization" },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe(APP_ORIGIN);
    expect(preflight.headers.get("access-control-allow-headers")).toMatch(/Authorization/);
    const badPreflight = await fetch(`${base}/status`, { method: "OPTIONS", headers: { origin: "http://evil.example" } });
    expect(badPreflight.status).toBe(403);
    expect(badPreflight.headers.get("access-control-allow-origin")).toBeNull();

    const wsUrl = base.replace("http", "ws") + "/ws";
    const refused = await new Promise<number>((ok) => {
      const ws = new WebSocket(wsUrl, { origin: "http://evil.example" });
      ws.on("unexpected-response", (_req, res) => ok(res.statusCode ?? 0));
      ws.on("open", () => ok(101));
      ws.on("error", () => {});
    });
    expect(refused).toBe(403);
  });

  it("administrative endpoints need the local secret, and stay out of reach of the mesh proxy", async () => {
    expect((await call("/internal/status")).status).toBe(401);
    expect((await call("/internal/status", { headers: { authorization: "Bearer wrong" } })).status).toBe(401);
    const res = await call("/internal/status", { headers: { authorization: `Bearer ${s.secret()}\n`.trim() } });
    expect(res.status).toBe(200);
    const proxied = await call("/mesh/proxy/internal/status?target=100.64.0.1", { headers: { authorization: `Bearer ${s.secret()}` } });
    expect(proxied.status).toBe(403);
  });

  it("answers unknown paths with 404, other methods with 405, and malformed bodies with a plain 400 that changes nothing", async () => {
    const missing = await call("/no/such/path");
    expect(missing.status).toBe(404);
    expect(await missing.text()).toBe("not found: /no/such/path");
    expect((await call("/status", { method: "DELETE" })).status).toBe(405);

    const before = await (await admin("/internal/status")).json();
    const bodies: [string | undefined, RegExp][] = [
      [undefined, /request body missing/],
      ["{not json", /malformed JSON body/],
      ["[1,2]", /must be a JSON object/],
      [JSON.stringify({ deviceId: "d", apiToken: "t" }), /apiBaseUrl: string expected/],
      [JSON.stringify({ deviceId: "", apiToken: "t", apiBaseUrl: "http://x" }), /deviceId: must not be empty/],
      [JSON.stringify({ deviceId: "d", apiToken: "t", apiBaseUrl: "file:///etc" }), /apiBaseUrl: an http or https address/],
    ];
    for (const [body, message] of bodies) {
      const res = await admin("/internal/provision", { method: "POST", body });
      expect(res.status, body).toBe(400);
      expect(await res.text(), body).toMatch(message);
    }
    expect(await (await admin("/internal/status")).json()).toEqual(before);

    // A body over the limit is answered 413, not a dropped connection, and the server goes on.
    const huge = await admin("/internal/provision", { method: "POST", body: "x".repeat(16 * 1024 * 1024 + 1) });
    expect(huge.status).toBe(413);
    expect(await huge.text()).toBe("request body larger than 16777216 bytes");
    expect(await (await admin("/internal/status")).json()).toEqual(before);
  });
});

describe("machine description and readiness", () => {
  it("reports the machine, with the fingerprint the host derives from the ioreg stand-in", async () => {
    const info = await (await call("/system-info")).json();
    expect(info).toMatchObject({
      hostname: expect.any(String),
      os: process.platform,
      arch: expect.any(String),
      cpuModel: expect.any(String),
      cpuCores: expect.any(Number),
      ramTotalGb: expect.any(Number),
      diskFreeGb: expect.any(Number),
      osVersion: expect.any(String),
    });
    expect(info.fingerprint).toMatch(/^[0-9a-f]{64}$/);
    // The host hashes the text between the quotes of the IOPlatformUUID line.
    const out = execFileSync(ioregStandin, ["-rd1", "-c", "IOPlatformExpertDevice"], { encoding: "utf8" });
    const line = out.split("\n").find((l) => l.includes("IOPlatformUUID"))!;
    const uuid = line.slice(line.indexOf("=") + 1).trim().replace(/^"+|"+$/g, "");
    expect(uuid).toMatch(/^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/);
    expect(info.fingerprint).toBe(createHash("sha256").update(uuid).digest("hex"));
  });

  it("answers VM readiness phases in turn as scripted, the last one staying", async () => {
    expect(await (await call("/vm/readiness")).json()).toEqual({ status: "ready" });
    const phases = [{ status: "pulling", progress: 42.6 }, { status: "verifying" }, { status: "error", message: "VM failed to boot" }];
    expect((await admin("/internal/test/vm-readiness", { method: "POST", body: JSON.stringify({ phases }) })).status).toBe(204);
    const seen = [];
    for (let i = 0; i < 4; i++) seen.push(await (await call("/vm/readiness")).json());
    expect(seen).toEqual([...phases, phases[2]]);
    const bad = await admin("/internal/test/vm-readiness", { method: "POST", body: JSON.stringify({ phases: [{ status: "done" }] }) });
    expect(bad.status).toBe(400);
    await admin("/internal/test/vm-readiness", { method: "POST", body: JSON.stringify({ phases: [{ status: "ready" }] }) });
  });

  it("answers a scripted HTTP status, or not at all", async () => {
    const phases = [{ status: "pulling", httpStatus: 503 }, { status: "pulling", hang: true }, { status: "ready" }];
    expect((await admin("/internal/test/vm-readiness", { method: "POST", body: JSON.stringify({ phases }) })).status).toBe(204);
    const refused = await call("/vm/readiness");
    expect([refused.status, await refused.text()]).toEqual([503, ""]);
    const hung = await fetch(`${base}/vm/readiness`, { headers: { origin: APP_ORIGIN }, signal: AbortSignal.timeout(300) }).then(
      () => "answered",
      (e: Error) => e.name,
    );
    expect(hung).toBe("TimeoutError");
    expect(await (await call("/vm/readiness")).json()).toEqual({ status: "ready" });
    for (const bad of [{ status: "ready", httpStatus: 42 }, { status: "ready", hang: "yes" }]) {
      const res = await admin("/internal/test/vm-readiness", { method: "POST", body: JSON.stringify({ phases: [bad] }) });
      expect(res.status).toBe(400);
    }
  });
});

describe("VM configurations", () => {
  it("creates, edits, makes default and deletes configurations; system ones stay", async () => {
    const list = async () => (await (await call("/vm-configs")).json()).configs as { id: string; name: string; isDefault: boolean; isSystem: boolean; memoryMb: number }[];
    const [system] = await list();
    expect(system).toMatchObject({ isSystem: true, isDefault: true });

    const created = await call("/vm-configs", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ name: " Large ", vcpus: 2, memoryMb: 2048, diskGb: 40 }) });
    expect(created.status).toBe(201);
    const large = await created.json();
    expect(large).toMatchObject({ name: "Large", vcpus: 2, memoryMb: 2048, diskGb: 40, isDefault: false, isSystem: false });

    expect((await call(`/vm-configs/${large.id}`, { method: "PUT", body: JSON.stringify({ name: "Larger", vcpus: 2, memoryMb: 3072, diskGb: 60 }) })).ok).toBe(true);
    expect((await call(`/vm-configs/${large.id}/default`, { method: "PUT" })).status).toBe(204);
    let configs = await list();
    expect(configs.find((c) => c.id === large.id)).toMatchObject({ name: "Larger", memoryMb: 3072, isDefault: true });
    expect(configs.find((c) => c.id === system.id)!.isDefault).toBe(false);

    const refusedSystem = await call(`/vm-configs/${system.id}`, { method: "DELETE" });
    expect(refusedSystem.status).toBe(409);
    expect(await refusedSystem.text()).toBe("System configurations cannot be deleted");
    expect((await call(`/vm-configs/${large.id}`, { method: "DELETE" })).status).toBe(204);
    configs = await list();
    expect(configs.map((c) => c.id)).toEqual([system.id]);
    expect(configs[0].isDefault).toBe(true);
    expect((await call(`/vm-configs/${large.id}`, { method: "DELETE" })).status).toBe(404);
  });

  it("refuses sizes outside the host's capacity, naming the field", async () => {
    const { host } = await (await call("/vm-configs")).json();
    const cases: [object, RegExp][] = [
      [{ name: "", vcpus: 1, memoryMb: 512, diskGb: 1 }, /^name: must not be empty$/],
      [{ name: "x", vcpus: host.cpuCores + 1, memoryMb: 512, diskGb: 1 }, /^vcpus: must be at most/],
      [{ name: "x", vcpus: 1, memoryMb: 255, diskGb: 1 }, /^memoryMb: must be at least 256$/],
      [{ name: "x", vcpus: 1, memoryMb: 512, diskGb: 0 }, /^diskGb: must be at least 1$/],
      [{ name: "x", vcpus: 1.5, memoryMb: 512, diskGb: 1 }, /^vcpus: whole number expected$/],
    ];
    for (const [body, message] of cases) {
      const res = await call("/vm-configs", { method: "POST", body: JSON.stringify(body) });
      expect(res.status, JSON.stringify(body)).toBe(400);
      expect(await res.text()).toMatch(message);
    }
    expect((await (await call("/vm-configs")).json()).configs).toHaveLength(1);
  });
});

describe("update status", () => {
  it("a check finds nothing newer by default, or the scripted version, ready to apply", async () => {
    const status = await (await call("/update-status")).json();
    expect(status).toEqual({ currentVersion: "0.8.52", latestVersion: null, state: "idle", readyVersion: null, blockedReason: null, error: null, minDesktopVersion: null });

    const frames: { type: string; state?: string }[] = [];
    const ws = new WebSocket(base.replace("http", "ws") + "/ws", { origin: APP_ORIGIN });
    ws.on("message", (d) => frames.push(JSON.parse(d.toString())));
    await new Promise((ok) => ws.once("open", ok));

    await call("/update/check", { method: "POST" });
    await expect.poll(async () => (await (await call("/update-status")).json()).state).toBe("idle");
    expect((await (await call("/update-status")).json()).latestVersion).toBe("0.8.52");

    await admin("/internal/test/update", { method: "POST", body: JSON.stringify({ latestVersion: "0.9.0", minDesktopVersion: "0.8.0" }) });
    await call("/update/check", { method: "POST" });
    await expect.poll(async () => (await (await call("/update-status")).json()).state).toBe("ready");
    expect(await (await call("/update-status")).json()).toMatchObject({ latestVersion: "0.9.0", readyVersion: "0.9.0", minDesktopVersion: "0.8.0" });
    expect(frames.filter((f) => f.type === "daemon:update-status").map((f) => f.state)).toEqual(["checking", "idle", "checking", "downloading", "ready"]);
    ws.close();
  });
});

describe("forgetting the provisioning (test hook)", () => {
  it("drops the identity and its file, as after a lost configuration, until provisioned again", async () => {
    const identity = { deviceId: "dev-forget", apiToken: "qbd_forget", apiBaseUrl: "http://127.0.0.1:9" };
    expect((await admin("/internal/provision", { method: "POST", body: JSON.stringify(identity) })).status).toBe(200);
    expect(await (await admin("/internal/status")).json()).toMatchObject({ provisioned: true, deviceId: "dev-forget" });
    expect(existsSync(join(s.stateDir, "identity.toml"))).toBe(true);

    expect((await admin("/internal/test/forget-provisioning", { method: "POST" })).status).toBe(204);
    expect(await (await admin("/internal/status")).json()).toEqual({ provisioned: false, upstreamState: "never_connected", lastSyncedAt: null, deviceId: null });
    expect(existsSync(join(s.stateDir, "identity.toml"))).toBe(false);
    expect((await call("/internal/test/forget-provisioning", { method: "POST" })).status).toBe(401);

    expect((await admin("/internal/provision", { method: "POST", body: JSON.stringify(identity) })).status).toBe(200);
    expect(await (await admin("/internal/status")).json()).toMatchObject({ provisioned: true, deviceId: "dev-forget" });
  });
});

describe("the request record and scripted answers (test hooks)", () => {
  it("records method, path, origin and the kind of credential, never its value; answers a path as scripted", async () => {
    expect((await admin("/internal/test/requests", { method: "DELETE" })).status).toBe(204);
    await call("/status");
    await admin("/internal/status");
    await fetch(`${base}/system-info`, { headers: { authorization: "Bearer aaa.bbb.ccc" } });
    const scripted = await admin("/internal/test/next-answer", {
      method: "POST",
      body: JSON.stringify({ path: "/internal/provision", status: 409, body: "already provisioned", times: 2 }),
    });
    expect(scripted.status).toBe(204);
    for (let i = 0; i < 3; i++) {
      const res = await admin("/internal/provision", { method: "POST", body: "{}" });
      expect([res.status, await res.text()]).toEqual(i < 2 ? [409, "already provisioned"] : [400, "deviceId: string expected"]);
    }
    const ws = new WebSocket(base.replace("http", "ws") + "/ws", { origin: APP_ORIGIN });
    await new Promise((ok) => ws.on("open", ok));
    ws.close();

    const res = await admin("/internal/test/requests");
    const record = (await res.json()) as { requests: Record<string, unknown>[]; upgrades: Record<string, number> };
    expect(record.requests.map((r) => [r.method, r.path, r.origin, r.credential, r.upgrade])).toEqual([
      ["GET", "/status", APP_ORIGIN, "none", false],
      ["GET", "/internal/status", APP_ORIGIN, "local-secret", false],
      ["GET", "/system-info", null, "id-token", false],
      ...[0, 1, 2].map(() => ["POST", "/internal/provision", APP_ORIGIN, "local-secret", false]),
      ["GET", "/ws", APP_ORIGIN, "none", true],
    ]);
    expect(record.upgrades).toEqual({ "/ws": 1 });
    expect(JSON.stringify(record)).not.toContain(s.secret());

    const bad = await admin("/internal/test/next-answer", { method: "POST", body: JSON.stringify({ path: "status", status: 99 }) });
    expect(bad.status).toBe(400);
  });
});

describe("the socket close control (test hooks)", () => {
  it("closes every socket with the given code, and checks its input", async () => {
    const ws = new WebSocket(base.replace("http", "ws") + "/ws", { origin: APP_ORIGIN });
    await new Promise((ok) => ws.on("open", ok));
    const closed = new Promise<[number, string]>((ok) => ws.on("close", (code, reason) => ok([code, String(reason)])));
    const mesh = await admin("/internal/test/close-sockets", { method: "POST", body: JSON.stringify({ code: 4401, scope: "mesh" }) });
    expect(await mesh.json()).toEqual({ closed: 0 });
    const all = await admin("/internal/test/close-sockets", { method: "POST", body: JSON.stringify({ code: 4000, reason: "bye", scope: "all" }) });
    expect(await all.json()).toEqual({ closed: 1 });
    expect(await closed).toEqual([4000, "bye"]);
    for (const body of [{ code: 1006, scope: "all" }, { code: 4000, scope: "some" }]) {
      expect((await admin("/internal/test/close-sockets", { method: "POST", body: JSON.stringify(body) })).status).toBe(400);
    }
  });
});
