// The cloud stand-in and the identity emulator for suites that need the daemon's real peers:
// accounts on the emulator, a team and devices seeded through the cloud's test controls.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";

export interface Account {
  uid: string;
  email: string;
  idToken: string;
}

export interface Peers {
  emulator: RunningEmulator;
  cloud: RunningCloud;
  signUp(name: string): Promise<Account>;
  seed(body: object): Promise<{ devices: { id: string; deviceToken: string }[] }>;
  /** The cloud's record of a device, as GET /__test/state lists it. */
  device(id: string): Promise<Record<string, unknown> | undefined>;
  stop(): Promise<void>;
}

/** POST /devices as the app's device set-up does it, from the daemon's own /system-info. */
export async function registerDevice(cloudUrl: string, account: Account, daemonPort: number): Promise<{ deviceId: string; deviceToken: string }> {
  const origin = "quillbeck-app://localhost";
  const info = await (await fetch(`http://127.0.0.1:${daemonPort}/system-info`, { headers: { origin } })).json();
  const res = await fetch(`${cloudUrl}/devices`, {
    method: "POST",
    headers: { origin, "content-type": "application/json", authorization: `Bearer ${account.idToken}` },
    body: JSON.stringify({
      name: "Test device",
      hostname: info.hostname,
      os: info.os,
      arch: info.arch,
      daemonVersion: "0.8.52",
      discoverable: true,
      diskFreeGb: info.diskFreeGb,
      ramTotalGb: info.ramTotalGb,
      cpuModel: info.cpuModel,
      cpuCores: info.cpuCores,
      fingerprint: info.fingerprint,
    }),
  });
  if (!res.ok) throw new Error(`register device: ${res.status} ${await res.text()}`);
  return res.json();
}

export async function startPeers(): Promise<Peers> {
  const emulator = await startIdentityEmulator({ port: 0 });
  // No updater key in this folder: the cloud's own update artefact is not needed here.
  const buildDir = mkdtempSync(join(tmpdir(), "qb-daemon-cloud-build-"));
  const cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir, log: () => {} });
  const post = async (path: string, body: object) => {
    const res = await fetch(`${cloud.url}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
    return res.json();
  };
  return {
    emulator,
    cloud,
    async signUp(name) {
      const email = `${name}-${Math.random().toString(36).slice(2, 8)}@example.com`;
      const res = await fetch(`${emulator.url}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ email, password: "correct-horse-9", returnSecureToken: true }),
      });
      const body = (await res.json()) as { localId: string; idToken: string };
      return { uid: body.localId, email, idToken: body.idToken };
    },
    seed: (body) => post("/__test/seed", body),
    async device(id) {
      const state = (await (await fetch(`${cloud.url}/__test/state`)).json()) as { devices: Record<string, unknown>[] };
      return state.devices.find((d) => d.id === id);
    },
    async stop() {
      await cloud.close();
      await emulator.stop();
      rmSync(buildDir, { recursive: true, force: true });
    },
  };
}
