// The Claude set-up store against the bridge test double (the three Claude commands, answered when
// the test releases them) and the cloud stand-in over real HTTP with emulator tokens.
import { randomBytes } from "node:crypto";
import * as Sentry from "@sentry/react";
import type { Breadcrumb } from "@sentry/react";
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { call, fail, recordRequests, signInAs, signUp, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { beforeBreadcrumb } from "../../src/lib/crash-reporting";
import { consoleLogAdapter, setLogAdapter } from "../../src/lib/logger";
import { useAuthStore } from "../../src/stores/auth";
import { useClaudeSetupStore } from "../../src/stores/claude-setup";

const PREFIX = "sk-ant-";
const TIMED_OUT = "Claude authentication timed out. Please try again.";
const NOT_FOUND = "Claude CLI not found. Install it first.";
const newToken = () => `${PREFIX}oat01-${randomBytes(24).toString("base64url")}`;

const store = () => useClaudeSetupStore.getState();
const state = () => {
  const { localStatus, installing, authStatus, error } = store();
  return { localStatus, installing, authStatus, error };
};

/** A native answer that the test settles. */
interface Pending<T> {
  resolve(value: T): void;
  reject(error: string): void;
}

let bridge: BridgeDouble;
let signIns: Pending<string>[];
let account: Account;

// Every log line, as the console writes it, and every crash-report breadcrumb after its filter.
const lines: string[] = [];
const crumbs: Breadcrumb[] = [];
let restoreLog: () => void;

beforeAll(async () => {
  for (const method of ["debug", "log", "info", "warn", "error"] as const) {
    vi.spyOn(console, method).mockImplementation((...values: unknown[]) => {
      lines.push(values.map((v) => (typeof v === "string" ? v : JSON.stringify(v) ?? String(v))).join(" "));
    });
  }
  Sentry.init({
    dsn: "http://public@127.0.0.1:9/1",
    transport: () => ({ send: async () => ({}), flush: async () => true }),
    beforeBreadcrumb: (b) => {
      const out = beforeBreadcrumb(b);
      crumbs.push(out);
      return out;
    },
  });
  restoreLog = setLogAdapter(consoleLogAdapter);
});
afterAll(async () => {
  restoreLog();
  await Sentry.close();
  vi.restoreAllMocks();
});

beforeEach(async () => {
  signIns = [];
  bridge = installBridgeDouble({
    commands: {
      claude_auth_login: () =>
        new Promise<string>((resolve, reject) => signIns.push({ resolve, reject })),
    },
  });
  useClaudeSetupStore.setState({ localStatus: null, installing: false, authStatus: "idle", error: null });
  account = await signUp();
  await signInAs(account);
});
afterEach(async () => {
  bridge.uninstall();
  await call("DELETE", "/__test/fail");
});

/** Starts a sign-in and waits until its native call is under way. */
async function startSignIn(): Promise<{ done: Promise<void>; native: Pending<string> }> {
  const count = signIns.length;
  const done = store().authenticate();
  await vi.waitFor(() => expect(signIns.length).toBe(count + 1));
  return { done, native: signIns[count]! };
}

const me = () => call<{ hasClaudeToken: boolean }>("GET", "/users/@me", undefined, account);

describe("authenticate", () => {
  it("hands the token to the cloud service once, reloads the user, and logs nothing of the token", async () => {
    const token = newToken();
    const requests = recordRequests();
    lines.length = 0;
    crumbs.length = 0;
    try {
      const { done, native } = await startSignIn();
      expect(state()).toMatchObject({ authStatus: "started", error: null });
      native.resolve(token);
      await done;
    } finally {
      requests.stop();
    }

    expect(state()).toMatchObject({ authStatus: "authenticated", error: null });
    expect(requests.requests).toEqual(["PATCH /users/@me", "GET /users/@me"]);
    expect((await me()).hasClaudeToken).toBe(true);
    expect(useAuthStore.getState().appUser?.hasClaudeToken).toBe(true);

    // No piece of the token past its prefix anywhere: neither the log nor the breadcrumbs.
    const written = [...lines, ...crumbs.map((c) => JSON.stringify(c))].join("\n");
    const secret = token.slice(PREFIX.length);
    for (let i = 0; i + 6 <= secret.length; i += 3) expect(written).not.toContain(secret.slice(i, i + 6));
    expect(lines.some((l) => l.includes("[claude-setup]") && l.endsWith(`got token: ${token.length}`))).toBe(true);
    expect(lines.some((l) => l.endsWith("PATCH /users/@me → 200"))).toBe(true);
    expect(crumbs.some((c) => c.category === "console")).toBe(true);
    expect(JSON.stringify(useClaudeSetupStore.getState())).not.toContain(secret);
  });

  it("sends exactly the token as the body of the PATCH", async () => {
    const token = newToken();
    const bodies: unknown[] = [];
    const real = globalThis.fetch;
    globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
      if (init?.method === "PATCH") bodies.push(JSON.parse(String(init.body)));
      return real(input, init);
    }) as typeof fetch;
    try {
      const { done, native } = await startSignIn();
      native.resolve(token);
      await done;
    } finally {
      globalThis.fetch = real;
    }
    expect(bodies).toEqual([{ claudeSetupToken: token }]);
  });

  it.each([
    { name: "the native time-out", plant: null, native: TIMED_OUT, authStatus: "idle", error: TIMED_OUT, stored: false },
    { name: "no tool installed", plant: null, native: NOT_FOUND, authStatus: "idle", error: NOT_FOUND, stored: false },
    {
      name: "the cloud service refusing the token",
      plant: ["PATCH", "/users/@me", 500] as const,
      native: null,
      authStatus: "idle",
      error: "Failed to sync token: 500",
      stored: false,
    },
    {
      name: "the user record not reloading after the token was stored",
      plant: ["GET", "/users/@me", 503] as const,
      native: null,
      authStatus: "authenticated",
      error: null,
      stored: true,
    },
  ])("$name", async ({ plant, native: nativeFailure, authStatus, error, stored }) => {
    if (plant) await fail(plant[0], plant[1], plant[2]);
    lines.length = 0;
    const { done, native } = await startSignIn();
    if (nativeFailure) native.reject(nativeFailure);
    else native.resolve(newToken());
    await done;
    expect(state()).toMatchObject({ authStatus, error });
    expect((await me()).hasClaudeToken).toBe(stored);
    if (plant?.[0] === "PATCH") expect(lines.some((l) => l.endsWith("PATCH /users/@me → 500"))).toBe(true);
    if (plant?.[0] === "GET") expect(lines.some((l) => l.includes("hydrate after auth failed:"))).toBe(true);
    if (authStatus === "idle") expect(lines.some((l) => l.includes("auth failed:"))).toBe(true);
  });

  // Overlapping sign-ins: native answers released in a chosen order ("ok" or a failure text).
  it.each([
    {
      name: "the older failing after the newer succeeded",
      order: [[1, "ok"], [0, TIMED_OUT]] as const,
      end: { authStatus: "authenticated", error: null },
    },
    {
      name: "the newer failing after the older succeeded",
      order: [[0, "ok"], [1, TIMED_OUT]] as const,
      end: { authStatus: "authenticated", error: null },
    },
    {
      name: "the newer failing first, the older succeeding later",
      order: [[1, NOT_FOUND], [0, "ok"]] as const,
      end: { authStatus: "authenticated", error: null },
    },
    {
      name: "the older failing first, the newer still running",
      order: [[0, TIMED_OUT]] as const,
      end: { authStatus: "started", error: null },
    },
  ])("two sign-ins: $name", async ({ order, end }) => {
    const first = await startSignIn();
    const second = await startSignIn();
    const runs = [first, second];
    for (const [which, outcome] of order) {
      if (outcome === "ok") runs[which]!.native.resolve(newToken());
      else runs[which]!.native.reject(outcome);
      await runs[which]!.done;
    }
    expect(state()).toMatchObject(end);
    for (const run of runs) run.native.reject(TIMED_OUT);
    await Promise.all(runs.map((r) => r.done));
  });

  it("a single sign-in failing goes back to idle with the native text; a new one starts again", async () => {
    const one = await startSignIn();
    one.native.reject(TIMED_OUT);
    await one.done;
    expect(state()).toMatchObject({ authStatus: "idle", error: TIMED_OUT });
    const two = await startSignIn();
    expect(state()).toMatchObject({ authStatus: "started", error: null });
    two.native.resolve(newToken());
    await two.done;
    expect(state()).toMatchObject({ authStatus: "authenticated", error: null });
  });

  it("a new sign-in after a success is back at started, and its own failure then counts", async () => {
    const one = await startSignIn();
    one.native.resolve(newToken());
    await one.done;
    const two = await startSignIn();
    expect(store().authStatus).toBe("started");
    two.native.reject(TIMED_OUT);
    await two.done;
    expect(state()).toMatchObject({ authStatus: "idle", error: TIMED_OUT });
  });
});

describe("detectLocal, install and reset", () => {
  const installed = { installed: true, version: "2.1.0 (Claude Code)", path: "/home/ada/.local/bin/claude" };

  it("install: installing while it runs, the result kept; a failure gives the host's text", async () => {
    let finish!: Pending<unknown>;
    bridge.handle("claude_install", () => new Promise((resolve, reject) => (finish = { resolve, reject })));
    useClaudeSetupStore.setState({ error: "an earlier failure" });
    const running = store().install();
    expect(state()).toMatchObject({ installing: true, error: null });
    finish.resolve(installed);
    await running;
    expect(state()).toMatchObject({ installing: false, localStatus: installed, error: null });

    bridge.handle("claude_install", () => {
      throw "Claude install failed: curl: (22) The requested URL returned error: 404";
    });
    await store().install();
    expect(state()).toMatchObject({
      installing: false,
      localStatus: installed,
      error: "Claude install failed: curl: (22) The requested URL returned error: 404",
    });
  });

  it("reset during an installation leaves installing on", async () => {
    let finish!: Pending<unknown>;
    bridge.handle("claude_install", () => new Promise((resolve, reject) => (finish = { resolve, reject })));
    useClaudeSetupStore.setState({ localStatus: installed, authStatus: "authenticated", error: "x" });
    const running = store().install();
    store().reset();
    expect(state()).toEqual({ localStatus: null, installing: true, authStatus: "idle", error: null });
    finish.resolve(installed);
    await running;
    expect(store().installing).toBe(false);
  });

  it("detectLocal: the result kept; a failure keeps the last status and sets the error without clearing it first", async () => {
    bridge.handle("claude_detect_local", () => installed);
    useClaudeSetupStore.setState({ error: "an earlier failure" });
    await store().detectLocal();
    expect(state()).toMatchObject({ localStatus: installed, error: "an earlier failure" });

    let finish!: Pending<unknown>;
    bridge.handle("claude_detect_local", () => new Promise((resolve, reject) => (finish = { resolve, reject })));
    const running = store().detectLocal();
    expect(store().error).toBe("an earlier failure");
    finish.reject("task panicked: cancelled");
    await running;
    expect(state()).toMatchObject({ localStatus: installed, error: "task panicked: cancelled" });

    bridge.handle("claude_detect_local", () => {
      throw new Error("bridge gone");
    });
    await store().detectLocal();
    expect(store().error).toBe("bridge gone");
  });
});
