// The cloud WebSocket: the "auth" frame, "auth:result", the handlers, and the reconnection
// back-off (1 s doubling to 30 s, reset by a successful authentication), with fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const identity = vi.hoisted(() => ({ currentUser: null as null | { uid: string; getIdToken: () => Promise<string> } }));
vi.mock("../src/lib/identity", () => ({ getIdentityAuth: () => identity }));

import { setLogAdapter } from "../src/lib/logger";
import { addAuthenticatedListener, useCloudWsStore } from "../src/stores/cloud-ws";
import { useOnboardingStore } from "../src/stores/onboarding";

class FakeSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  closedWith: [number | undefined, string | undefined] | null = null;
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: ((e: { code: number; reason: string }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string) {
    this.sent.push(data);
  }
  close(code?: number, reason?: string) {
    this.closedWith = [code, reason];
    this.readyState = 3;
    queueMicrotask(() => this.onclose?.({ code: code ?? 1005, reason: reason ?? "" }));
  }
  // What the server side does.
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  frame(f: unknown) {
    this.onmessage?.({ data: typeof f === "string" ? f : JSON.stringify(f) });
  }
  drop(code = 1006) {
    this.readyState = 3;
    this.onclose?.({ code, reason: "" });
  }
}

const store = () => useCloudWsStore.getState();
const last = () => FakeSocket.all.at(-1)!;
let logs: string[];
let restoreLog: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  vi.stubGlobal("WebSocket", FakeSocket);
  identity.currentUser = { uid: "u1", getIdToken: async () => "secret-id-token" };
  logs = [];
  restoreLog = setLogAdapter((_level, ns, _t, values) => logs.push(`[${ns}] ${values.map(String).join(" ")}`));
  useOnboardingStore.setState({ fetch: vi.fn(async () => {}) });
});
afterEach(() => {
  store().disconnect();
  useCloudWsStore.setState({ _listeners: new Set() });
  restoreLog();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** Opens the current socket and lets the "auth" frame go out. */
async function openAndAuth(ws = last()) {
  ws.open();
  await vi.advanceTimersByTimeAsync(0);
  return ws;
}

describe("cloud WebSocket", () => {
  it("sends exactly one auth frame with the ID token, and keeps the token out of the log", async () => {
    store().connect();
    store().connect(); // a socket exists: nothing more
    expect(FakeSocket.all).toHaveLength(1);
    expect(last().url).toMatch(/^ws:\/\/.*\/ws\/client$/);
    const ws = await openAndAuth();
    expect(ws.sent.map((s) => JSON.parse(s))).toEqual([{ type: "auth", token: "secret-id-token" }]);
    ws.frame({ type: "auth:result", success: true });
    expect(store().connected).toBe(true);
    expect(logs.join("\n")).not.toContain("secret-id-token");
    expect(logs).toContain("[ws] authenticated successfully");
  });

  it("closes a socket that opens with nobody signed in", async () => {
    identity.currentUser = null;
    store().connect();
    await openAndAuth();
    expect(last().sent).toEqual([]);
    expect(last().closedWith).not.toBeNull();
    expect(logs).toContain("[ws] no current user, closing");
  });

  it("waits 1, 2, 4, 8, 16, 30, 30 s after consecutive failures", async () => {
    store().connect();
    const waits: number[] = [];
    for (let i = 0; i < 7; i++) {
      const before = FakeSocket.all.length;
      last().drop();
      let waited = 0;
      while (FakeSocket.all.length === before) {
        await vi.advanceTimersByTimeAsync(500);
        waited += 500;
        if (waited > 60_000) throw new Error("no reconnection");
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
  });

  it("a successful authentication resets the next wait to 1 s; merely opening does not", async () => {
    store().connect();
    last().drop();
    await vi.advanceTimersByTimeAsync(1000);
    await openAndAuth(); // opened, never authenticated
    last().drop();
    await vi.advanceTimersByTimeAsync(1999);
    expect(FakeSocket.all).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSocket.all).toHaveLength(3);
    const ws = await openAndAuth();
    ws.frame({ type: "auth:result", success: true });
    ws.drop();
    expect(store().connected).toBe(false);
    await vi.advanceTimersByTimeAsync(999);
    expect(FakeSocket.all).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSocket.all).toHaveLength(4);
  });

  it("disconnect closes with 1000 \"client disconnect\" and ends reconnection", async () => {
    store().connect();
    const ws = await openAndAuth();
    ws.frame({ type: "auth:result", success: true });
    store().disconnect();
    expect(ws.closedWith).toEqual([1000, "client disconnect"]);
    expect(store()).toMatchObject({ connected: false, _ws: null, _backoff: 1000 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeSocket.all).toHaveLength(1);

    // A reconnection already due when the user signs out opens nothing either.
    store().connect();
    last().drop();
    store().disconnect();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it("hands pushed frames to every handler in order; auth:result and non-JSON frames to none", async () => {
    const seen: string[] = [];
    const stopA = store().addListener((f) => seen.push(`a:${f.type}`));
    store().addListener(() => {
      throw new Error("handler fault");
    });
    store().addListener((f) => seen.push(`c:${f.type}`));
    store().connect();
    const ws = await openAndAuth();
    ws.frame({ type: "auth:result", success: false, error: "invalid_token" });
    expect(logs).toContain("[ws] auth rejected: invalid_token");
    expect(store().connected).toBe(false);
    ws.frame("not json");
    ws.frame({ notype: true });
    ws.frame({ type: "workspace:sync", deviceId: "d" });
    stopA();
    ws.frame({ type: "activity:new" });
    expect(seen).toEqual(["a:workspace:sync", "c:workspace:sync", "c:activity:new"]);

    // Handlers survive a reconnection.
    ws.drop();
    await vi.advanceTimersByTimeAsync(1000);
    (await openAndAuth()).frame({ type: "device:removed", deviceId: "d" });
    expect(seen.at(-1)).toBe("c:device:removed");
  });

  it("starts the onboarding fetch and the registered refreshes after each authentication", async () => {
    const refresh = vi.fn(() => Promise.reject(new Error("offline")));
    const stop = addAuthenticatedListener(refresh);
    store().connect();
    const ws = await openAndAuth();
    ws.frame({ type: "auth:result", success: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(useOnboardingStore.getState().fetch).toHaveBeenCalledTimes(1);
    expect(refresh).toHaveBeenCalledTimes(1);
    stop();
  });
});
