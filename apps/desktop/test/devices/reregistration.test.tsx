// Registering this machine again, against the cloud stand-in and the daemon stand-in on a free
// port: the local daemon page's re-registration (a device already gone at the cloud, a delete
// that fails) and the reconnect dialog's submit, its failure texts and its fresh reading.
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import type { DaemonSandbox } from "@quillbeck/standin-daemon";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { call, fail, recordRequests, signInAs, signUp, type Account } from "../stores/cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("../stores/cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { reregisterDevice } from "../../src/components/devices/registration";
import { ReprovisionDialog } from "../../src/components/devices/reprovision-dialog";
import { setLogAdapter } from "../../src/lib/logger";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDaemonProvisioningStore } from "../../src/stores/daemon-provisioning";
import { useOnboardingStore, type OnboardingResponse } from "../../src/stores/onboarding";
import { startDaemonStandIn, type DaemonStandIn } from "../daemon/daemon-stand-in";
import { closedPort } from "../daemon/loopback";

let sandbox: DaemonSandbox;
let standIn: DaemonStandIn;
let port: number;
let bridge: BridgeDouble;
let account: Account;
let logged: string[];

const status = (p: number | null, running = p !== null) => ({ installed: true, running, port: p, installedVersion: "0.8.52" });
const admin = (path: string, body?: unknown) =>
  fetch(`http://127.0.0.1:${port}${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { Authorization: `Bearer ${sandbox.secret()}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
const internalStatus = async () => (await (await admin("/internal/status")).json()) as { provisioned: boolean; deviceId: string | null };
const myDevices = async () => (await call<{ devices: { id: string; name: string }[] }>("GET", "/devices", undefined, account)).devices;
const systemInfo = async () => (await (await fetch(`http://127.0.0.1:${port}/system-info`)).json()) as never;

beforeAll(async () => {
  standIn = await startDaemonStandIn();
  ({ sandbox, port } = standIn);
  bridge = installBridgeDouble({ commands: { daemon_status: () => status(port), daemon_read_local_secret: () => sandbox.secret() } });
  account = await signUp();
  await signInAs(account);
  await call("POST", "/teams", { name: "Acme", slug: `acme-${account.uid.slice(0, 8).toLowerCase()}` }, account);
}, 60_000);

afterAll(async () => {
  bridge.uninstall();
  await standIn.stop();
});

beforeEach(() => {
  logged = [];
  setLogAdapter((level, ns, _t, values) => logged.push(`${level} [${ns}] ${values.map(String).join(" ")}`));
  bridge.handle("daemon_read_local_secret", () => sandbox.secret());
  useDaemonStore.setState({ status: status(port), ready: true });
});
afterEach(cleanup);

/** This machine registered and the daemon provisioned with it, as the device step leaves them. */
async function provisioned(): Promise<string> {
  const info = (await systemInfo()) as { hostname: string; fingerprint: string };
  const { deviceId, deviceToken } = await call<{ deviceId: string; deviceToken: string }>(
    "POST",
    "/devices",
    { name: info.hostname, hostname: info.hostname, os: "linux", arch: "x64", daemonVersion: "0.8.52", discoverable: true, diskFreeGb: 1, ramTotalGb: 1, cpuModel: "c", cpuCores: 1, fingerprint: info.fingerprint },
    account,
  );
  await useDaemonProvisioningStore.getState().provision({ deviceId, apiToken: deviceToken, apiBaseUrl: "http://127.0.0.1:1" });
  return deviceId;
}

describe("re-registration from the local daemon page", () => {
  it("goes on to register when the old record is already gone, and the machine keeps its id", async () => {
    const old = await provisioned();
    await call("DELETE", `/devices/${old}`, undefined, account);
    const rec = recordRequests();
    await reregisterDevice(await systemInfo(), old);
    rec.stop();
    expect(rec.requests.slice(0, 2)).toEqual([`DELETE /devices/${old}`, "POST /devices"]);
    expect((await myDevices()).map((d) => d.id)).toEqual([old]);
    expect(await internalStatus()).toMatchObject({ provisioned: true, deviceId: old });
    expect(useDaemonProvisioningStore.getState().provisionedDeviceId).toBe(old);
  });

  it("stops at a delete that fails otherwise, with its message", async () => {
    const old = await provisioned();
    await fail("DELETE", "/devices/:deviceId", 500);
    const rec = recordRequests();
    await expect(reregisterDevice(await systemInfo(), old)).rejects.toThrow("delete device failed: 500");
    rec.stop();
    expect(rec.requests).toEqual([`DELETE /devices/${old}`]);
    expect((await myDevices()).map((d) => d.id)).toEqual([old]);
  });
});

describe("reconnect dialog", () => {
  const completed = {
    completed: true,
    nextStep: null,
    steps: { team: { satisfied: true }, device: { satisfied: true }, claude: { satisfied: true }, git: { satisfied: true } },
  } as unknown as OnboardingResponse;
  const dialog = () => document.querySelector('[data-part="reprovision-dialog"]');

  beforeEach(async () => {
    useOnboardingStore.setState({ response: completed });
    await provisioned();
    await admin("/internal/test/forget-provisioning", {});
    await useDaemonProvisioningStore.getState().refreshStatus();
    expect(useDaemonProvisioningStore.getState().status).toBe("idle");
  });

  it("registers the machine under the typed name and closes once the daemon is provisioned", async () => {
    render(<ReprovisionDialog />);
    expect(screen.getByText("Connect this device")).toBeTruthy();
    const field = (await screen.findByLabelText("Device Name")) as HTMLInputElement;
    expect(field.value).not.toBe("");
    fireEvent.change(field, { target: { value: "Back again" } });
    fireEvent.pointerDown(document.body);
    expect(dialog()).toBeTruthy();
    fireEvent.click(screen.getByText("Connect Device"));
    await waitFor(() => expect(dialog()).toBeNull());
    const devices = await myDevices();
    expect(devices.map((d) => d.name)).toEqual(["Back again"]);
    expect(await internalStatus()).toMatchObject({ provisioned: true, deviceId: devices[0]!.id });
  });

  it.each([
    { kind: "a refused registration", arrange: () => fail("POST", "/devices", 500), text: "Failed to register device." },
    {
      kind: "a refused provisioning",
      arrange: () => admin("/internal/test/next-answer", { path: "/internal/provision", status: 409 }),
      text: "Failed to provision daemon (HTTP 409).",
    },
    {
      kind: "another failure",
      arrange: () =>
        bridge.handle("daemon_read_local_secret", () => {
          throw new Error("secret store locked");
        }),
      text: "Something went wrong: secret store locked",
    },
  ])("shows $kind as “$text” and logs it", async ({ arrange, text }) => {
    render(<ReprovisionDialog />);
    await screen.findByLabelText("Device Name");
    await arrange();
    fireEvent.click(screen.getByText("Connect Device"));
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(logged.some((l) => l.startsWith("error [reprovision] submit failed:"))).toBe(true);
    expect(screen.getByText("Connect Device")).toBeTruthy();
  });

  it("reads the machine again when it opens after a failed reading", async () => {
    useDaemonStore.setState({ status: status(await closedPort(), false) });
    render(<ReprovisionDialog />);
    await new Promise((r) => setTimeout(r, 100));
    expect(dialog()).toBeNull();
    act(() => useDaemonStore.setState({ status: status(port) }));
    expect(dialog()).toBeTruthy();
    expect(await screen.findByLabelText("Device Name")).toBeTruthy();
    expect(screen.queryByText("Daemon not connected \u2014 start it and try again")).toBeNull();
  });
});
