// The daemon HTTP client against a real loopback server: routing by device, the answer handling of
// each function, the proxied 401 retry, the failures, and the administrative call.
import type { Device } from "@quillbeck/protocol";
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  daemonDelete,
  daemonGet,
  daemonGetBlob,
  daemonGetText,
  daemonPost,
  daemonPut,
  DaemonUnavailableError,
  DeviceOfflineError,
} from "../../src/lib/daemon";
import { installDeviceDaemonClient } from "../../src/lib/daemon-device-client";
import { setLogAdapter } from "../../src/lib/logger";
import { useAuthStore } from "../../src/stores/auth";
import { useDaemonStore } from "../../src/stores/daemon";
import { internalFetch } from "../../src/stores/daemon-provisioning";
import { useDevicesStore } from "../../src/stores/devices";
import { closedPort, startLoopback, type Loopback } from "./loopback";

const LOCAL = "dev-local";
const REMOTE = "dev-remote";
let server: Loopback;
let logs: string[];
let tokenCalls: (boolean | undefined)[];

/** What a call failed with (the test fails when it succeeds). */
const rejection = (call: Promise<unknown>): Promise<any> =>
  call.then(
    () => {
      throw new Error("the call succeeded");
    },
    (e) => e,
  );

const device = (id: string, tailscaleIp: string | null) => ({ id, name: id, tailscaleIp }) as unknown as Device;

function setWorld(opts: { port?: number | null; noRecord?: boolean; localDeviceId?: string | null; devices?: Device[] } = {}) {
  useDaemonStore.setState({
    status: opts.noRecord ? null : { installed: true, running: true, port: opts.port === undefined ? server.port : opts.port, installedVersion: "0.8.52" },
  });
  const devices = opts.devices ?? [device(LOCAL, "100.64.0.1"), device(REMOTE, "100.64.0.7")];
  useDevicesStore.setState({
    devices,
    entries: Object.fromEntries(devices.map((d) => [d.id, d])),
    loadedAt: 1234,
    localDeviceId: opts.localDeviceId === undefined ? LOCAL : opts.localDeviceId,
  });
}

beforeAll(async () => {
  server = await startLoopback();
  installDeviceDaemonClient();
});
beforeEach(() => {
  server.reset();
  logs = [];
  tokenCalls = [];
  setLogAdapter((level, ns, _t, values) => logs.push(`${level} [${ns}] ${values.map((v) => (typeof v === "string" ? v : JSON.stringify(v))).join(" ")}`));
  useAuthStore.setState({
    getIdToken: async (force?: boolean) => {
      tokenCalls.push(force);
      return force ? "id-token-fresh" : "id-token-cached";
    },
  });
  setWorld();
});

describe("routing", () => {
  const at = () => `http://127.0.0.1:${server.port}`;
  it.each([
    { name: "no device", world: {}, device: undefined, path: "/status", url: "/status", auth: null },
    { name: "the local device", world: {}, device: LOCAL, path: "/status", url: "/status", auth: null },
    {
      name: "this machine's device before its id is known",
      world: { localDeviceId: null },
      device: LOCAL,
      path: "/status",
      url: "/mesh/proxy/status?target=100.64.0.1",
      auth: "Bearer id-token-cached",
    },
    {
      name: "a remote device",
      world: {},
      device: REMOTE,
      path: "/vm-configs",
      url: "/mesh/proxy/vm-configs?target=100.64.0.7",
      auth: "Bearer id-token-cached",
    },
    {
      name: "a remote device, path with a query",
      world: {},
      device: REMOTE,
      path: "/git/status-multi?workspaceId=w1",
      url: "/mesh/proxy/git/status-multi?workspaceId=w1&target=100.64.0.7",
      auth: "Bearer id-token-cached",
    },
    {
      name: "a mesh address holding & and :",
      world: { devices: [device(REMOTE, "fd7a::1&admin=1#x")] },
      device: REMOTE,
      path: "/status",
      url: "/mesh/proxy/status?target=fd7a%3A%3A1%26admin%3D1%23x",
      auth: "Bearer id-token-cached",
    },
  ])("$name → $url", async ({ world, device: deviceId, path, url, auth }) => {
    setWorld(world);
    await daemonGet(path, { workspaceDeviceId: deviceId });
    expect(server.seen).toHaveLength(1);
    expect(`${at()}${server.seen[0].url}`).toBe(`${at()}${url}`);
    expect(server.seen[0].authorization).toBe(auth);
    if (deviceId) {
      // The mesh address arrives as exactly one `target` value, whatever it holds.
      const target = useDevicesStore.getState().entries[deviceId]?.tailscaleIp;
      const params = new URL(`${at()}${server.seen[0].url}`).searchParams;
      if (auth) expect(params.getAll("target")).toEqual([target]);
    }
  });

  it.each([
    { name: "no record", world: { noRecord: true }, device: undefined, error: "daemon unavailable", kind: DaemonUnavailableError },
    { name: "port null", world: { port: null }, device: REMOTE, error: "daemon unavailable", kind: DaemonUnavailableError },
    { name: "port 0", world: { port: 0 }, device: undefined, error: "daemon unavailable", kind: DaemonUnavailableError },
    { name: "a device not listed", world: {}, device: "dev-gone", error: "device dev-gone offline: not in device list", kind: DeviceOfflineError },
    {
      name: "an empty mesh address",
      world: { devices: [device(REMOTE, "")] },
      device: REMOTE,
      error: `device ${REMOTE} offline: no mesh IP`,
      kind: DeviceOfflineError,
    },
    {
      name: "no mesh address",
      world: { devices: [device(REMOTE, null)] },
      device: REMOTE,
      error: `device ${REMOTE} offline: no mesh IP`,
      kind: DeviceOfflineError,
    },
  ])("$name: $error, nothing sent", async ({ world, device: deviceId, error, kind }) => {
    setWorld(world);
    const failure = await rejection(daemonGet("/status", { workspaceDeviceId: deviceId }));
    expect(failure).toBeInstanceOf(kind);
    expect(failure.message).toBe(error);
    expect(failure.name).toBe(kind.name);
    if (failure instanceof DeviceOfflineError) expect(failure.deviceId).toBe(deviceId);
    expect(server.seen).toHaveLength(0);
    expect(tokenCalls).toEqual([]);
  });

  it("logs a device missing from the list with the list's load time and ids", async () => {
    await daemonGet("/status", { workspaceDeviceId: "dev-gone" }).catch(() => {});
    expect(logs).toContainEqual(
      `error [daemon-http] resolveBaseUrl: device not in store {"deviceId":"dev-gone","loadedAt":1234,"ids":["${LOCAL}","${REMOTE}"]}`,
    );
  });
});

describe("answers", () => {
  const json = (status: number, body: string) => ({ status, body, type: "application/json" });
  type Row = { fn: string; call: () => Promise<unknown>; answer: { status: number; body?: string; type?: string }; value?: unknown; error?: string };
  const rows: Row[] = [
    { fn: "daemonGet", call: () => daemonGet("/x?a=1"), answer: json(200, '{"a":1}'), value: { a: 1 } },
    { fn: "daemonGet", call: () => daemonGet("/x?a=1"), answer: { status: 200, body: "not json" }, error: "JSON" },
    { fn: "daemonGet", call: () => daemonGet("/x?a=1"), answer: { status: 500, body: "boom" }, error: "daemon /x?a=1 500: boom" },
    { fn: "daemonGet", call: () => daemonGet("/x?a=1"), answer: { status: 500 }, error: "daemon /x?a=1 500" },
    { fn: "daemonGetText", call: () => daemonGetText("/x"), answer: { status: 200, body: "plain {" }, value: "plain {" },
    { fn: "daemonGetText", call: () => daemonGetText("/x"), answer: { status: 404, body: "no file" }, error: "daemon /x 404: no file" },
    { fn: "daemonPost", call: () => daemonPost("/x", { a: 1 }), answer: json(200, '{"id":"c1"}'), value: { id: "c1" } },
    { fn: "daemonPost", call: () => daemonPost("/x"), answer: { status: 204 }, value: undefined },
    { fn: "daemonPost", call: () => daemonPost("/x"), answer: { status: 201, body: "<html>" }, error: "JSON" },
    { fn: "daemonPost", call: () => daemonPost("/x"), answer: { status: 500 }, error: "daemon /x 500" },
    { fn: "daemonPut", call: () => daemonPut("/x", { a: 1 }), answer: { status: 200, body: "not json" }, value: undefined },
    { fn: "daemonPut", call: () => daemonPut("/x"), answer: { status: 500, body: "nope" }, error: "daemon PUT /x 500: nope" },
    { fn: "daemonPut", call: () => daemonPut("/x"), answer: { status: 500 }, error: "daemon PUT /x 500" },
    { fn: "daemonDelete", call: () => daemonDelete("/x"), answer: { status: 200, body: "gone" }, value: undefined },
    { fn: "daemonDelete", call: () => daemonDelete("/x"), answer: { status: 500, body: "system configuration" }, error: "system configuration" },
    { fn: "daemonDelete", call: () => daemonDelete("/x"), answer: { status: 500 }, error: "daemon DELETE /x 500" },
  ];
  it.each(rows)("$fn answered $answer.status $answer.body", async ({ call, answer, value, error }) => {
    server.answer("/x", answer);
    const out = await call().then(
      (v) => ({ v }),
      (e: Error) => ({ e }),
    );
    if (error === undefined) expect(out).toEqual({ v: value });
    else if (error === "JSON") expect((out as { e: Error }).e).toBeInstanceOf(SyntaxError);
    else expect((out as { e: Error }).e.message).toBe(error);
  });

  it("GETs the bytes of a blob, sends JSON bodies with their content type", async () => {
    server.answer("/img", { status: 200, body: "PNG!", type: "image/png" });
    const blob = await daemonGetBlob("/img");
    expect(new TextDecoder().decode(await blob.arrayBuffer())).toBe("PNG!");
    await daemonPut("/x", { name: "a" });
    await daemonPost("/x");
    expect(server.seen.slice(1).map((s) => [s.method, s.contentType, s.body])).toEqual([
      ["PUT", "application/json", '{"name":"a"}'],
      ["POST", "application/json", ""],
    ]);
  });
});

describe("retry and failures", () => {
  it("retries a proxied 401 once with a forced token; the second answer counts", async () => {
    server.answer("/mesh/proxy/status", { status: 401, body: "" }, { status: 401, body: "" });
    const e = await rejection(daemonGet("/status", { workspaceDeviceId: REMOTE }));
    expect(e.message).toBe("daemon /status 401");
    expect(server.seen.map((s) => s.authorization)).toEqual(["Bearer id-token-cached", "Bearer id-token-fresh"]);
    expect(tokenCalls).toEqual([undefined, true]);
    expect(logs.some((l) => l.includes("doFetch: 401 \u2014 refreshing token and retrying"))).toBe(true);

    server.reset();
    server.answer("/mesh/proxy/vm-configs", { status: 401 }, { status: 200, body: '{"id":"v1"}' });
    expect(await daemonPost("/vm-configs", { name: "a" }, { workspaceDeviceId: REMOTE })).toEqual({ id: "v1" });
    expect(server.seen.map((s) => s.body)).toEqual(['{"name":"a"}', '{"name":"a"}']);
  });

  it("does not retry the local daemon's own 401", async () => {
    server.answer("/status", { status: 401, body: "invalid" });
    await expect(daemonGet("/status")).rejects.toThrow("daemon /status 401: invalid");
    expect(server.seen).toHaveLength(1);
    expect(tokenCalls).toEqual([]);
  });

  it("passes an abort through unchanged, local or proxied", async () => {
    for (const deviceId of [undefined, REMOTE]) {
      server.answer(deviceId ? "/mesh/proxy/slow" : "/slow", "hang");
      const abort = new AbortController();
      const call = rejection(daemonGet("/slow", { workspaceDeviceId: deviceId, signal: abort.signal }));
      await expect.poll(() => server.seen.length).toBeGreaterThan(0);
      abort.abort();
      const e = await call;
      expect(e).not.toBeInstanceOf(DeviceOfflineError);
      expect(e.name).toBe("AbortError");
      server.reset();
    }
  });

  it("turns a proxied network failure into DeviceOfflineError; a local one passes through", async () => {
    setWorld({ port: await closedPort() });
    const remote = await rejection(daemonGet("/status", { workspaceDeviceId: REMOTE }));
    expect(remote).toBeInstanceOf(DeviceOfflineError);
    expect(remote.message).toMatch(new RegExp(`^device ${REMOTE} offline: .+`));
    const local = await rejection(daemonGet("/status"));
    expect(local).not.toBeInstanceOf(DeviceOfflineError);
    expect(local).toBeInstanceOf(TypeError);
    expect(logs.filter((l) => l.startsWith("warn [daemon-http] doFetch: fetch error"))).toHaveLength(2);
  });

  it("passes a failing first token through; a failing forced refresh goes offline", async () => {
    useAuthStore.setState({ getIdToken: async () => Promise.reject(new Error("not authenticated")) });
    await expect(daemonGet("/status", { workspaceDeviceId: REMOTE })).rejects.toThrow(/^not authenticated$/);
    expect(server.seen).toHaveLength(0);

    useAuthStore.setState({ getIdToken: async (force?: boolean) => (force ? Promise.reject(new Error("token refresh failed")) : "t") });
    server.answer("/mesh/proxy/status", { status: 401 });
    const e = await rejection(daemonGet("/status", { workspaceDeviceId: REMOTE }));
    expect(e).toBeInstanceOf(DeviceOfflineError);
    expect(e.message).toBe(`device ${REMOTE} offline: token refresh failed`);
  });

  it("logs URLs, methods, device ids and statuses, never the token", async () => {
    server.answer("/mesh/proxy/status", { status: 401 });
    await daemonGet("/status", { workspaceDeviceId: REMOTE });
    expect(logs.join("\n")).not.toContain("id-token");
    expect(logs).toContainEqual(expect.stringContaining('doFetch: attempting {"url":'));
  });
});

describe("the devices store's configuration calls", () => {
  it("reach the device's daemon through the client", async () => {
    server.answer("/mesh/proxy/vm-configs", { status: 200, body: '{"id":"c9"}', type: "application/json" });
    const data = { name: "Big", vcpus: 4, memoryMb: 8192, diskGb: 50 };
    expect(await useDevicesStore.getState().createVmConfig(REMOTE, data)).toEqual({ id: "c9" });
    await useDevicesStore.getState().setDefaultVmConfig(LOCAL, "a/b");
    await useDevicesStore.getState().removeVmConfig(LOCAL, "c9");
    expect(server.seen.map((s) => `${s.method} ${s.url}`)).toEqual([
      "POST /mesh/proxy/vm-configs?target=100.64.0.7",
      "PUT /vm-configs/a%2Fb/default",
      "DELETE /vm-configs/c9",
    ]);
    expect(JSON.parse(server.seen[0].body)).toEqual(data);
  });
});

describe("internalFetch", () => {
  let bridge: BridgeDouble;
  let secret: string | Error;
  beforeEach(() => {
    secret = "secret-one";
    bridge = installBridgeDouble({
      commands: {
        daemon_read_local_secret: () => {
          if (secret instanceof Error) throw secret.message;
          return secret;
        },
      },
    });
  });
  afterEach(() => bridge.uninstall());

  it("sends the local secret, JSON content type only with a body, the caller's headers last", async () => {
    const res = await internalFetch("/internal/status", { method: "GET" });
    expect(res.status).toBe(200);
    await internalFetch("/internal/provision", { method: "POST", body: "{}", headers: { Authorization: "Bearer mine", "X-Extra": "1" } });
    expect(server.seen.map((s) => [s.method, s.url, s.authorization, s.contentType])).toEqual([
      ["GET", "/internal/status", "Bearer secret-one", null],
      ["POST", "/internal/provision", "Bearer mine", "application/json"],
    ]);
  });

  it("reads the secret anew for every call and returns refusals raw", async () => {
    server.answer("/internal/status", { status: 401, body: "invalid local secret" });
    expect((await internalFetch("/internal/status")).status).toBe(401);
    secret = "secret-two";
    await internalFetch("/internal/status");
    expect(server.seen.map((s) => s.authorization)).toEqual(["Bearer secret-one", "Bearer secret-two"]);
    expect(bridge.calls.filter((c) => c.cmd === "daemon_read_local_secret")).toHaveLength(2);
  });

  it("fails without a port or a secret, sending nothing", async () => {
    secret = new Error("local secret: No such file or directory");
    await expect(internalFetch("/internal/status")).rejects.toBe("local secret: No such file or directory");
    setWorld({ port: null });
    await expect(internalFetch("/internal/status")).rejects.toBeInstanceOf(DaemonUnavailableError);
    expect(server.seen).toHaveLength(0);
  });
});
