// The record of what the daemon received: requests with their query and the messages of its
// WebSocket clients, in arrival order, emptied on request; absent from a build without test hooks.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { APP_ORIGIN, DaemonSandbox, freePort } from "../src/harness.ts";
import { HttpError, Router } from "../src/server/http.ts";

let s: DaemonSandbox;
let base: string;
beforeAll(async () => {
  s = new DaemonSandbox();
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const r = await s.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
});
afterAll(async () => {
  await s.dispose();
});

const admin = (path: string, method = "GET") =>
  fetch(base + path, { method, headers: { origin: APP_ORIGIN, authorization: `Bearer ${s.secret()}` } });
type Record = { requests: { method: string; path: string; query: string }[]; messages: { type: string }[] };
const record = async () => (await (await admin("/internal/test/requests")).json()) as Record;

describe("the received record", () => {
  it("lists requests with their query and socket messages in order, and forgets them when cleared", async () => {
    expect((await admin("/internal/test/requests", "DELETE")).status).toBe(204);
    await fetch(`${base}/status?verbose=1&x=a%20b`, { headers: { origin: APP_ORIGIN } });
    await fetch(`${base}/status?token=aaa.bbb.ccc&x=1`, { headers: { origin: APP_ORIGIN } });
    const ws = new WebSocket(base.replace("http", "ws") + "/ws", { origin: APP_ORIGIN });
    await new Promise((ok) => ws.on("open", ok));
    ws.send(JSON.stringify({ type: "devices:connect", workspaceId: "w1" }));
    ws.send("not json");
    ws.send(JSON.stringify({ type: "devices:disconnect", workspaceId: "w1" }));
    await expect.poll(async () => (await record()).messages.length).toBe(2);
    ws.close();

    const seen = await record();
    expect(seen.requests.map((r) => [r.method, r.path, r.query])).toEqual([
      ["GET", "/status", "verbose=1&x=a%20b"],
      ["GET", "/status", "token=redacted&x=1"],
      ["GET", "/ws", ""],
    ]);
    expect(seen.messages).toEqual([
      { type: "devices:connect", workspaceId: "w1" },
      { type: "devices:disconnect", workspaceId: "w1" },
    ]);

    expect((await admin("/internal/test/requests", "DELETE")).status).toBe(204);
    expect(await record()).toMatchObject({ requests: [], messages: [] });
  });
});

describe("without test hooks", () => {
  it("has no record route", async () => {
    vi.resetModules();
    vi.doMock("../src/build-info.ts", async (load) => ({
      buildInfo: { ...((await load()) as { buildInfo: object }).buildInfo, testHooks: false },
    }));
    const { internalRoutes } = await import("../src/routes/internal.ts");
    const router = new Router();
    internalRoutes(router, {} as never);
    for (const method of ["GET", "DELETE"]) {
      const match = router.match(method, "/internal/test/requests");
      expect((match as HttpError).status).toBe(404);
    }
    expect((router.match("GET", "/internal/status") as HttpError).status).toBeUndefined();
    vi.doUnmock("../src/build-info.ts");
  });
});
