// The provisioned daemon's link to the cloud: identity.toml read at start (also in client mode),
// upstream state, and VM configuration changes reaching the cloud.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { APP_ORIGIN, DaemonSandbox, freePort } from "../src/harness.ts";
import { startFakeCloud, type FakeCloud } from "./fake-cloud.ts";

let cloud: FakeCloud;
const sandboxes: DaemonSandbox[] = [];
beforeAll(async () => {
  cloud = await startFakeCloud();
  cloud.tokens.add("good-token");
});
afterAll(async () => {
  await Promise.all(sandboxes.map((s) => s.dispose()));
  await cloud.close();
});

const identityToml = (deviceId: string, token: string) =>
  `device_id = "${deviceId}"\napi_token = "${token}"\napi_base_url = "${cloud.url}"\nprovisioned_at = "2026-01-02T03:04:05Z"\n`;

async function installed(args: string[], identity?: string, env: NodeJS.ProcessEnv = {}): Promise<{ s: DaemonSandbox; port: number }> {
  const s = new DaemonSandbox(env);
  sandboxes.push(s);
  if (identity) writeFileSync(join(s.stateDir, "identity.toml"), identity, { mode: 0o600 });
  const port = await freePort();
  const r = await s.daemon(["install", "--port", String(port), ...args]);
  expect(r.code, r.stderr).toBe(0);
  return { s, port };
}

const status = async (s: DaemonSandbox, port: number) =>
  (await fetch(`http://127.0.0.1:${port}/internal/status`, { headers: { origin: APP_ORIGIN, authorization: `Bearer ${s.secret()}` } })).json();

describe("cloud link", () => {
  it("a client-mode daemon started with identity.toml identifies itself to the cloud with the device token", async () => {
    await installed(["--client"], identityToml("11111111-2222-4333-8444-555555555555", "good-token"));
    await expect
      .poll(() => cloud.frames.find((f) => f.type === "daemon:identify" && f.token === "good-token"), { timeout: 10_000 })
      .toMatchObject({ device: { version: "0.8.52", os: process.platform } });
  });

  it("reports ok once the cloud accepts the token, its mesh address, and VM configuration changes", async () => {
    const { s, port } = await installed([], identityToml("21111111-2222-4333-8444-555555555555", "good-token"), { QUILLBECK_MESH_IP: "100.64.0.9" });
    await expect.poll(async () => (await status(s, port)).upstreamState, { timeout: 10_000 }).toBe("ok");
    await expect.poll(() => cloud.frames.find((f) => f.type === "device:update")).toEqual({ type: "device:update", tailscaleIp: "100.64.0.9" });
    const st = await status(s, port);
    expect(st).toMatchObject({ provisioned: true, deviceId: "21111111-2222-4333-8444-555555555555" });
    expect(Date.parse(st.lastSyncedAt)).not.toBeNaN();

    const before = cloud.frames.filter((f) => f.type === "device:vm-configs:updated").length;
    const res = await fetch(`http://127.0.0.1:${port}/vm-configs`, {
      method: "POST",
      headers: { origin: APP_ORIGIN, "content-type": "application/json" },
      body: JSON.stringify({ name: "Pushed", vcpus: 1, memoryMb: 1024, diskGb: 10 }),
    });
    expect(res.status).toBe(201);
    await expect
      .poll(() => cloud.frames.filter((f) => f.type === "device:vm-configs:updated").slice(before).at(-1), { timeout: 5000 })
      .toMatchObject({ configs: expect.arrayContaining([expect.objectContaining({ name: "Pushed" })]), host: { cpuCores: expect.any(Number) } });
  });

  it("reports unauthorized when the cloud refuses the token, and retrying when the cloud is away", async () => {
    const refused = await installed([], identityToml("31111111-2222-4333-8444-555555555555", "revoked-token"));
    await expect.poll(async () => (await status(refused.s, refused.port)).upstreamState, { timeout: 10_000 }).toBe("unauthorized");

    const away = new DaemonSandbox();
    sandboxes.push(away);
    writeFileSync(join(away.stateDir, "identity.toml"), identityToml("41111111-2222-4333-8444-555555555555", "good-token").replace(cloud.url, `http://127.0.0.1:${await freePort()}`));
    const port = await freePort();
    expect((await away.daemon(["install", "--port", String(port)])).code).toBe(0);
    await expect.poll(async () => (await status(away, port)).upstreamState, { timeout: 10_000 }).toBe("retrying");
  });
});
