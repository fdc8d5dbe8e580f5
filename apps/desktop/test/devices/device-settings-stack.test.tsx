// The device settings dialog against the cloud stand-in and a daemon stand-in provisioned for this
// machine's device, the cloud socket connected: renaming at the cloud, configurations that appear
// and move only once the cloud's "device:vm-configs:updated" comes back, a delete the daemon
// refuses, the update check, and a remote device without a mesh address.
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import type { DaemonSandbox } from "@quillbeck/standin-daemon";
import { toast } from "@quillbeck/ui";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { call, cloudUrl, fail, signInAs, signUp, until, type Account } from "../stores/cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("../stores/cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { DeviceSettingsDialog } from "../../src/components/devices/device-settings-dialog";
import { installDeviceDaemonClient } from "../../src/lib/daemon-device-client";
import { useCloudWsStore } from "../../src/stores/cloud-ws";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDaemonProvisioningStore } from "../../src/stores/daemon-provisioning";
import { useDevicesStore } from "../../src/stores/devices";
import { startDaemonStandIn, type DaemonStandIn } from "../daemon/daemon-stand-in";

let standIn: DaemonStandIn;
let sandbox: DaemonSandbox;
let port: number;
let bridge: BridgeDouble;
let account: Account;
let deviceId: string;

const admin = (path: string, body: unknown) =>
  fetch(`http://127.0.0.1:${port}${path}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${sandbox.secret()}`, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });

/** The dialog on the store's live record of the device. */
function Live({ id }: { id: string }) {
  const device = useDevicesStore((s) => s.entries[id]);
  return device ? <DeviceSettingsDialog device={device} open onClose={() => {}} /> : null;
}

beforeAll(async () => {
  standIn = await startDaemonStandIn();
  ({ sandbox, port } = standIn);
  bridge = installBridgeDouble({
    commands: {
      daemon_status: () => ({ installed: true, running: true, port, installedVersion: "0.8.52" }),
      daemon_read_local_secret: () => sandbox.secret(),
    },
  });
  installDeviceDaemonClient();
  useDaemonStore.setState({ status: { installed: true, running: true, port, installedVersion: "0.8.52" }, ready: true });
  account = await signUp();
  await signInAs(account);
  await call("POST", "/teams", { name: "Acme", slug: `acme-${account.uid.slice(0, 8).toLowerCase()}` }, account);
  const info = (await (await fetch(`http://127.0.0.1:${port}/system-info`)).json()) as { hostname: string; fingerprint: string };
  const reg = await call<{ deviceId: string; deviceToken: string }>(
    "POST",
    "/devices",
    { name: "This machine", hostname: info.hostname, os: "linux", arch: "x64", daemonVersion: "0.8.52", discoverable: true, diskFreeGb: 100, ramTotalGb: 16, cpuModel: "CPU", cpuCores: 8, fingerprint: info.fingerprint },
    account,
  );
  deviceId = reg.deviceId;
  await useDaemonProvisioningStore.getState().provision({ deviceId, apiToken: reg.deviceToken, apiBaseUrl: cloudUrl });
  useCloudWsStore.getState().connect();
  await until(() => useCloudWsStore.getState().connected, "the cloud socket");
  await until(() => (useDevicesStore.getState().entries[deviceId]?.vmConfigs.length ?? 0) > 0, "the daemon's configurations at the cloud", 40_000);
}, 60_000);

afterAll(async () => {
  useCloudWsStore.getState().disconnect();
  bridge.uninstall();
  await standIn.stop();
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await call("DELETE", "/__test/fail");
});

const rows = () => [...document.querySelectorAll('[data-part="vm-config"]')].map((r) => r.textContent ?? "");
/** One step up on each slider, from its empty position: 2 vCPUs, 512 MB, 2 GB. */
const nudgeSliders = () => {
  for (const key of ["vcpus", "memoryMb", "diskGb"]) fireEvent.keyDown(document.querySelector(`[data-field="${key}"] [role="slider"]`)!, { key: "ArrowRight" });
};
const openConfigs = () => {
  render(<Live id={deviceId} />);
  fireEvent.click(screen.getByText("VM Configs"));
};

describe("the device settings dialog against the stand-ins", () => {
  it("renames at the cloud and in the store; a refused rename shows its message", async () => {
    render(<Live id={deviceId} />);
    fireEvent.change(screen.getByLabelText("Device Name"), { target: { value: "Renamed box" } });
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(useDevicesStore.getState().entries[deviceId]?.name).toBe("Renamed box"));
    const listed = await call<{ devices: { id: string; name: string }[] }>("GET", "/devices", undefined, account);
    expect(listed.devices.find((d) => d.id === deviceId)?.name).toBe("Renamed box");

    await fail("PATCH", "/devices/:deviceId", 500);
    fireEvent.change(screen.getByLabelText("Device Name"), { target: { value: "Again" } });
    fireEvent.click(screen.getByText("Save"));
    expect(await screen.findByText("rename device failed: 500")).toBeTruthy();
  });

  it("shows a created profile and a moved default only once the cloud's frame is back", async () => {
    openConfigs();
    const before = rows().length;
    fireEvent.click(screen.getByText("Add Custom Profile"));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: " Roomy " } });
    nudgeSliders();
    fireEvent.click(screen.getByText("Create"));
    await waitFor(() => expect(rows().length).toBe(before + 1));
    expect(rows().some((r) => r.startsWith("Roomy") && r.includes("2 vCPUs · 0.5 GB RAM · 2 GB disk"))).toBe(true);
    // The form closes when the daemon's answer is in, which may come after the cloud's frame.
    await waitFor(() => expect(screen.queryByText("New Custom Profile")).toBeNull());

    const roomy = () => document.querySelectorAll('[data-part="vm-config"]')[rows().findIndex((r) => r.startsWith("Roomy"))]!;
    fireEvent.click(roomy().querySelector("button:nth-of-type(2)")!);
    await waitFor(() => expect(roomy().textContent).toContain("RoomyDefault"));
  });

  it("keeps a row whose delete the daemon refuses, with an error toast", async () => {
    const errors = vi.spyOn(toast, "error").mockImplementation(() => "");
    openConfigs();
    const deletable = [...document.querySelectorAll('[data-part="vm-config"]')].findIndex((r) => r.textContent?.includes("Delete"));
    expect(deletable).toBeGreaterThanOrEqual(0);
    const count = rows().length;
    const id = useDevicesStore.getState().entries[deviceId]!.vmConfigs[deletable]!.id;
    await admin("/internal/test/next-answer", { path: `/vm-configs/${encodeURIComponent(id)}`, status: 409, body: "in use" });
    const row = document.querySelectorAll('[data-part="vm-config"]')[deletable]!;
    fireEvent.click([...row.querySelectorAll("button")].find((b) => b.textContent === "Delete")!);
    await waitFor(() => expect(errors).toHaveBeenCalled());
    expect(rows().length).toBe(count);
  });

  it("checks for an update at the daemon and shows what it reports", async () => {
    useDevicesStore.getState().setLocalDeviceId(deviceId);
    useDaemonStore.setState({ updateStatus: null });
    render(<Live id={deviceId} />);
    fireEvent.click(screen.getByText("Check for updates"));
    // The store reads the daemon's status again a moment after the check.
    expect(await screen.findByText(/v0\.8\.52 — up to date/, undefined, { timeout: 6_000 })).toBeTruthy();
    expect(useDaemonStore.getState().updateStatus?.state).toBe("idle");
  });

  it("says a remote device without a mesh address is offline", async () => {
    const other = await call<{ deviceId: string }>(
      "POST",
      "/devices",
      { name: "Far box", hostname: "far", os: "linux", arch: "x64", daemonVersion: "0.8.52", discoverable: true, diskFreeGb: 1, ramTotalGb: 1, cpuModel: "c", cpuCores: 1, fingerprint: "e".repeat(64) },
      account,
    );
    await until(() => useDevicesStore.getState().entries[other.deviceId] !== undefined, "the second device");
    render(<Live id={other.deviceId} />);
    fireEvent.click(screen.getByText("VM Configs"));
    fireEvent.click(screen.getByText("Add Custom Profile"));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Remote" } });
    nudgeSliders();
    fireEvent.click(screen.getByText("Create"));
    expect(await screen.findByText(`device ${other.deviceId} offline: no mesh IP`)).toBeTruthy();
  });
});
