// Local stand-in of the crash-report service. It accepts envelopes (and plain store requests) at
// the Sentry ingest paths on loopback, checks the DSN's public key, keeps what it received in
// memory, and lets tests read it back:
//
//   POST   /api/<project>/envelope/   an envelope (optionally gzip or deflate encoded)
//   POST   /api/<project>/store/      one event as JSON
//   GET    /__sink/envelopes          every accepted envelope, oldest first
//   GET    /__sink/events?count=N&timeoutMs=T
//                                     the event payloads; waits up to T ms for N of them
//   DELETE /__sink/envelopes          forget everything received
//   GET    /__sink/health             liveness
//
// The key may come from the X-Sentry-Auth header, the `sentry_key` query parameter (browser SDKs)
// or the envelope header's `dsn`. Requests whose target is an absolute URL (as an HTTP proxy
// receives them) are accepted too and marked `viaProxy`, which lets tests check proxy use.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { gunzipSync, inflateSync } from "node:zlib";
import { EnvelopeError, keyFromAuthHeader, parseDsn, parseEnvelope, type Envelope } from "./envelope.ts";

export { parseEnvelope, parseDsn, keyFromAuthHeader, EnvelopeError } from "./envelope.ts";
export type { Envelope, EnvelopeItem } from "./envelope.ts";

export interface ReceivedEnvelope extends Envelope {
  receivedAt: string;
  projectId: string;
  /** "envelope" or "store": the endpoint that took it. */
  endpoint: "envelope" | "store";
  viaProxy: boolean;
  userAgent: string | undefined;
}

export interface CrashSinkOptions {
  /** The DSN whose key and project the sink accepts. */
  dsn: string;
  port?: number;
  host?: string;
  /** Largest accepted body, in bytes. */
  maxBodyBytes?: number;
}

export interface CrashSink {
  url: string;
  port: number;
  received(): ReceivedEnvelope[];
  /** Event payloads of every received envelope (items of type "event"), oldest first. */
  events(): Record<string, unknown>[];
  rejected(): number;
  clear(): void;
  close(): Promise<void>;
}

const DEFAULT_MAX_BODY = 20 * 1024 * 1024;

class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        reject(new HttpError(413, "body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function decodeBody(body: Buffer, encoding: string | undefined): Buffer {
  try {
    switch ((encoding ?? "identity").toLowerCase()) {
      case "gzip":
        return gunzipSync(body);
      case "deflate":
        return inflateSync(body);
      case "identity":
        return body;
      default:
        throw new HttpError(415, `unsupported content encoding ${encoding}`);
    }
  } catch (e) {
    if (e instanceof HttpError) throw e;
    throw new HttpError(400, `decode body: ${(e as Error).message}`);
  }
}

function send(res: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    "content-type": "application/json",
    "content-length": Buffer.byteLength(text),
    // The web half posts from the app's own origin; the real service answers any origin.
    "access-control-allow-origin": "*",
    "access-control-expose-headers": "x-sentry-error, retry-after, x-sentry-rate-limits",
  });
  res.end(text);
}

function keyFromDsnHeader(header: Record<string, unknown>): string | undefined {
  if (typeof header.dsn !== "string") return undefined;
  try {
    return parseDsn(header.dsn).publicKey;
  } catch {
    return undefined;
  }
}

export async function startCrashSink(options: CrashSinkOptions): Promise<CrashSink> {
  const expected = parseDsn(options.dsn);
  const limit = options.maxBodyBytes ?? DEFAULT_MAX_BODY;
  const host = options.host ?? "127.0.0.1";
  const envelopes: ReceivedEnvelope[] = [];
  let rejected = 0;
  const waiters = new Set<() => void>();

  const eventsOf = (list: ReceivedEnvelope[]) =>
    list.flatMap((e) =>
      e.items
        .filter((i) => i.header.type === "event" && i.payload && typeof i.payload === "object")
        .map((i) => i.payload as Record<string, unknown>),
    );

  const record = (entry: ReceivedEnvelope) => {
    envelopes.push(entry);
    for (const wake of [...waiters]) wake();
  };

  async function ingest(req: IncomingMessage, res: ServerResponse, url: URL, viaProxy: boolean) {
    const match = /^\/api\/([^/]+)\/(envelope|store)\/?$/.exec(url.pathname);
    if (!match) throw new HttpError(404, "not found");
    const [, projectId, endpoint] = match as unknown as [string, string, "envelope" | "store"];
    const body = decodeBody(await readBody(req, limit), req.headers["content-encoding"]);

    let envelope: Envelope;
    if (endpoint === "envelope") {
      try {
        envelope = parseEnvelope(body);
      } catch (e) {
        if (e instanceof EnvelopeError) throw new HttpError(400, e.message);
        throw e;
      }
    } else {
      let event: unknown;
      try {
        event = JSON.parse(body.toString("utf8"));
      } catch (e) {
        throw new HttpError(400, `parse event: ${(e as Error).message}`);
      }
      const id = (event as { event_id?: unknown })?.event_id;
      envelope = {
        header: typeof id === "string" ? { event_id: id } : {},
        items: [{ header: { type: "event" }, payload: event, size: body.length }],
      };
    }

    const header = req.headers["x-sentry-auth"];
    const key =
      keyFromAuthHeader(Array.isArray(header) ? header[0] : header) ??
      url.searchParams.get("sentry_key") ??
      keyFromDsnHeader(envelope.header);
    if (key === undefined) throw new HttpError(401, "missing authorization information");
    if (key !== expected.publicKey) throw new HttpError(401, "invalid api key");
    if (projectId !== expected.projectId) throw new HttpError(403, "unknown project");

    record({
      ...envelope,
      receivedAt: new Date().toISOString(),
      projectId,
      endpoint,
      viaProxy,
      userAgent: req.headers["user-agent"],
    });
    const eventId = envelope.header.event_id;
    send(res, 200, typeof eventId === "string" ? { id: eventId } : {});
  }

  async function readBack(req: IncomingMessage, res: ServerResponse, url: URL) {
    if (url.pathname === "/__sink/health" && req.method === "GET") return send(res, 200, { ok: true });
    if (url.pathname === "/__sink/envelopes" && req.method === "GET") {
      return send(res, 200, { envelopes, rejected });
    }
    if (url.pathname === "/__sink/envelopes" && req.method === "DELETE") {
      envelopes.length = 0;
      rejected = 0;
      return send(res, 200, {});
    }
    if (url.pathname === "/__sink/events" && req.method === "GET") {
      const count = Number(url.searchParams.get("count") ?? "0");
      const timeoutMs = Math.min(Number(url.searchParams.get("timeoutMs") ?? "0"), 60_000);
      if (eventsOf(envelopes).length < count && timeoutMs > 0) {
        await new Promise<void>((resolve) => {
          const done = () => {
            if (eventsOf(envelopes).length < count) return;
            clearTimeout(timer);
            waiters.delete(done);
            resolve();
          };
          const timer = setTimeout(() => {
            waiters.delete(done);
            resolve();
          }, timeoutMs);
          waiters.add(done);
        });
      }
      return send(res, 200, { events: eventsOf(envelopes) });
    }
    throw new HttpError(404, "not found");
  }

  const server: Server = createServer((req, res) => {
    const target = req.url ?? "/";
    const viaProxy = /^https?:\/\//i.test(target);
    const url = new URL(target, "http://sink.invalid");
    const handle = async () => {
      if (req.method === "OPTIONS") {
        res.writeHead(204, {
          "access-control-allow-origin": "*",
          "access-control-allow-methods": "POST, GET, DELETE, OPTIONS",
          "access-control-allow-headers": "content-type, x-sentry-auth, content-encoding",
          "access-control-max-age": "600",
        });
        res.end();
        return;
      }
      if (url.pathname.startsWith("/__sink/")) return readBack(req, res, url);
      if (req.method !== "POST") throw new HttpError(405, "method not allowed");
      return ingest(req, res, url, viaProxy);
    };
    handle().catch((e: unknown) => {
      const status = e instanceof HttpError ? e.status : 500;
      if (url.pathname.startsWith("/api/")) rejected += 1;
      if (!res.headersSent) {
        res.setHeader("x-sentry-error", (e as Error).message);
        send(res, status, { detail: (e as Error).message });
      }
    });
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;

  return {
    url: `http://${host}:${port}`,
    port,
    received: () => envelopes,
    events: () => eventsOf(envelopes),
    rejected: () => rejected,
    clear: () => {
      envelopes.length = 0;
      rejected = 0;
    },
    close: () =>
      new Promise<void>((resolve, reject) => {
        for (const wake of [...waiters]) wake();
        server.closeAllConnections();
        server.close((err) => (err ? reject(err) : resolve()));
      }),
  };
}
