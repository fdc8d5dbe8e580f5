// Helpers for driving the stand-in: accounts on the emulator, JSON calls, socket clients.
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inject } from "vitest";
import WebSocket from "ws";
import { startCloud, type RunningCloud } from "../src/server.ts";

export const APP_ORIGIN = "quillbeck-app://localhost";

export async function startTestCloud(extra: Partial<Parameters<typeof startCloud>[0]> = {}): Promise<RunningCloud> {
  // Every suite keeps HOME and the state folder away from the real ones.
  const home = mkdtempSync(join(tmpdir(), "qb-cloud-home-"));
  process.env.HOME = home;
  process.env.QUILLBECK_STATE_DIR = join(home, "state");
  const cloud = await startCloud({
    port: 0,
    emulatorHost: inject("emulatorHost"),
    testControls: true,
    buildDir: inject("buildDir"),
    log: () => {},
    ...extra,
  });
  const close = cloud.close;
  cloud.close = async () => {
    await close();
    rmSync(home, { recursive: true, force: true });
  };
  return cloud;
}

export interface Account {
  uid: string;
  email: string;
  idToken: string;
}

/** Signs a new user up on the identity emulator. */
export async function signUp(displayName?: string): Promise<Account> {
  const email = `user-${randomUUID().slice(0, 8)}@example.com`;
  const base = `http://${inject("emulatorHost")}/identitytoolkit.googleapis.com/v1`;
  const res = await fetch(`${base}/accounts:signUp?key=demo-api-key`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: "correct-horse-1", returnSecureToken: true }),
  });
  if (!res.ok) throw new Error(`sign-up failed: ${res.status} ${await res.text()}`);
  let { idToken, localId } = (await res.json()) as { idToken: string; localId: string };
  if (displayName) {
    await fetch(`${base}/accounts:update?key=demo-api-key`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ idToken, displayName }),
    });
    // A fresh token carries the name.
    const again = await fetch(`${base}/accounts:signInWithPassword?key=demo-api-key`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password: "correct-horse-1", returnSecureToken: true }),
    });
    idToken = ((await again.json()) as { idToken: string }).idToken;
  }
  return { uid: localId, email, idToken };
}

export interface Answer<T = any> {
  status: number;
  body: T;
  headers: Headers;
}

/** A JSON client for the stand-in, optionally signed in. */
export function client(cloud: RunningCloud, account?: Account) {
  return async <T = any>(method: string, path: string, body?: unknown, headers: Record<string, string> = {}): Promise<Answer<T>> => {
    const h: Record<string, string> = { ...headers };
    if (account) h.Authorization = `Bearer ${account.idToken}`;
    let payload: string | undefined;
    if (body !== undefined) {
      h["Content-Type"] ??= "application/json";
      payload = typeof body === "string" ? body : JSON.stringify(body);
    }
    const res = await fetch(`${cloud.url}${path}`, { method, headers: h, body: payload, redirect: "manual" });
    const text = await res.text();
    let parsed: unknown = text;
    try {
      parsed = text ? JSON.parse(text) : undefined;
    } catch {
      // not JSON
    }
    return { status: res.status, body: parsed as T, headers: res.headers };
  };
}

export const fingerprint = (seed: string) =>
  Buffer.from(seed.padEnd(32, "0").slice(0, 32)).toString("hex").slice(0, 64);

export function deviceBody(fp: string, name = "Work laptop") {
  return {
    name,
    hostname: "work-laptop",
    os: "linux",
    arch: "x86_64",
    daemonVersion: "0.9.1",
    discoverable: true,
    diskFreeGb: 120,
    ramTotalGb: 32,
    cpuModel: "Test CPU",
    cpuCores: 8,
    fingerprint: fp,
  };
}

/** A socket client that records every frame and waits for the ones a test wants. */
export class SocketClient {
  frames: any[] = [];
  closed: Promise<{ code: number; reason: string }>;
  private waiters: { pred: (f: any) => boolean; ok: (f: any) => void }[] = [];

  constructor(readonly ws: WebSocket) {
    ws.on("message", (data) => {
      let frame: any;
      try {
        frame = JSON.parse(data.toString());
      } catch {
        return;
      }
      this.frames.push(frame);
      for (const w of [...this.waiters]) {
        if (w.pred(frame)) {
          this.waiters.splice(this.waiters.indexOf(w), 1);
          w.ok(frame);
        }
      }
    });
    this.closed = new Promise((ok) => ws.on("close", (code, reason) => ok({ code, reason: reason.toString() })));
  }

  static async open(cloud: RunningCloud, path: string, origin?: string): Promise<SocketClient> {
    const ws = new WebSocket(`${cloud.url.replace(/^http/, "ws")}${path}`, origin ? { origin } : {});
    const c = new SocketClient(ws);
    await new Promise<void>((ok, fail) => {
      ws.once("open", () => ok());
      ws.once("error", fail);
    });
    return c;
  }

  send(frame: unknown): void {
    this.ws.send(typeof frame === "string" ? frame : JSON.stringify(frame));
  }

  /** The first frame (already received or coming) that satisfies the predicate. */
  next(pred: (f: any) => boolean, timeoutMs = 10_000): Promise<any> {
    const seen = this.frames.find(pred);
    if (seen) {
      this.frames.splice(this.frames.indexOf(seen), 1);
      return Promise.resolve(seen);
    }
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`no matching frame; got ${JSON.stringify(this.frames)}`)), timeoutMs);
      this.waiters.push({
        pred,
        ok: (f) => {
          clearTimeout(timer);
          this.frames.splice(this.frames.indexOf(f), 1);
          ok(f);
        },
      });
    });
  }

  close(): void {
    this.ws.close();
  }
}

/** Signs an app socket in and waits for the successful "auth:result". */
export async function appSocket(cloud: RunningCloud, account: Account): Promise<SocketClient> {
  const s = await SocketClient.open(cloud, "/ws/client", APP_ORIGIN);
  s.send({ type: "auth", token: account.idToken });
  const result = await s.next((f) => f.type === "auth:result");
  if (result.success !== true) throw new Error(`auth refused: ${JSON.stringify(result)}`);
  return s;
}
