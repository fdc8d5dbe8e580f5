// The local daemon's provisioning: whether it holds a device identity, and the state of its own
// link to the cloud service. It gives the rest of the UI this machine's device id. Its calls go to
// the daemon's administrative endpoints, authorised with the local secret.
import type { DaemonInternalStatus, UpstreamState } from "@quillbeck/protocol";
import { create } from "zustand";
import { localDaemonPort } from "../lib/daemon";
import { localDaemonUrl } from "../lib/daemon-local";
import { readLocalSecret } from "../lib/local-secret";
import { useDevicesStore } from "./devices";

/**
 * One request to the local daemon's `/internal/*` endpoints: the raw answer, with no status
 * check, retry or routing. The secret is read anew for every call and kept nowhere.
 */
export async function internalFetch(pathname: string, init: RequestInit = {}): Promise<Response> {
  const port = localDaemonPort();
  const headers = new Headers({ Authorization: `Bearer ${await readLocalSecret()}` });
  if (init.body !== undefined && init.body !== null) headers.set("Content-Type", "application/json");
  new Headers(init.headers).forEach((value, name) => headers.set(name, value));
  return fetch(localDaemonUrl(port, pathname), { ...init, headers });
}

/** The device identity handed to the daemon. */
export interface ProvisionInput {
  deviceId: string;
  /** The device token the cloud service issued at registration. */
  apiToken: string;
  apiBaseUrl: string;
}

export class ProvisionError extends Error {
  constructor(readonly status: number) {
    super(`device/provision-failed (${status})`);
    this.name = "ProvisionError";
  }
}

export interface DaemonProvisioningState {
  status: "idle" | "provisioning" | "provisioned" | "error";
  upstreamState: UpstreamState | null;
  provisionedDeviceId: string | null;
  lastSyncedAt: string | null;
  error: string | null;
  provision(input: ProvisionInput): Promise<void>;
  refreshStatus(): Promise<void>;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export const useDaemonProvisioningStore = create<DaemonProvisioningState>()((set) => ({
  status: "idle",
  upstreamState: null,
  provisionedDeviceId: null,
  lastSyncedAt: null,
  error: null,

  async provision(input) {
    set({ status: "provisioning", error: null });
    try {
      const res = await internalFetch("/internal/provision", { method: "POST", body: JSON.stringify(input) });
      await res.body?.cancel().catch(() => {});
      if (!res.ok) throw new ProvisionError(res.status);
      set({ status: "provisioned", provisionedDeviceId: input.deviceId });
      useDevicesStore.getState().setLocalDeviceId(input.deviceId);
    } catch (e) {
      set({ status: "error", error: message(e) });
      throw e;
    }
  },

  async refreshStatus() {
    const res = await internalFetch("/internal/status", { method: "GET" });
    if (!res.ok) {
      await res.body?.cancel().catch(() => {});
      return;
    }
    const body = (await res.json()) as DaemonInternalStatus;
    set({
      upstreamState: body.upstreamState,
      lastSyncedAt: body.lastSyncedAt,
      provisionedDeviceId: body.deviceId,
      status: body.provisioned ? "provisioned" : "idle",
    });
    if (body.deviceId !== null) useDevicesStore.getState().setLocalDeviceId(body.deviceId);
  },
}));
