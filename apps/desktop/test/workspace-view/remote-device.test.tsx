// A workspace on another device: the provider refreshes the device list from the cloud stand-in
// (so the mesh address is current) before it asks the pool to connect, and still connects when
// that refresh fails.
import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { call, fail, onboardedAccount, recordRequests, signInAs } from "../stores/cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("../stores/cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { useDaemonPoolStore } from "../../src/stores/daemon-pool";
import { useDevicesStore } from "../../src/stores/devices";
import { WorkspaceViewProvider } from "../../src/stores/workspace-view/provider";

let remoteId: string;
beforeAll(async () => {
  const owner = await onboardedAccount();
  await signInAs(owner);
  remoteId = owner.deviceId;
});
afterEach(async () => {
  cleanup();
  await call("DELETE", "/__test/fail");
});

it.each([
  ["after the refresh", false],
  ["after a failed refresh", true],
])("connects the remote device %s", async (_name, refreshFails) => {
  useDevicesStore.setState({ localDeviceId: "this-machine", devices: [], entries: {}, loadedAt: null, error: null });
  if (refreshFails) await fail("GET", "/devices", 500);
  const seen = recordRequests();
  const order: string[] = [];
  const ensure = vi.fn((id: string) => {
    order.push(`connect ${id}, listed: ${useDevicesStore.getState().getEntry(id) !== undefined}`);
    order.push(...seen.requests.splice(0));
  });
  useDaemonPoolStore.setState({ ensureDeviceConnected: ensure });
  try {
    render(<WorkspaceViewProvider workspaceId="w1" deviceId={remoteId} />);
    await vi.waitFor(() => expect(ensure).toHaveBeenCalledOnce());
    expect(order).toEqual([`connect ${remoteId}, listed: ${!refreshFails}`, "GET /devices"]);
  } finally {
    seen.stop();
  }
});
