// A small router for the loopback server: routes by method and path pattern, plain-text errors
// (the app shows error bodies to users verbatim), JSON bodies with a size limit.
import type { IncomingMessage, ServerResponse } from "node:http";

export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export interface Reply {
  status: number;
  headers?: Record<string, string>;
  body?: string | Buffer;
}

export const json = (value: unknown, status = 200): Reply => ({
  status,
  headers: { "content-type": "application/json" },
  body: JSON.stringify(value),
});
export const text = (body: string, status = 200): Reply => ({
  status,
  headers: { "content-type": "text/plain; charset=utf-8" },
  body,
});
export const noContent = (): Reply => ({ status: 204 });

/** Who sent a request: the app on this machine, or another device's daemon through the mesh. */
export type Caller = { kind: "app" } | { kind: "mesh"; uid: string; email: string | null };

export interface RequestContext {
  req: IncomingMessage;
  res: ServerResponse;
  url: URL;
  params: Record<string, string>;
  caller: Caller;
  /** The JSON body; fails with 400 when it is missing or does not parse. */
  body(): Promise<unknown>;
  /** The raw body bytes. */
  rawBody(): Promise<Buffer>;
}

export type Handler = (ctx: RequestContext) => Promise<Reply> | Reply;

export interface RouteOptions {
  /** Needs `Authorization: Bearer <local secret>`; never reachable through the mesh. */
  admin?: boolean;
}

interface Route {
  method: string;
  parts: string[];
  handler: Handler;
  options: RouteOptions;
}

export interface Match {
  route: { handler: Handler; options: RouteOptions };
  params: Record<string, string>;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler, options: RouteOptions = {}): this {
    this.routes.push({ method, parts: pattern.split("/").filter(Boolean), handler, options });
    return this;
  }
  get(p: string, h: Handler, o?: RouteOptions) {
    return this.add("GET", p, h, o);
  }
  post(p: string, h: Handler, o?: RouteOptions) {
    return this.add("POST", p, h, o);
  }
  put(p: string, h: Handler, o?: RouteOptions) {
    return this.add("PUT", p, h, o);
  }
  delete(p: string, h: Handler, o?: RouteOptions) {
    return this.add("DELETE", p, h, o);
  }

  /** The route for a request; a path known under another method gives 405. */
  match(method: string, pathname: string): Match | HttpError {
    let segments: string[];
    try {
      segments = pathname.split("/").filter(Boolean).map(decodeURIComponent);
    } catch {
      return new HttpError(400, "malformed path");
    }
    let pathKnown = false;
    for (const route of this.routes) {
      const params = matchParts(route.parts, segments);
      if (!params) continue;
      pathKnown = true;
      if (route.method === method || (method === "HEAD" && route.method === "GET")) {
        return { route, params };
      }
    }
    return pathKnown
      ? new HttpError(405, `method ${method} not allowed on ${pathname}`)
      : new HttpError(404, `not found: ${pathname}`);
  }
}

function matchParts(parts: string[], segments: string[]): Record<string, string> | null {
  if (parts.length !== segments.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < parts.length; i++) {
    const p = parts[i];
    if (p.startsWith(":")) params[p.slice(1)] = segments[i];
    else if (p !== segments[i]) return null;
  }
  return params;
}

export const MAX_BODY_BYTES = 16 * 1024 * 1024;

export function readBody(req: IncomingMessage, limit = MAX_BODY_BYTES): Promise<Buffer> {
  return new Promise((ok, fail) => {
    const chunks: Buffer[] = [];
    let size = 0;
    const onData = (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        // Answered with the 413; the rest of the body is read and dropped (not kept), so that the
        // client gets the answer instead of a dropped connection.
        req.off("data", onData);
        chunks.length = 0;
        req.resume();
        fail(new HttpError(413, `request body larger than ${limit} bytes`));
        return;
      }
      chunks.push(chunk);
    };
    req.on("data", onData);
    req.on("end", () => ok(Buffer.concat(chunks)));
    req.on("error", fail);
  });
}

export function parseJsonBody(raw: Buffer): unknown {
  if (raw.length === 0) throw new HttpError(400, "request body missing: JSON expected");
  try {
    return JSON.parse(raw.toString("utf8"));
  } catch (err) {
    throw new HttpError(400, `malformed JSON body: ${(err as Error).message}`);
  }
}

/** Field checks for JSON bodies: each fails with a 400 naming the field. */
export function objectBody(value: unknown): Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new HttpError(400, "request body must be a JSON object");
  }
  return value as Record<string, unknown>;
}
export function stringField(body: Record<string, unknown>, key: string, opts: { nonEmpty?: boolean } = {}): string {
  const v = body[key];
  if (typeof v !== "string") throw new HttpError(400, `${key}: string expected`);
  if (opts.nonEmpty && v.trim() === "") throw new HttpError(400, `${key}: must not be empty`);
  return v;
}
export function intField(body: Record<string, unknown>, key: string, min: number, max: number): number {
  const v = body[key];
  if (typeof v !== "number" || !Number.isInteger(v)) throw new HttpError(400, `${key}: whole number expected`);
  if (v < min) throw new HttpError(400, `${key}: must be at least ${min}`);
  if (v > max) throw new HttpError(400, `${key}: must be at most ${max}`);
  return v;
}
