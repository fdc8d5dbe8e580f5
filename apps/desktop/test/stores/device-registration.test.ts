// Registering this machine from the device step, against the cloud stand-in and the daemon
// stand-in on a free port: the requests in order, the user message of each kind of failure, and
// "Continue" pressed again after a failure.
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import type { DaemonSandbox } from "@quillbeck/standin-daemon";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { call, cloudUrl, fail, recordRequests, signInAs, signUp, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { PREFERENCE_FLUSH_MS, useAuthStore } from "../../src/stores/auth";
import { useDaemonStore } from "../../src/stores/daemon";
import { REGISTER_MESSAGES } from "../../src/stores/daemon-setup";
import { useDaemonProvisioningStore } from "../../src/stores/daemon-provisioning";
import { useOnboardingStore } from "../../src/stores/onboarding";
import { startDaemonStandIn, type DaemonStandIn } from "../daemon/daemon-stand-in";
import { startLoopback, type Loopback } from "../daemon/loopback";

let sandbox: DaemonSandbox;
let standIn: DaemonStandIn;
let port: number;
let bridge: BridgeDouble;
let account: Account;
let loopback: Loopback;
const fingerprint = "c".repeat(64);

const info = (hostname = "box-1") => ({
  hostname,
  os: "linux",
  arch: "x64",
  cpuModel: "Test CPU",
  cpuCores: 8,
  ramTotalGb: 16,
  diskFreeGb: 100,
  osVersion: "Debian 13",
  fingerprint,
});
const status = (p: number | null) => ({ installed: true, running: p !== null, port: p, installedVersion: "0.8.52" });
const store = () => useDaemonStore.getState();
const attempt = () =>
  store()
    .registerAndProvision("My box", true)
    .then(
      () => null,
      (e: unknown) => (e instanceof Error ? e.name : typeof e),
    );

beforeAll(async () => {
  standIn = await startDaemonStandIn();
  ({ sandbox, port } = standIn);
  loopback = await startLoopback();
  bridge = installBridgeDouble({
    commands: {
      daemon_status: () => status(port),
      daemon_read_local_secret: () => sandbox.secret(),
      get_machine_fingerprint: () => fingerprint,
    },
  });
  account = await signUp();
  await signInAs(account);
  await call("POST", "/teams", { name: "Acme", slug: `acme-${account.uid.slice(0, 8).toLowerCase()}` }, account);
}, 60_000);

afterAll(async () => {
  bridge.uninstall();
  await standIn.stop();
});

beforeEach(() => {
  bridge.handle("daemon_read_local_secret", () => sandbox.secret());
  useDaemonStore.setState({ status: status(port), ready: true, setupSystemInfo: info(), setupRegisterError: null });
});

const myDevices = async () => (await call<{ devices: { id: string; name: string; fingerprint?: string }[] }>("GET", "/devices", undefined, account)).devices;

describe("registerAndProvision", () => {
  it("does nothing without the machine's description", async () => {
    useDaemonStore.setState({ setupSystemInfo: null });
    const rec = recordRequests();
    await store().registerAndProvision("x", true);
    rec.stop();
    expect(rec.requests).toEqual([]);
    expect(store().setupRegistering).toBe(false);
  });

  it.each([
    {
      kind: "a refused registration",
      arrange: () => fail("POST", "/devices", 500),
      error: "DeviceRegistrationError",
      message: REGISTER_MESSAGES.registration,
    },
    {
      kind: "a provisioning refused with 409",
      arrange: () => {
        loopback.answer("/internal/provision", { status: 409, body: "already provisioned" });
        useDaemonStore.setState({ status: status(loopback.port) });
      },
      error: "ProvisionError",
      message: REGISTER_MESSAGES.provision,
    },
    {
      kind: "a daemon port lost before provisioning",
      arrange: () => {
        const stop = useDaemonProvisioningStore.subscribe((s) => {
          if (s.status === "provisioning") {
            stop();
            useDaemonStore.setState({ status: status(null) });
          }
        });
      },
      error: "DaemonUnavailableError",
      message: REGISTER_MESSAGES.unavailable,
    },
    {
      kind: "another failure",
      arrange: () =>
        bridge.handle("daemon_read_local_secret", () => {
          throw "local secret unreadable";
        }),
      // The host rejects with its message string.
      error: "string",
      message: REGISTER_MESSAGES.other,
    },
  ])("$kind", async ({ arrange, error, message }) => {
    await arrange();
    const failure = await attempt();
    expect(failure).toBe(error);
    expect(store().setupRegisterError).toBe(message);
    expect(store().setupRegistering).toBe(false);
  });

  it("says the daemon is not responding when it never answers /status", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      loopback.answer("/status", ...Array.from({ length: 40 }, () => "hang" as const));
      useDaemonStore.setState({ status: status(loopback.port) });
      const result = attempt();
      let done: string | null | undefined;
      void result.then((r) => (done = r));
      for (let i = 0; i < 40 && done === undefined; i++) {
        await new Promise((r) => setImmediate(r));
        await vi.advanceTimersByTimeAsync(500);
      }
      expect(await result).toBe("DaemonNotReadyError");
      expect(store().setupRegisterError).toBe(REGISTER_MESSAGES.notReady);
    } finally {
      vi.useRealTimers();
      loopback.reset();
    }
  });

  it("registers, provisions the daemon, makes the device the default and reloads the onboarding state", async () => {
    const rec = recordRequests();
    const failure = await attempt();
    rec.stop();
    expect(failure).toBeNull();
    expect(rec.requests).toEqual(["POST /devices", "GET /devices", "GET /users/@me/onboarding?fingerprint=" + fingerprint]);
    const devices = await myDevices();
    expect(devices.map((d) => d.name)).toEqual(["My box"]);
    const id = devices[0]!.id;
    const internal = await fetch(`http://127.0.0.1:${port}/internal/status`, { headers: { Authorization: `Bearer ${sandbox.secret()}` } });
    expect(await internal.json()).toMatchObject({ provisioned: true, deviceId: id });
    expect(useAuthStore.getState().appUser?.preferences.defaultDeviceId ?? id).toBe(id);
    await new Promise((r) => setTimeout(r, PREFERENCE_FLUSH_MS + 200));
    const me = await call<{ preferences: { defaultDeviceId?: string } }>("GET", "/users/@me", undefined, account);
    expect(me.preferences.defaultDeviceId).toBe(id);
    expect(useOnboardingStore.getState().response?.steps?.device?.satisfied).toBe(true);
    expect(store().setupRegisterError).toBeNull();
    // Pressed again (the machine is known by its fingerprint): still one device.
    expect(await attempt()).toBeNull();
    expect((await myDevices()).map((d) => d.id)).toEqual([id]);
    expect(cloudUrl).toMatch(/^http:\/\/127\.0\.0\.1:/);
  });
});
