// The provider with the real connection pool against the daemon stand-in on loopback: the loads
// and "devices:connect" when the device is or becomes connected (again after a daemon restart),
// "devices:disconnect" at unmount, set-up messages the daemon pushes, saved files, and the
// remote-device order. The load actions are recording stubs; the daemon's record is read back.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { act, cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { APP_ORIGIN, DaemonSandbox, daemonBinary, freePort, repoRoot } from "@quillbeck/standin-daemon";
import { AppWebSocket } from "./app-websocket";
import { setLogAdapter } from "../../src/lib/logger";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDaemonPoolStore } from "../../src/stores/daemon-pool";
import { useDevicesStore } from "../../src/stores/devices";
import { FILE_SAVED_EVENT, WorkspaceViewProvider, useWorkspaceViewStore } from "../../src/stores/workspace-view/provider";
import type { WorkspaceViewStore } from "../../src/stores/workspace-view/types";


let s: DaemonSandbox;
let base: string;
let endPool: () => void;
const uid = process.getuid?.() ?? 0;

beforeAll(async () => {
  // `make build` puts it there; a bare checkout builds it here.
  if (!existsSync(daemonBinary)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  setLogAdapter(() => {});
  s = new DaemonSandbox();
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const r = await s.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
  vi.stubGlobal("WebSocket", AppWebSocket);
  useDevicesStore.setState({ localDeviceId: "local", devices: [], entries: {} });
  useDaemonStore.setState({
    status: { installed: true, running: true, port, installedVersion: "0.8.52" },
    fetchUpdateStatus: async () => {},
  } as never);
  endPool = useDaemonPoolStore.getState().subscribe();
}, 60_000);
afterEach(() => cleanup());
afterAll(async () => {
  endPool?.();
  vi.unstubAllGlobals();
  await s?.dispose();
});

type Received = { messages: { type: string; workspaceId?: string }[] };
const admin = (path: string, init: { method?: string; body?: string } = {}) =>
  fetch(base + path, { ...init, headers: { origin: APP_ORIGIN, authorization: `Bearer ${s.secret()}`, "content-type": "application/json" } });
const received = async () => ((await (await admin("/internal/test/requests")).json()) as Received).messages.filter((m) => m.type.startsWith("devices:connect") || m.type.startsWith("devices:disconnect"));
const clearRecord = () => admin("/internal/test/requests", { method: "DELETE" });
const pool = () => useDaemonPoolStore.getState()._pool!;

const LOADS = ["loadSessions", "loadTunnels", "loadGit", "loadFileTree", "refreshFileTree"] as const;

/** Mounts a provider whose load actions record their calls, in place before its effects run. */
function mount(props: { workspaceId?: string; deviceId?: string } = {}) {
  const calls: string[] = [];
  let store!: WorkspaceViewStore;
  function Probe() {
    const s = useWorkspaceViewStore();
    useState(() => {
      store = s;
      s.setState(Object.fromEntries(LOADS.map((name) => [name, async () => void calls.push(name)])));
    });
    return null;
  }
  const view = render(
    <WorkspaceViewProvider workspaceId={props.workspaceId ?? "w1"} deviceId={"deviceId" in props ? props.deviceId : "local"}>
      <Probe />
    </WorkspaceViewProvider>,
  );
  return { calls, store, view };
}

describe("the workspace's device", () => {
  it("already connected: loads in order, then devices:connect; unmount sends devices:disconnect", async () => {
    await vi.waitFor(() => expect(pool().isConnected("local")).toBe(true), { timeout: 10_000 });
    await clearRecord();
    const { calls, view } = mount();
    expect(calls).toEqual(["loadSessions", "loadTunnels", "loadGit", "refreshFileTree"]);
    await vi.waitFor(async () => expect(await received()).toEqual([{ type: "devices:connect", workspaceId: "w1" }]));
    view.unmount();
    await vi.waitFor(async () =>
      expect(await received()).toEqual([
        { type: "devices:connect", workspaceId: "w1" },
        { type: "devices:disconnect", workspaceId: "w1" },
      ]),
    );
  });

  it("not yet connected: everything loads when the socket opens, and again after a daemon restart", async () => {
    endPool();
    endPool = useDaemonPoolStore.getState().subscribe();
    await clearRecord();
    const { calls } = mount();
    expect(pool().isConnected("local")).toBe(false);
    expect(calls).toEqual([]);
    const once = ["loadSessions", "loadTunnels", "loadGit", "loadFileTree"];
    await vi.waitFor(() => expect(calls).toEqual(once), { timeout: 10_000 });
    await vi.waitFor(async () => expect(await received()).toEqual([{ type: "devices:connect", workspaceId: "w1" }]));

    const kick = await s.launchctl(["kickstart", "-k", `gui/${uid}/dev.quillbeck.daemon`]);
    expect(kick.code, kick.stderr).toBe(0);
    // The record starts empty in the new daemon process.
    await vi.waitFor(() => expect(calls).toEqual([...once, ...once]), { timeout: 15_000 });
    await vi.waitFor(async () => expect(await received()).toEqual([{ type: "devices:connect", workspaceId: "w1" }]));
  }, 30_000);

  it("routes the set-up progress the daemon pushes, and ignores another workspace's", async () => {
    await vi.waitFor(() => expect(pool().isConnected("local")).toBe(true), { timeout: 10_000 });
    const { store } = mount();
    const push = (body: object) => admin("/internal/test/broadcast", { method: "POST", body: JSON.stringify(body) });
    await push({ type: "workspace:setup:progress", workspaceId: "w2", phase: "booting_vm", status: "active" });
    await push({ type: "workspace:setup:progress", workspaceId: "w1", phase: "cloning", status: "active", project: "acme/api", clonePercent: 50 });
    await vi.waitFor(() => expect(store.getState().setupProgress).toEqual({ phase: "cloning", status: "active", project: "acme/api", clonePercent: 50 }));
    await push({ type: "workspace:setup:failed", workspaceId: "w1", phase: "cloning" });
    await vi.waitFor(() => expect(store.getState()).toMatchObject({ setupStatus: "failed", setupError: "Unknown error" }));
  });

  it("reloads Git for each saved file", () => {
    const { calls } = mount();
    calls.length = 0;
    act(() => {
      window.dispatchEvent(new Event(FILE_SAVED_EVENT));
      window.dispatchEvent(new Event(FILE_SAVED_EVENT));
    });
    expect(calls).toEqual(["loadGit", "loadGit"]);
  });

  it("without a device id warns and connects nothing", () => {
    const warnings: unknown[][] = [];
    setLogAdapter((level, ns, _t, values) => level === "warn" && ns === "workspace-view" && warnings.push(values));
    const ensure = vi.spyOn(useDaemonPoolStore.getState(), "ensureDeviceConnected");
    const { calls } = mount({ deviceId: undefined });
    expect(warnings).toEqual([["mount: no deviceId"]]);
    expect(ensure).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
    ensure.mockRestore();
    setLogAdapter(() => {});
  });
});
