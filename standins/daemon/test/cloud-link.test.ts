// The provisioned daemon's link to the cloud stand-in, driven the way the app's device set-up
// drives it: register the device with the daemon's own system information, provision the daemon,
// and watch the cloud's record of the device. Also identity.toml read at start (client mode too).
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { APP_ORIGIN, DaemonSandbox, freePort } from "../src/harness.ts";
import { registerDevice, startPeers, type Account, type Peers } from "./cloud.ts";

let peers: Peers;
let user: Account;
const sandboxes: DaemonSandbox[] = [];
beforeAll(async () => {
  peers = await startPeers();
  user = await peers.signUp("device-owner");
  await peers.seed({ users: [{ id: user.uid, email: user.email }], teams: [{ name: "Team", owner: user.uid }] });
}, 90_000);
afterAll(async () => {
  await Promise.all(sandboxes.map((s) => s.dispose()));
  await peers?.stop();
});

async function installed(args: string[], env: NodeJS.ProcessEnv = {}, identity?: string): Promise<{ s: DaemonSandbox; port: number }> {
  const s = new DaemonSandbox(env);
  sandboxes.push(s);
  if (identity) writeFileSync(join(s.stateDir, "identity.toml"), identity, { mode: 0o600 });
  const port = await freePort();
  const r = await s.daemon(["install", "--port", String(port), ...args]);
  expect(r.code, r.stderr).toBe(0);
  return { s, port };
}

const local = (s: DaemonSandbox, port: number, path: string, init: { method?: string; body?: string; admin?: boolean } = {}) =>
  fetch(`http://127.0.0.1:${port}${path}`, {
    method: init.method,
    body: init.body,
    headers: { origin: APP_ORIGIN, "content-type": "application/json", ...(init.admin ? { authorization: `Bearer ${s.secret()}` } : {}) },
  });
const status = async (s: DaemonSandbox, port: number) => (await local(s, port, "/internal/status", { admin: true })).json();

const register = (_s: DaemonSandbox, port: number) => registerDevice(peers.cloud.url, user, port);

describe("cloud link", () => {
  it("a registered and provisioned daemon shows online with its facts, mesh address and VM configurations", async () => {
    const { s, port } = await installed([], { QUILLBECK_MESH_IP: "100.64.0.9" });
    const { deviceId, deviceToken } = await register(s, port);
    const prov = await local(s, port, "/internal/provision", { method: "POST", admin: true, body: JSON.stringify({ deviceId, apiToken: deviceToken, apiBaseUrl: peers.cloud.url }) });
    expect(prov.status).toBe(200);

    await expect.poll(async () => (await status(s, port)).upstreamState, { timeout: 10_000 }).toBe("ok");
    const st = await status(s, port);
    expect(st).toMatchObject({ provisioned: true, deviceId });
    expect(Date.parse(st.lastSyncedAt)).not.toBeNaN();
    await expect.poll(() => peers.device(deviceId), { timeout: 10_000 }).toMatchObject({
      isOnline: true,
      daemonVersion: "0.8.52",
      tailscaleIp: "100.64.0.9",
      vmConfigs: [expect.objectContaining({ name: "Default", isSystem: true, isDefault: true })],
      vmConfigHost: { cpuCores: expect.any(Number), ramMb: expect.any(Number), diskFreeGb: expect.any(Number) },
    });

    const res = await local(s, port, "/vm-configs", { method: "POST", body: JSON.stringify({ name: "Pushed", vcpus: 1, memoryMb: 1024, diskGb: 10 }) });
    expect(res.status).toBe(201);
    await expect
      .poll(async () => ((await peers.device(deviceId))?.vmConfigs as { name: string }[]).map((c) => c.name), { timeout: 5000 })
      .toEqual(["Default", "Pushed"]);

    // Registering the machine again issues a new token: the old one is refused from then on.
    await register(s, port);
    await expect.poll(async () => (await status(s, port)).upstreamState, { timeout: 15_000 }).toBe("unauthorized");
  });

  it("a client-mode daemon started with identity.toml brings its device online", async () => {
    const seeded = await peers.seed({ devices: [{ user: user.uid, name: "client box", fingerprint: "" }] });
    const { id, deviceToken } = seeded.devices[0];
    await installed(["--client"], {}, `device_id = "${id}"\napi_token = "${deviceToken}"\napi_base_url = "${peers.cloud.url}"\nprovisioned_at = "2026-01-02T03:04:05Z"\n`);
    await expect.poll(async () => (await peers.device(id))?.isOnline, { timeout: 10_000 }).toBe(true);
  });

  it("reports unauthorized for a token the cloud does not know, and retrying while the cloud is away", async () => {
    const toml = (url: string) => `device_id = "31111111-2222-4333-8444-555555555555"\napi_token = "no-such-token"\napi_base_url = "${url}"\nprovisioned_at = ""\n`;
    const refused = await installed([], {}, toml(peers.cloud.url));
    await expect.poll(async () => (await status(refused.s, refused.port)).upstreamState, { timeout: 10_000 }).toBe("unauthorized");
    const away = await installed([], {}, toml(`http://127.0.0.1:${await freePort()}`));
    await expect.poll(async () => (await status(away.s, away.port)).upstreamState, { timeout: 10_000 }).toBe("retrying");
  });
});
