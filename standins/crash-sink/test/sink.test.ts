import { request } from "node:http";
import { gzipSync } from "node:zlib";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { parseEnvelope, startCrashSink, type CrashSink } from "../src/index.ts";

const DSN = "http://testkey123@127.0.0.1:1/42";
let sink: CrashSink;

beforeAll(async () => {
  sink = await startCrashSink({ dsn: DSN, port: 0 });
});
afterAll(async () => {
  await sink.close();
});
beforeEach(() => sink.clear());

function envelopeOf(event: Record<string, unknown>, withLength = true): Buffer {
  const payload = Buffer.from(JSON.stringify(event));
  const itemHeader = withLength ? { type: "event", length: payload.length } : { type: "event" };
  return Buffer.concat([
    Buffer.from(`${JSON.stringify({ event_id: event.event_id })}\n${JSON.stringify(itemHeader)}\n`),
    payload,
    Buffer.from("\n"),
  ]);
}

const bytes = (b: Buffer) => new Uint8Array(b);
const auth = (key: string) => `Sentry sentry_version=7, sentry_client=test/1.0, sentry_key=${key}`;

describe("envelope parsing", () => {
  it("reads items with and without a length, including payloads holding line feeds", () => {
    const binary = Buffer.from("line one\nline two");
    const body = Buffer.concat([
      Buffer.from('{"event_id":"abc"}\n'),
      Buffer.from(`{"type":"attachment","length":${binary.length}}\n`),
      binary,
      Buffer.from('\n{"type":"event"}\n{"message":"x"}\n'),
      Buffer.from('{"type":"session","length":2}\n{}'),
    ]);
    const env = parseEnvelope(body);
    expect(env.header).toEqual({ event_id: "abc" });
    expect(env.items.map((i) => i.header.type)).toEqual(["attachment", "event", "session"]);
    expect(env.items[0]!.payload).toBe("line one\nline two");
    expect(env.items[1]!.payload).toEqual({ message: "x" });
    expect(env.items[2]!.payload).toEqual({});
  });

  it.each([
    ["empty body", ""],
    ["header not JSON", "nope\n"],
    ["item header not an object", '{}\n[1]\n{}\n'],
    ["length past the end", '{}\n{"type":"event","length":99}\n{}\n'],
  ])("rejects %s", (_name, text) => {
    expect(() => parseEnvelope(Buffer.from(text))).toThrow();
  });
});

describe("ingest", () => {
  it("accepts an envelope with the right key and keeps its event", async () => {
    const res = await fetch(`${sink.url}/api/42/envelope/`, {
      method: "POST",
      headers: { "x-sentry-auth": auth("testkey123") },
      body: bytes(envelopeOf({ event_id: "e1", message: { formatted: "hello" } })),
    });
    expect(res.status).toBe(200);
    expect(await res.json()).toEqual({ id: "e1" });
    const back = await (await fetch(`${sink.url}/__sink/events`)).json();
    expect(back.events).toEqual([{ event_id: "e1", message: { formatted: "hello" } }]);
    expect(sink.received()[0]!.viaProxy).toBe(false);
  });

  it.each([
    ["header", { "x-sentry-auth": auth("testkey123") }, "", 200],
    ["query parameter", {}, "?sentry_key=testkey123&sentry_version=7", 200],
    ["wrong key", { "x-sentry-auth": auth("otherkey") }, "", 401],
    ["no key at all", {}, "", 401],
  ])("checks the key given in the %s", async (_name, headers, query, status) => {
    const res = await fetch(`${sink.url}/api/42/envelope/${query}`, {
      method: "POST",
      headers,
      body: bytes(envelopeOf({ event_id: "k", level: "error" }, false)),
    });
    expect(res.status).toBe(status);
    expect(sink.events()).toHaveLength(status === 200 ? 1 : 0);
  });

  it("takes the key from the envelope header's DSN, and refuses another project", async () => {
    const body = Buffer.from(`{"dsn":"${DSN}"}\n{"type":"event"}\n{"event_id":"d"}\n`);
    expect((await fetch(`${sink.url}/api/42/envelope/`, { method: "POST", body: bytes(body) })).status).toBe(200);
    expect((await fetch(`${sink.url}/api/7/envelope/`, { method: "POST", body: bytes(body) })).status).toBe(403);
    expect(sink.events()).toHaveLength(1);
    expect(sink.rejected()).toBe(1);
  });

  it("decodes gzip bodies and takes the store endpoint's plain JSON event", async () => {
    const gz = await fetch(`${sink.url}/api/42/envelope/`, {
      method: "POST",
      headers: { "x-sentry-auth": auth("testkey123"), "content-encoding": "gzip" },
      body: bytes(gzipSync(envelopeOf({ event_id: "g" }))),
    });
    expect(gz.status).toBe(200);
    const store = await fetch(`${sink.url}/api/42/store/`, {
      method: "POST",
      headers: { "x-sentry-auth": auth("testkey123"), "content-type": "application/json" },
      body: JSON.stringify({ event_id: "s", level: "info" }),
    });
    expect(store.status).toBe(200);
    expect(sink.events().map((e) => e.event_id)).toEqual(["g", "s"]);
  });

  it("answers a malformed envelope with 400 and keeps nothing", async () => {
    const res = await fetch(`${sink.url}/api/42/envelope/`, {
      method: "POST",
      headers: { "x-sentry-auth": auth("testkey123") },
      body: "not json\n",
    });
    expect(res.status).toBe(400);
    expect(res.headers.get("x-sentry-error")).toMatch(/envelope header/);
    expect(sink.received()).toHaveLength(0);
  });

  it("answers a CORS preflight from the web half", async () => {
    const res = await fetch(`${sink.url}/api/42/envelope/`, {
      method: "OPTIONS",
      headers: { origin: "quillbeck-app://localhost", "access-control-request-method": "POST" },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get("access-control-allow-origin")).toBe("*");
  });

  it("marks a request sent to it as a proxy (absolute request target)", async () => {
    const body = envelopeOf({ event_id: "p" });
    const status = await new Promise<number>((resolve, reject) => {
      const req = request(
        {
          host: "127.0.0.1",
          port: sink.port,
          method: "POST",
          path: "http://ingest.example.invalid/api/42/envelope/",
          headers: { "x-sentry-auth": auth("testkey123"), "content-length": body.length },
        },
        (res) => {
          res.resume();
          resolve(res.statusCode ?? 0);
        },
      );
      req.on("error", reject);
      req.end(body);
    });
    expect(status).toBe(200);
    expect(sink.received()[0]!.viaProxy).toBe(true);
  });
});

describe("read-back", () => {
  it("waits for the requested number of events, and clears", async () => {
    const pending = fetch(`${sink.url}/__sink/events?count=1&timeoutMs=10000`).then((r) => r.json());
    await fetch(`${sink.url}/api/42/envelope/`, {
      method: "POST",
      headers: { "x-sentry-auth": auth("testkey123") },
      body: bytes(envelopeOf({ event_id: "w" })),
    });
    expect((await pending).events.map((e: { event_id: string }) => e.event_id)).toEqual(["w"]);
    expect((await fetch(`${sink.url}/__sink/envelopes`, { method: "DELETE" })).status).toBe(200);
    expect((await (await fetch(`${sink.url}/__sink/envelopes`)).json()).envelopes).toEqual([]);
  });
});
