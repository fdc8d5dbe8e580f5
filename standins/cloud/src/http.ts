// A small router over node:http: routes by method and path pattern, JSON bodies and replies,
// errors as {"error": "<code>"} and CORS for the allowed origins.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { z } from "zod";

export const MAX_BODY_BYTES = 1 << 20;
/** The test control that takes an update artefact (Base64 in JSON) may carry a whole app build. */
export const MAX_ARTEFACT_BODY_BYTES = 512 << 20;

/** An error reply: the status and the JSON body `{error: code, ...extra}`. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(code);
  }
  body(): Record<string, unknown> {
    return { error: this.code, ...this.extra };
  }
}

export interface Reply {
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  /** Raw bytes in place of a JSON body. */
  raw?: Buffer | string;
}

export interface RequestContext<User> {
  req: IncomingMessage;
  method: string;
  path: string;
  query: URLSearchParams;
  params: Record<string, string>;
  /** The signed-in user; set on routes that require authentication. */
  user: User;
  /** The parsed JSON body; undefined when the request carries none. */
  body: unknown;
}

export type Handler<User> = (ctx: RequestContext<User>) => Promise<Reply | void> | Reply | void;

interface Route<User> {
  method: string;
  pattern: string;
  segments: string[];
  auth: boolean;
  handler: Handler<User>;
}

export interface Match<User> {
  route: Route<User>;
  params: Record<string, string>;
}

export class Router<User> {
  private routes: Route<User>[] = [];

  add(method: string, pattern: string, handler: Handler<User>, options: { auth?: boolean } = {}): void {
    this.routes.push({
      method,
      pattern,
      segments: pattern.split("/").slice(1),
      auth: options.auth ?? true,
      handler,
    });
  }

  get(p: string, h: Handler<User>, o?: { auth?: boolean }) { this.add("GET", p, h, o); }
  post(p: string, h: Handler<User>, o?: { auth?: boolean }) { this.add("POST", p, h, o); }
  put(p: string, h: Handler<User>, o?: { auth?: boolean }) { this.add("PUT", p, h, o); }
  patch(p: string, h: Handler<User>, o?: { auth?: boolean }) { this.add("PATCH", p, h, o); }
  delete(p: string, h: Handler<User>, o?: { auth?: boolean }) { this.add("DELETE", p, h, o); }

  /** The route for a method and path; a path that matches under another method gives 405. */
  match(method: string, path: string): Match<User> {
    const parts = path.split("/").slice(1);
    let pathMatched = false;
    for (const route of this.routes) {
      const params = matchSegments(route.segments, parts);
      if (!params) continue;
      pathMatched = true;
      if (route.method === method) return { route, params };
    }
    throw pathMatched ? new HttpError(405, "method_not_allowed") : new HttpError(404, "not_found");
  }
}

function matchSegments(pattern: string[], parts: string[]): Record<string, string> | null {
  if (pattern.length !== parts.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const want = pattern[i]!;
    const got = parts[i]!;
    if (want.startsWith(":")) {
      if (got === "") return null;
      let value: string;
      try {
        value = decodeURIComponent(got);
      } catch {
        throw new HttpError(400, "invalid_path");
      }
      params[want.slice(1)] = value;
    } else if (want !== got) {
      return null;
    }
  }
  return params;
}

/** Reads and parses a JSON body; undefined when there is none. */
export async function readJsonBody(req: IncomingMessage, maxBytes = MAX_BODY_BYTES): Promise<unknown> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > maxBytes) throw new HttpError(413, "body_too_large");
    chunks.push(chunk as Buffer);
  }
  if (size === 0) return undefined;
  const text = Buffer.concat(chunks).toString("utf8");
  if (text.trim() === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, "invalid_json");
  }
}

/** Validates a body against a schema; a failure is a 400 naming the first offending field. */
export function validate<S extends z.ZodType>(schema: S, body: unknown): z.output<S> {
  if (body === undefined) throw new HttpError(400, "body_required", { message: "A JSON body is required" });
  const result = schema.safeParse(body);
  if (result.success) return result.data;
  const issues = result.error.issues.map((i) => ({ path: i.path.join("."), message: i.message }));
  const first = issues[0]!;
  throw new HttpError(400, "invalid_body", {
    message: first.path ? `${first.path}: ${first.message}` : first.message,
    issues,
  });
}

export function sendReply(res: ServerResponse, reply: Reply, extraHeaders: Record<string, string>): void {
  const status = reply.status ?? (reply.body === undefined && reply.raw === undefined ? 204 : 200);
  const headers: Record<string, string> = { ...extraHeaders, ...reply.headers };
  let payload: Buffer | string | undefined;
  if (reply.raw !== undefined) {
    payload = reply.raw;
  } else if (reply.body !== undefined && status !== 204) {
    payload = JSON.stringify(reply.body);
    headers["Content-Type"] ??= "application/json; charset=utf-8";
  }
  if (payload !== undefined && headers["Content-Length"] === undefined && !("Transfer-Encoding" in headers)) {
    headers["Content-Length"] = String(Buffer.byteLength(payload));
  }
  res.writeHead(status, headers);
  res.end(payload);
}

export const CORS_METHODS = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
export const CORS_HEADERS = "Authorization, Content-Type";

/** CORS headers for an allowed origin (none for requests without Origin). */
export function corsHeaders(origin: string | undefined): Record<string, string> {
  if (!origin) return {};
  return { "Access-Control-Allow-Origin": origin, Vary: "Origin" };
}
