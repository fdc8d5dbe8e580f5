// The daemon socket against a real `ws` server on loopback: frames, sends, closes, listeners, and
// the mesh socket's address with its token kept out of every log line and error text.
import type { Device } from "@quillbeck/protocol";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { WebSocketServer, type WebSocket as ServerSocket } from "ws";
import type { AddressInfo } from "node:net";
import { setLogAdapter } from "../../src/lib/logger";
import { connectDaemonSocket, redactToken, type DaemonSocketHandle } from "../../src/lib/daemon-socket";
import { useAuthStore } from "../../src/stores/auth";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDevicesStore } from "../../src/stores/devices";

const TOKEN = "eyJhbGciOi.J9+/token=&part.sig";
let wss: WebSocketServer;
let port: number;
let upgrades: string[];
let sockets: ServerSocket[];
let logs: string[];

beforeAll(async () => {
  wss = new WebSocketServer({ port: 0, host: "127.0.0.1" });
  await new Promise((ok) => wss.once("listening", ok));
  port = (wss.address() as AddressInfo).port;
  wss.on("connection", (ws, req) => {
    upgrades.push(req.url ?? "");
    sockets.push(ws);
    ws.on("message", (data) => received.push(String(data)));
  });
});
afterAll(async () => {
  for (const c of wss.clients) c.terminate();
  await new Promise((ok) => wss.close(ok));
});

let received: string[];
beforeEach(() => {
  upgrades = [];
  sockets = [];
  received = [];
  logs = [];
  setLogAdapter((level, ns, _t, values) => logs.push(`${level} [${ns}] ${values.map(String).join(" ")}`));
  useDaemonStore.setState({ status: { installed: true, running: true, port, installedVersion: "0.8.52" } });
  const remote = { id: "remote", name: "remote", tailscaleIp: "100.64.0.7" } as unknown as Device;
  const bare = { id: "bare", name: "bare", tailscaleIp: null } as unknown as Device;
  useDevicesStore.setState({ localDeviceId: "local", devices: [remote, bare], entries: { remote, bare } });
  useAuthStore.setState({ getIdToken: async () => TOKEN });
});

const opened = (h: DaemonSocketHandle) => new Promise<void>((ok) => h.onOpen(ok));
const until = async (check: () => boolean) => {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((ok) => setTimeout(ok, 10));
  expect(check()).toBe(true);
};

describe("the local socket", () => {
  it("hands each parsed object to every listener once; drops non-JSON and binary frames silently", async () => {
    const h = connectDaemonSocket("local") as DaemonSocketHandle;
    expect(h.deviceId).toBe("local");
    expect(h.readyState).toBe(0);
    await opened(h);
    expect(upgrades).toEqual(["/ws"]);
    const got: [string, unknown][] = [];
    const a = (m: unknown) => got.push(["a", m]);
    h.onMessage(a);
    h.onMessage(a);
    const removeB = h.onMessage((m) => got.push(["b", m]));
    const frames: [string | Buffer, boolean][] = [
      [JSON.stringify({ type: "session:idle", sessionId: "s", workspaceId: "w" }), false],
      [JSON.stringify({ type: "not:listed", extra: [1] }), false],
      ["{not json", false],
      [Buffer.from(JSON.stringify({ type: "binary" })), true],
    ];
    for (const [data, binary] of frames) sockets[0].send(data, { binary });
    sockets[0].send(JSON.stringify({ type: "last" }));
    await until(() => got.some(([, m]) => (m as { type: string }).type === "last"));
    expect(got.filter(([who]) => who === "a").map(([, m]) => m)).toEqual([
      { type: "session:idle", sessionId: "s", workspaceId: "w" },
      { type: "not:listed", extra: [1] },
      { type: "last" },
    ]);
    expect(got.filter(([who]) => who === "b")).toHaveLength(3);
    removeB();
    sockets[0].send(JSON.stringify({ type: "after" }));
    await until(() => got.length === 7);
    expect(got.at(-1)).toEqual(["a", { type: "after" }]);
    expect(logs.filter((l) => l.includes("[daemon-socket]"))).toEqual([]);
    h.close();
  });

  it("drops a send before the open with a warning, nothing sent later; sends JSON once open", async () => {
    const h = connectDaemonSocket("local") as DaemonSocketHandle;
    h.send({ type: "devices:list" });
    expect(logs).toEqual(["warn [daemon-socket] send: message dropped (ws not open), readyState: 0 devices:list"]);
    let late = 0;
    await opened(h);
    h.onOpen(() => late++);
    expect(late).toBe(1);
    h.send({ type: "session:kill", sessionId: "s1" });
    await until(() => received.length > 0);
    expect(received).toEqual(['{"type":"session:kill","sessionId":"s1"}']);
    const closed = new Promise<CloseEvent>((ok) => h.onClose(ok));
    const serverSide = new Promise<[number, string]>((ok) => sockets[0].once("close", (code, reason) => ok([code, String(reason)])));
    h.close();
    expect((await closed).code).toBe(1000);
    expect(await serverSide).toEqual([1000, "client close"]);
    expect(h.authFailed).toBe(false);
  });

  it("marks a 4401 close as an authentication failure, another close not", async () => {
    for (const [code, failed] of [[4401, true], [4000, false]] as const) {
      sockets = [];
      const h = connectDaemonSocket("local") as DaemonSocketHandle;
      await opened(h);
      const closed = new Promise<boolean>((ok) => h.onClose(() => ok(h.authFailed)));
      sockets[0].close(code, "bye");
      expect(await closed).toBe(failed);
    }
  });

  it("fails at once without a port", () => {
    useDaemonStore.setState({ status: { installed: true, running: false, port: null, installedVersion: null } });
    expect(() => connectDaemonSocket("local")).toThrow(/^daemon not running$/);
  });
});

describe("the mesh socket", () => {
  it("opens /mesh/proxy/ws with the target and the URL-encoded token, and never shows the token", async () => {
    const h = await connectDaemonSocket("remote");
    expect(h.readyState).toBe(1);
    const url = new URL(`ws://127.0.0.1${upgrades[0]}`);
    expect(url.pathname).toBe("/mesh/proxy/ws");
    expect([...url.searchParams.entries()]).toEqual([
      ["target", "100.64.0.7"],
      ["token", TOKEN],
    ]);
    expect(upgrades[0]).toBe(`/mesh/proxy/ws?target=100.64.0.7&token=${encodeURIComponent(TOKEN)}`);
    expect(logs).toEqual([
      `info [daemon-socket] connectRemote: trying mesh proxy WS ws://127.0.0.1:${port}/mesh/proxy/ws?target=100.64.0.7&token=***`,
      `info [daemon-socket] connectRemote: mesh proxy WS opened successfully ws://127.0.0.1:${port}/mesh/proxy/ws?target=100.64.0.7&token=***`,
    ]);
    let lateOpen = 0;
    h.onOpen(() => lateOpen++);
    expect(lateOpen).toBe(1);
    h.close();
  });

  it("fails a refused open with the redacted address", async () => {
    useDaemonStore.setState({ status: { installed: true, running: true, port: 1, installedVersion: null } });
    const e = (await (connectDaemonSocket("remote") as Promise<DaemonSocketHandle>).catch((x) => x)) as Error;
    expect(e.message).toBe("mesh ws error opening ws://127.0.0.1:1/mesh/proxy/ws?target=100.64.0.7&token=***");
    expect(logs.at(-1)).toMatch(/^warn \[daemon-socket\] connectRemote: mesh proxy WS error .*token=\*\*\*$/);
    for (const text of [...logs, e.message]) {
      for (const part of [TOKEN, encodeURIComponent(TOKEN), "eyJhbGciOi"]) expect(text).not.toContain(part);
    }
  });

  it("throws the device failures at once and fails without a port in the promise", async () => {
    expect(() => connectDaemonSocket("nobody")).toThrow(/^unknown device: nobody$/);
    expect(() => connectDaemonSocket("bare")).toThrow(/^no mesh IP for device: bare$/);
    useDaemonStore.setState({ status: null });
    const pending = connectDaemonSocket("remote");
    expect(pending).toBeInstanceOf(Promise);
    await expect(pending).rejects.toThrow(/^daemon not running \u2014 cannot proxy to remote device$/);
  });

  it("redacts every token value", () => {
    expect(redactToken("ws://h/p?target=a&token=abc&x=1")).toBe("ws://h/p?target=a&token=***&x=1");
    expect(redactToken("ws://h/p?token=abc")).toBe("ws://h/p?token=***");
  });
});
