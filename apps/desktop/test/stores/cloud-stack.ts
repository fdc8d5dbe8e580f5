// The cloud stand-in and the identity emulator for the store tests, started once per test file
// on free ports. Importing this module (first, before any app module) starts both and points the
// app's cloud client at them; accounts are signed up on the emulator, and `signInAs` makes one
// the signed-in user of the identity client and the auth store.
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloud, startIdentityEmulator } from "@quillbeck/standin-cloud";
import { afterAll } from "vitest";
import { appOrigin, loadSettings } from "../../../../config/load.mjs";

const home = mkdtempSync(join(tmpdir(), "qb-stores-home-"));
process.env.HOME = home;
process.env.QUILLBECK_STATE_DIR = join(home, "state");

const emulator = await startIdentityEmulator({ port: 0 });
const cloud = await startCloud({
  port: 0,
  emulatorHost: emulator.hostPort,
  testControls: true,
  buildDir: join(home, "build"),
  // jsdom's WebSocket sends the test page's origin.
  allowedOrigins: [appOrigin(loadSettings()), globalThis.location.origin],
  log: () => {},
});

localStorage.setItem(
  "quillbeck:test-endpoints",
  JSON.stringify({ cloudBaseUrl: cloud.url, emulatorHost: emulator.hostPort }),
);

// Store logs stay out of the test output.
const { setLogAdapter } = await import("../../src/lib/logger");
setLogAdapter(() => {});

afterAll(async () => {
  await cloud.close();
  await emulator.stop();
  rmSync(home, { recursive: true, force: true });
});

export const cloudUrl = cloud.url;

/** What the app's identity client hands out: the signed-in user, with an emulator ID token. */
export const identity: { currentUser: { uid: string; email: string; getIdToken(): Promise<string> } | null } = {
  currentUser: null,
};

export interface Account {
  uid: string;
  email: string;
  idToken: string;
}

/** Signs a new user up on the identity emulator. */
export async function signUp(): Promise<Account> {
  const email = `user-${randomUUID().slice(0, 8)}@example.com`;
  const res = await fetch(`${emulator.url}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: "correct-horse-1", returnSecureToken: true }),
  });
  if (!res.ok) throw new Error(`sign-up failed: ${res.status} ${await res.text()}`);
  const { idToken, localId } = (await res.json()) as { idToken: string; localId: string };
  return { uid: localId, email, idToken };
}

/** Calls the stand-in: a test control (no token) or, with an account, the API as that user. */
export async function call<T = any>(method: string, path: string, body?: unknown, account?: Account): Promise<T> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (account) headers.Authorization = `Bearer ${account.idToken}`;
  const res = await fetch(cloud.url + path, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return (text ? JSON.parse(text) : undefined) as T;
}

/** Plants a failure for the next `times` calls of a route. */
export const fail = (method: string, path: string, status = 500, extra: Record<string, unknown> = {}) =>
  call("POST", "/__test/fail", { method, path, status, ...extra });

export const push = (frame: Record<string, unknown>, to: { teamId?: string; userId?: string } = {}) =>
  call<{ delivered: number }>("POST", "/__test/push", { frame, ...to });

/** A user with a team, an online device, a Claude token and a GitHub connection. */
export async function onboardedAccount(): Promise<Account & { teamId: string; deviceId: string }> {
  const account = await signUp();
  const seeded = await call("POST", "/__test/seed", { fixture: "onboarded", user: { id: account.uid, email: account.email } });
  return { ...account, teamId: seeded.teams[0].id, deviceId: seeded.devices[0].id };
}

/** Makes `account` (or nobody) the signed-in user, as the identity client's auth-state callback does. */
export async function signInAs(account: Account | null): Promise<void> {
  const { useAuthStore } = await import("../../src/stores/auth");
  identity.currentUser = account
    ? { uid: account.uid, email: account.email, getIdToken: async () => account.idToken }
    : null;
  useAuthStore.setState({
    user: account ? { uid: account.uid, email: account.email, displayName: null, photoURL: null } : null,
    appUser: null,
  });
}

/** Waits until `check` holds (the stores settle on replies and pushed frames). */
export async function until(check: () => boolean, what = "condition", timeoutMs = 10_000): Promise<void> {
  const start = Date.now();
  while (!check()) {
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

/** Every request the app's fetch sends, as "METHOD path". */
export function recordRequests(): { requests: string[]; stop(): void } {
  const real = globalThis.fetch;
  const requests: string[] = [];
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input);
    if (url.startsWith(cloud.url) && !url.includes("/__test/")) {
      requests.push(`${init?.method ?? "GET"} ${url.slice(cloud.url.length)}`);
    }
    return real(input, init);
  }) as typeof fetch;
  return { requests, stop: () => void (globalThis.fetch = real) };
}
