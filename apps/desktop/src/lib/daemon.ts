// The daemon HTTP client: the one road from the UI to any daemon. A call without a device, or for
// this machine's own device, goes to the local daemon at 127.0.0.1 on the status record's port;
// a call for another device goes through the local daemon's mesh proxy with the signed-in user's
// ID token. The stores read here are read at call time: they call this client themselves.
import { useAuthStore } from "../stores/auth";
import { useDaemonStore } from "../stores/daemon";
import { useDevicesStore } from "../stores/devices";
import { createLogger } from "./logger";

const log = createLogger("daemon-http");

/** A JSON object (not an array): the shape every daemon reply is checked against first. */
export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** No daemon port is known (no status yet, or the daemon is not running). */
export class DaemonUnavailableError extends Error {
  constructor() {
    super("daemon unavailable");
    this.name = "DaemonUnavailableError";
  }
}

/** Another device's daemon cannot be reached: not listed, no mesh address, or the network failed. */
export class DeviceOfflineError extends Error {
  constructor(
    readonly deviceId: string,
    reason: string,
  ) {
    super(`device ${deviceId} offline: ${reason}`);
    this.name = "DeviceOfflineError";
  }
}

/** `waitForDaemonReady` ran out of time. */
export class DaemonNotReadyError extends Error {
  constructor() {
    super("daemon/not-ready");
    this.name = "DaemonNotReadyError";
  }
}

export interface CallOpts {
  /** The device whose daemon is meant; absent means the local daemon. */
  workspaceDeviceId?: string;
  signal?: AbortSignal;
}

export interface Resolved {
  url: string;
  /** Through the mesh proxy, with the ID token. */
  requiresAuth: boolean;
}

/** The local daemon's port, or `DaemonUnavailableError` (no record, port null or 0). */
export function localDaemonPort(): number {
  const port = useDaemonStore.getState().status?.port;
  if (!port) throw new DaemonUnavailableError();
  return port;
}

export function resolveBaseUrl(path: string, opts: CallOpts = {}): Resolved {
  const port = localDaemonPort();
  const deviceId = opts.workspaceDeviceId;
  const devices = useDevicesStore.getState();
  if (!deviceId || devices.isLocal(deviceId)) return { url: `http://127.0.0.1:${port}${path}`, requiresAuth: false };
  const device = devices.getEntry(deviceId);
  if (!device) {
    log.error("resolveBaseUrl: device not in store", {
      deviceId,
      loadedAt: devices.loadedAt,
      ids: Object.keys(devices.entries),
    });
    throw new DeviceOfflineError(deviceId, "not in device list");
  }
  const meshIp = device.tailscaleIp;
  if (!meshIp) throw new DeviceOfflineError(deviceId, "no mesh IP");
  // The mesh address is free text from the cloud's device list: one query value, whatever it holds.
  const separator = path.includes("?") ? "&" : "?";
  const url = `http://127.0.0.1:${port}/mesh/proxy${path}${separator}target=${encodeURIComponent(meshIp)}`;
  log.info("route", { path, deviceId, meshIp, url });
  return { url, requiresAuth: true };
}

const isAbort = (e: unknown, signal?: AbortSignal) =>
  signal?.aborted === true || (e instanceof Error && e.name === "AbortError") || (e as { name?: unknown })?.name === "AbortError";

const failureMessage = (e: unknown) => (e instanceof Error && e.message ? e.message : typeof e === "string" && e ? e : "fetch failed");

async function doFetch(path: string, init: RequestInit, opts: CallOpts): Promise<Response> {
  const { url, requiresAuth } = resolveBaseUrl(path, opts);
  const deviceId = opts.workspaceDeviceId ?? null;
  const method = init.method ?? "GET";
  const headers = new Headers(init.headers);
  if (requiresAuth) headers.set("Authorization", `Bearer ${await useAuthStore.getState().getIdToken()}`);
  const send = () => fetch(url, { ...init, headers, signal: opts.signal });
  const offline = (e: unknown): never => {
    if (isAbort(e, opts.signal)) throw e;
    log.warn("doFetch: fetch error", { url, message: failureMessage(e) });
    if (requiresAuth) throw new DeviceOfflineError(deviceId as string, failureMessage(e));
    throw e;
  };

  log.debug("doFetch: attempting", { url, method, deviceId });
  let res: Response;
  try {
    res = await send();
  } catch (e) {
    return offline(e);
  }
  log.debug("doFetch: response", { url, status: res.status });
  if (res.status !== 401 || !requiresAuth) return res;

  log.info("doFetch: 401 \u2014 refreshing token and retrying", { url });
  await res.body?.cancel().catch(() => {});
  try {
    headers.set("Authorization", `Bearer ${await useAuthStore.getState().getIdToken(true)}`);
  } catch (e) {
    return offline(e);
  }
  // The second answer counts, whatever its status; its network failure passes through.
  res = await send();
  log.debug("doFetch: response", { url, status: res.status });
  return res;
}

async function bodyText(res: Response): Promise<string> {
  try {
    return await res.text();
  } catch {
    return "";
  }
}

async function failure(res: Response, what: string): Promise<Error> {
  const text = await bodyText(res);
  return new Error(text ? `${what} ${res.status}: ${text}` : `${what} ${res.status}`);
}

const jsonBody = (body: unknown): RequestInit =>
  body === undefined
    ? { headers: { "content-type": "application/json" } }
    : { headers: { "content-type": "application/json" }, body: JSON.stringify(body) };

/** GET; the answer's body parsed as JSON. */
export async function daemonGet<T = unknown>(path: string, opts?: CallOpts): Promise<T> {
  const res = await doFetch(path, { method: "GET" }, opts ?? {});
  if (!res.ok) throw await failure(res, `daemon ${path}`);
  return (await res.json()) as T;
}

/** GET; the body as text. */
export async function daemonGetText(path: string, opts?: CallOpts): Promise<string> {
  const res = await doFetch(path, { method: "GET" }, opts ?? {});
  if (!res.ok) throw await failure(res, `daemon ${path}`);
  return res.text();
}

/** GET; the body as raw bytes. */
export async function daemonGetBlob(path: string, opts?: CallOpts): Promise<Blob> {
  const res = await doFetch(path, { method: "GET" }, opts ?? {});
  if (!res.ok) throw await failure(res, `daemon ${path}`);
  return res.blob();
}

/** POST with a JSON body (none when `body` is absent); the answer's JSON, nothing for 204. */
export async function daemonPost<T = unknown>(path: string, body?: unknown, opts?: CallOpts): Promise<T | undefined> {
  const res = await doFetch(path, { method: "POST", ...jsonBody(body) }, opts ?? {});
  if (!res.ok) throw await failure(res, `daemon ${path}`);
  if (res.status === 204) return undefined;
  return (await res.json()) as T;
}

/** PUT with a JSON body (none when `body` is absent); the answer is not read. */
export async function daemonPut(path: string, body?: unknown, opts?: CallOpts): Promise<void> {
  const res = await doFetch(path, { method: "PUT", ...jsonBody(body) }, opts ?? {});
  if (!res.ok) throw await failure(res, `daemon PUT ${path}`);
  await res.body?.cancel().catch(() => {});
}

/** DELETE; a refusal fails with the daemon's own text when it gave one. */
export async function daemonDelete(path: string, opts?: CallOpts): Promise<void> {
  const res = await doFetch(path, { method: "DELETE" }, opts ?? {});
  if (!res.ok) {
    const text = await bodyText(res);
    throw new Error(text || `daemon DELETE ${path} ${res.status}`);
  }
  await res.body?.cancel().catch(() => {});
}
