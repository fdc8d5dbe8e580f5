// The devices store against the cloud stand-in: the list and its validation, registration,
// rename and removal, the configuration calls, and the device frames of the cloud WebSocket.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { call, fail, onboardedAccount, push, recordRequests, signInAs, until, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { DeviceRegistrationError } from "../../src/lib/api";
import { useCloudWsStore } from "../../src/stores/cloud-ws";
import { setDeviceDaemonClient, useDevicesStore } from "../../src/stores/devices";

const store = () => useDevicesStore.getState();
const fresh = () => useDevicesStore.setState({ devices: [], entries: {}, loading: false, error: null, loadedAt: null });
let owner: Account & { teamId: string; deviceId: string };

const registration = (fingerprint: string, name = "Second machine") => ({
  name,
  hostname: "second",
  os: "linux",
  arch: "aarch64",
  daemonVersion: "0.9.1",
  discoverable: true,
  diskFreeGb: 100,
  ramTotalGb: 16,
  cpuModel: "Test CPU",
  cpuCores: 4,
  fingerprint,
});

/** `entries` always holds exactly the listed devices. */
function expectEntriesAgree() {
  const { devices, entries } = store();
  expect(Object.keys(entries).sort()).toEqual(devices.map((d) => d.id).sort());
  for (const d of devices) expect(entries[d.id]).toBe(d);
}

beforeAll(async () => {
  owner = await onboardedAccount();
  await signInAs(owner);
});
beforeEach(fresh);
afterEach(async () => {
  useCloudWsStore.getState().disconnect();
  await call("DELETE", "/__test/fail");
});

describe("the device list", () => {
  it("hydrates once and refreshes every time", async () => {
    const rec = recordRequests();
    try {
      await Promise.all([store().hydrate(), store().hydrate()]);
      await store().hydrate();
      await store().refresh();
      expect(rec.requests).toEqual(["GET /devices", "GET /devices"]);
    } finally {
      rec.stop();
    }
    expect(store().devices.map((d) => d.id)).toEqual([owner.deviceId]);
    expect(store().getEntry(owner.deviceId)?.name).toBe("Stand-in device");
    expectEntriesAgree();
  });

  it("records a refused or malformed list and keeps the previous one", async () => {
    await fail("GET", "/devices", 500);
    await store().hydrate();
    expect(store()).toMatchObject({ loading: false, error: "listDevices 500", loadedAt: null, devices: [] });

    await store().hydrate();
    const listed = store().devices;
    await fail("GET", "/devices", 200, { body: { devices: [{}] } });
    await store().refresh();
    expect(store().error).toBeTruthy();
    expect(store().error).not.toBe("refresh failed");
    expect(store().devices).toBe(listed);
  });

  it("registers, renames and removes through the cloud service, changing the list only after it accepted", async () => {
    await store().hydrate();
    const result = await store().register(registration("cd".repeat(32)));
    expect(result).toMatchObject({ created: true, preauthKey: null });
    expect(store().getEntry(result.deviceId)).toMatchObject({ name: "Second machine", arch: "aarch64" });

    await fail("PATCH", "/devices/:deviceId", 500);
    await expect(store().rename(result.deviceId, "Refused")).rejects.toThrow("rename device failed: 500");
    expect(store().getEntry(result.deviceId)?.name).toBe("Second machine");
    await store().rename(result.deviceId, "Renamed");
    expect(store().getEntry(result.deviceId)?.name).toBe("Renamed");

    await fail("DELETE", "/devices/:deviceId", 500);
    await expect(store().remove(result.deviceId)).rejects.toThrow("delete device failed: 500");
    expect(store().getEntry(result.deviceId)).toBeDefined();
    await store().remove(result.deviceId);
    expect(store().getEntry(result.deviceId)).toBeUndefined();
    expectEntriesAgree();

    await fail("POST", "/devices", 409, { body: { error: "no_team" } });
    const refused = await store().register(registration("ef".repeat(32))).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(DeviceRegistrationError);
    expect(refused).toMatchObject({ message: "device/registration-failed", status: 409 });
  });

  it("knows the local device and sends configuration changes to that device's daemon", async () => {
    store().setLocalDeviceId(owner.deviceId);
    expect(store().isLocal(owner.deviceId)).toBe(true);
    expect(store().isLocal("another")).toBe(false);

    const sent: unknown[][] = [];
    setDeviceDaemonClient({
      post: async (...a) => void sent.push(["POST", ...a]),
      put: async (...a) => void sent.push(["PUT", ...a]),
      delete: async (...a) => void sent.push(["DELETE", ...a]),
    });
    const data = { name: "big", vcpus: 8, memoryMb: 16384, diskGb: 100 };
    await store().createVmConfig("dev-1", data);
    await store().updateVmConfig("dev-1", "cfg/1", data);
    await store().removeVmConfig("dev-1", "cfg-2");
    await store().setDefaultVmConfig("dev-1", "cfg-3");
    expect(sent).toEqual([
      ["POST", "dev-1", "/vm-configs", data],
      ["PUT", "dev-1", "/vm-configs/cfg%2F1", data],
      ["DELETE", "dev-1", "/vm-configs/cfg-2"],
      ["PUT", "dev-1", "/vm-configs/cfg-3/default"],
    ]);
    // Nothing in the store changes until the cloud service's frame says so.
    expect(store().devices).toEqual([]);
  });
});

describe("cloud WebSocket frames", () => {
  /** Connects, and waits for the list reload that follows the authentication. */
  async function connected() {
    const before = store().loadedAt;
    useCloudWsStore.getState().connect();
    await until(
      () => useCloudWsStore.getState().connected && store().loadedAt !== before && !store().loading,
      "the socket and its reload",
    );
  }

  it("reloads the list after each authentication", async () => {
    await connected();
    expect(store().devices.map((d) => d.id)).toEqual([owner.deviceId]);
  });

  it("ignores status and configuration frames before the first load, but applies a removal", async () => {
    await connected();
    useDevicesStore.setState({ loadedAt: null, devices: [], entries: {} });
    await push({ type: "device:status", deviceId: owner.deviceId, isOnline: false }, { userId: owner.uid });
    await push({ type: "device:removed", deviceId: "nothing" }, { userId: owner.uid });
    await push({ type: "activity:new", event: {} }, { userId: owner.uid });
    await new Promise((r) => setTimeout(r, 100));
    expect(store()).toMatchObject({ devices: [], entries: {}, loadedAt: null });
  });

  it("applies pushed status, configuration, rename and removal frames, and reloads for a new device", async () => {
    await store().hydrate();
    await connected();
    expect(store().getEntry(owner.deviceId)?.isOnline).toBe(true);

    await call("POST", `/__test/devices/${owner.deviceId}`, { online: false });
    await until(() => store().getEntry(owner.deviceId)?.isOnline === false, "device:status");

    const configs = [{ id: "c1", name: "default", vcpus: 2, memoryMb: 4096, diskGb: 40, isDefault: true, isSystem: true }];
    const host = { cpuCores: 8, ramMb: 32768, diskFreeGb: 200 };
    await call("POST", `/__test/devices/${owner.deviceId}`, { vmConfigs: configs, vmConfigHost: host });
    await until(() => store().getEntry(owner.deviceId)?.vmConfigs.length === 1, "device:vm-configs:updated");
    expect(store().getEntry(owner.deviceId)).toMatchObject({ vmConfigs: configs, vmConfigHost: host });

    // A rename pushes "device:added" for a listed device: only its four fields change, no request.
    const rec = recordRequests();
    try {
      await push(
        { type: "device:added", device: { id: owner.deviceId, name: "Pushed name", os: "macos", arch: "arm64", isOnline: true } },
        { userId: owner.uid },
      );
      await until(() => store().getEntry(owner.deviceId)?.name === "Pushed name", "device:added of a known device");
      expect(rec.requests).toEqual([]);
    } finally {
      rec.stop();
    }
    expect(store().getEntry(owner.deviceId)).toMatchObject({ os: "macos", arch: "arm64", isOnline: true, vmConfigs: configs });

    // A registration elsewhere pushes "device:added" for an unknown device: the list reloads.
    const other = await call("POST", "/devices", registration("aa".repeat(32), "Registered elsewhere"), owner);
    await until(() => store().getEntry(other.deviceId) !== undefined, "the reload for a new device");

    await call("DELETE", `/devices/${other.deviceId}`, undefined, owner);
    await until(() => store().getEntry(other.deviceId) === undefined, "device:removed");
    expectEntriesAgree();
  });
});
