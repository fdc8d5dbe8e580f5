// Terminal sessions over /ws on a real pseudo-terminal: echo, resize, scroll-back, kill.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { randomUUID } from "node:crypto";
import { APP_ORIGIN, DaemonSandbox, freePort } from "../src/harness.ts";

let s: DaemonSandbox;
let port: number;
const WS = { one: randomUUID(), two: randomUUID(), claude: randomUUID(), tokenless: randomUUID(), own: randomUUID() };
const TOKEN = "claude-token-marker-3f9e";

const admin = (path: string, body: object) =>
  fetch(`http://127.0.0.1:${port}${path}`, { method: "POST", headers: { origin: APP_ORIGIN, "content-type": "application/json", authorization: `Bearer ${s.secret()}` }, body: JSON.stringify(body) });

/** A workspace without projects, seeded through the control. */
async function seed(workspaceId: string, claudeToken: string | null, extra: object = {}) {
  const res = await admin("/internal/test/workspaces", { name: "Sessions", workspaceId, projects: [], model: "claude-sonnet-test", credentials: { userId: "u1", claudeToken, sshKeys: {}, projects: [] }, ...extra });
  expect(res.status, await res.text()).toBe(200);
}

beforeAll(async () => {
  s = new DaemonSandbox();
  port = await freePort();
  const r = await s.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
  await seed(WS.one, null);
  await seed(WS.two, null);
  await seed(WS.claude, TOKEN);
  await seed(WS.tokenless, null);
  await seed(WS.own, TOKEN, { claudeSource: "own" });
  expect((await admin("/internal/test/sessions", { claudeQuietMs: 400 })).status).toBe(204);
});
afterAll(async () => {
  await s.dispose();
});

type Frame = Record<string, unknown> & { type: string };

class Client {
  frames: Frame[] = [];
  private ws: WebSocket;
  readonly opened: Promise<void>;
  constructor() {
    this.ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, { origin: APP_ORIGIN });
    this.ws.on("message", (d) => this.frames.push(JSON.parse(d.toString())));
    this.opened = new Promise((ok, fail) => {
      this.ws.once("open", () => ok());
      this.ws.once("error", fail);
    });
  }
  send(msg: object) {
    this.ws.send(JSON.stringify(msg));
  }
  sendRaw(text: string) {
    this.ws.send(text);
  }
  async next(pred: (f: Frame) => boolean, what: string): Promise<Frame> {
    await expect.poll(() => this.frames.some(pred), { timeout: 10_000, message: what }).toBe(true);
    return this.frames.find(pred)!;
  }
  output(sessionId: string): string {
    return Buffer.concat(
      this.frames.filter((f) => f.type === "session:output" && f.sessionId === sessionId).map((f) => Buffer.from(String(f.data), "base64")),
    ).toString("utf8");
  }
  close() {
    this.ws.close();
  }
}

const input = (sessionId: string, text: string) => ({ type: "session:input", sessionId, data: Buffer.from(text).toString("base64") });
const get = (path: string) => fetch(`http://127.0.0.1:${port}${path}`, { headers: { origin: APP_ORIGIN } });

describe("terminal sessions", () => {
  it("runs the login shell on a pty: echoes typed input, resizes, keeps scroll-back, ends on kill", async () => {
    const c = new Client();
    await c.opened;
    c.send({ type: "session:create", workspaceId: WS.one, kind: "terminal", userId: "u1" });
    const created = await c.next((f) => f.type === "session:created", "session:created");
    expect(created).toMatchObject({ workspaceId: WS.one, kind: "terminal", sessionId: expect.any(String) });
    const id = String(created.sessionId);

    // A real tty: `tty` names a pts device, and the shell runs in the workspace folder.
    c.send(input(id, "tty; pwd; echo marker-$((6*7))\n"));
    await expect.poll(() => c.output(id), { timeout: 10_000 }).toMatch(/marker-42/);
    expect(c.output(id)).toMatch(/\/dev\/pts\/\d+/);
    expect(c.output(id)).toContain(`/workspaces/${WS.one}`);
    const frame = c.frames.find((f) => f.type === "session:output")!;
    expect(frame.workspaceId).toBe(WS.one);

    c.send({ type: "session:resize", sessionId: id, cols: 132, rows: 41 });
    await new Promise((ok) => setTimeout(ok, 200));
    c.send(input(id, "stty size\n"));
    await expect.poll(() => c.output(id), { timeout: 10_000 }).toMatch(/41 132/);

    // At its prompt the shell is idle; while a command runs in the foreground it is busy.
    await expect.poll(async () => (await (await get("/sessions/active")).json())[WS.one], { timeout: 5000 }).toEqual([{ sessionId: id, kind: "terminal", busy: false }]);
    c.send(input(id, "sleep 30\n"));
    await expect.poll(async () => (await (await get("/sessions/active")).json())[WS.one][0].busy, { timeout: 5000 }).toBe(true);
    c.send(input(id, "\u0003"));
    await expect.poll(async () => (await (await get("/sessions/active")).json())[WS.one][0].busy, { timeout: 5000 }).toBe(false);
    const buffer = await (await get(`/sessions/${id}/buffer`)).json();
    expect(Buffer.concat(buffer.chunks.map((b: string) => Buffer.from(b, "base64"))).toString()).toContain("marker-42");

    c.send({ type: "session:kill", sessionId: id });
    const ended = await c.next((f) => f.type === "session:ended", "session:ended");
    expect(ended).toMatchObject({ sessionId: id, workspaceId: WS.one, kind: "terminal", durationSecs: expect.any(Number) });
    expect((await (await get("/sessions/active")).json())[WS.one]).toBeUndefined();
    const kept = await (await get(`/sessions/${id}/buffer`)).json();
    expect(kept.lines.join("\n")).toContain("marker-42");
    c.close();
  });

  it("holds the next scroll-back reply for the delay the control sets, with the output as it is when sent", async () => {
    const c = new Client();
    await c.opened;
    c.send({ type: "session:create", workspaceId: WS.two, kind: "terminal", userId: "u1" });
    const id = String((await c.next((f) => f.type === "session:created", "session:created")).sessionId);
    expect((await admin("/internal/test/sessions", { bufferDelayMs: 600 })).status).toBe(204);
    const started = Date.now();
    const reply = get(`/sessions/${id}/buffer`);
    await new Promise((ok) => setTimeout(ok, 100));
    c.send(input(id, "echo late-$((2*3))\n"));
    const chunks = ((await (await reply).json()) as { chunks: string[] }).chunks;
    expect(Date.now() - started).toBeGreaterThanOrEqual(590);
    expect(Buffer.concat(chunks.map((b) => Buffer.from(b, "base64"))).toString()).toContain("late-6");
    // Only the next reply waits.
    const again = Date.now();
    expect((await get(`/sessions/${id}/buffer`)).status).toBe(200);
    expect(Date.now() - again).toBeLessThan(500);
    expect((await admin("/internal/test/sessions", { bufferDelayMs: -1 })).status).toBe(400);
    c.send({ type: "session:kill", sessionId: id });
    await c.next((f) => f.type === "session:ended" && f.sessionId === id, "session:ended");
    c.close();
  });

  it("streams to every client, and ends a session whose shell exits", async () => {
    const a = new Client();
    const b = new Client();
    await Promise.all([a.opened, b.opened]);
    a.send({ type: "session:create", workspaceId: WS.two, kind: "terminal", userId: "" });
    const id = String((await a.next((f) => f.type === "session:created", "created")).sessionId);
    await b.next((f) => f.type === "session:created" && f.sessionId === id, "created on the second client");
    a.send(input(id, "echo from-a; exit\n"));
    await expect.poll(() => b.output(id), { timeout: 10_000 }).toMatch(/from-a/);
    await b.next((f) => f.type === "session:ended" && f.sessionId === id, "ended");
    a.close();
    b.close();
  });

  it("answers bad messages with a clear error and keeps serving", async () => {
    const c = new Client();
    await c.opened;
    c.sendRaw("{nope");
    c.send({ type: "session:input", sessionId: "missing", data: "aGk=" });
    c.send({ type: "session:resize", sessionId: "missing", cols: 0, rows: 10 });
    c.send({ type: "no:such:type" });
    c.send({ type: "session:create", workspaceId: "../escape", kind: "terminal", userId: "" });
    c.send({ type: "session:create", workspaceId: WS.one, kind: "robot", userId: "" });
    c.send({ type: "session:create", workspaceId: randomUUID(), kind: "terminal", userId: "" });
    await expect.poll(() => c.frames.filter((f) => f.type === "error" || f.type === "session:create:failed").length, { timeout: 5000 }).toBe(7);
    const texts = c.frames.filter((f) => f.type === "error" || f.type === "session:create:failed").map((f) => String(f.message ?? f.error));
    expect(texts).toEqual([
      expect.stringMatching(/^malformed message/),
      "session missing not found",
      "session:resize: cols must be a whole number from 1 to 2000",
      "unknown message type: no:such:type",
      'invalid workspace id: "../escape"',
      'unknown session kind: "robot"',
      "unknown workspace",
    ]);
    expect((await get("/sessions/missing/buffer")).status).toBe(404);
    c.send({ type: "devices:list" });
    await c.next((f) => f.type === "devices:list", "devices:list");
    c.close();
  });

  it("reports a terminal busy while a command holds its foreground, idle when the shell has it back", async () => {
    const c = new Client();
    await c.opened;
    c.send({ type: "session:create", workspaceId: WS.one, kind: "terminal", userId: "u1" });
    const id = String((await c.next((f) => f.type === "session:created", "created")).sessionId);
    await new Promise((ok) => setTimeout(ok, 500));
    c.send(input(id, "sleep 1\n"));
    await c.next((f) => f.type === "session:busy" && f.sessionId === id, "session:busy");
    await c.next((f) => f.type === "session:idle" && f.sessionId === id, "session:idle");
    const states = c.frames.filter((f) => (f.type === "session:busy" || f.type === "session:idle") && f.sessionId === id).map((f) => f.type);
    expect(states).toEqual(["session:busy", "session:idle"]);
    c.send({ type: "session:kill", sessionId: id });
    await c.next((f) => f.type === "session:ended" && f.sessionId === id, "ended");
    c.close();
  });

  it("runs the fake claude with the workspace's model and token, never printing the token", async () => {
    const c = new Client();
    await c.opened;
    c.send({ type: "session:create", workspaceId: WS.claude, kind: "claude", userId: "u1" });
    const id = String((await c.next((f) => f.type === "session:created", "created")).sessionId);
    await c.next((f) => f.type === "session:idle" && f.sessionId === id, "session:idle");
    expect(c.output(id)).toContain("model claude-sonnet-test, signed in with a token");
    c.send(input(id, "hello\n"));
    await c.next((f) => f.type === "session:busy" && f.sessionId === id, "session:busy");
    await expect.poll(() => c.output(id), { timeout: 10_000 }).toMatch(/claude: hello/);
    await expect.poll(() => c.frames.filter((f) => f.type === "session:idle" && f.sessionId === id).length, { timeout: 5000 }).toBe(2);
    expect(c.output(id)).not.toContain(TOKEN);
    c.send({ type: "session:kill", sessionId: id });
    await c.next((f) => f.type === "session:ended" && f.sessionId === id, "ended");
    expect(c.frames.some((f) => f.type === "claude.sub.failure")).toBe(false);
    c.close();
  });

  it("turns a subscription failure into claude.sub.failure before session:ended", async () => {
    const c = new Client();
    await c.opened;
    expect((await admin("/internal/test/sessions", { failNext: { workspaceId: WS.claude, reason: "expired" } })).status).toBe(204);
    for (const [workspaceId, reason] of [[WS.claude, "expired"], [WS.tokenless, "unavailable"]]) {
      c.frames.length = 0;
      c.send({ type: "session:create", workspaceId, kind: "claude", userId: "u1" });
      const id = String((await c.next((f) => f.type === "session:created", "created")).sessionId);
      await c.next((f) => f.type === "session:ended" && f.sessionId === id, "ended");
      const kinds = c.frames.filter((f) => f.type === "claude.sub.failure" || f.type === "session:ended").map((f) => f.type);
      expect(kinds).toEqual(["claude.sub.failure", "session:ended"]);
      expect(c.frames.find((f) => f.type === "claude.sub.failure")).toEqual({ type: "claude.sub.failure", workspaceId, workspaceSessionId: id, reason, available: [], failedUserId: "u1" });
    }
    c.close();
  });

  it("under claudeSource own, a member without a token of their own gets none of the owner's", async () => {
    const c = new Client();
    await c.opened;
    c.send({ type: "session:create", workspaceId: WS.own, kind: "claude", userId: "member-9" });
    const first = String((await c.next((f) => f.type === "session:created", "created")).sessionId);
    await c.next((f) => f.type === "session:ended" && f.sessionId === first, "ended without a token");
    expect(c.output(first)).toContain("no token");
    expect(c.frames.find((f) => f.type === "claude.sub.failure")).toMatchObject({ reason: "unavailable", failedUserId: "member-9" });
    c.close();
  });

  it("runs a Claude session (the stand-in prompt when claude is absent), busy while it answers", async () => {
    const c = new Client();
    await c.opened;
    c.send({ type: "session:create", workspaceId: WS.claude, kind: "claude", userId: "u1" });
    const id = String((await c.next((f) => f.type === "session:created", "created")).sessionId);
    // It starts busy; after its banner it goes idle, and answering makes it busy again.
    await c.next((f) => f.type === "session:idle" && f.sessionId === id, "session:idle");
    c.send(input(id, "hello\n"));
    await c.next((f) => f.type === "session:busy" && f.sessionId === id, "session:busy");
    await expect.poll(() => c.output(id), { timeout: 10_000 }).toMatch(/claude: hello/);
    c.send({ type: "session:kill", sessionId: id });
    await c.next((f) => f.type === "session:ended" && f.sessionId === id, "ended");
    c.close();
  });
});
