// Test hooks of the stand-in (only with `testHooks` on): a record of the requests, WebSocket
// upgrades and app WebSocket messages that arrived, and scripted answers for the next requests of a path. The record keeps
// which kind of credential a request carried, never its value.
import type { IncomingMessage } from "node:http";
import { bearer } from "./mesh/auth.ts";

export type Credential = "local-secret" | "id-token" | "other" | "none";

export interface RecordedRequest {
  method: string;
  path: string;
  /** The query string without its "?", "" when none. */
  query: string;
  origin: string | null;
  credential: Credential;
  /** A WebSocket upgrade rather than a plain request. */
  upgrade: boolean;
}

export interface ScriptedAnswer {
  status: number;
  body: string;
}

const RECORD_LIMIT = 10_000;
const JWT = /^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*$/;

/** The query string without "?", a `token` parameter's value (an ID token) replaced. */
function redactedQuery(url: URL): string {
  if (!url.searchParams.has("token")) return url.search.replace(/^\?/, "");
  const params = new URLSearchParams(url.searchParams);
  params.set("token", "redacted");
  return params.toString();
}

export class RequestRecord {
  private readonly entries: RecordedRequest[] = [];
  private readonly messages: Record<string, unknown>[] = [];
  private readonly upgrades = new Map<string, number>();
  private readonly scripted = new Map<string, ScriptedAnswer[]>();

  constructor(private readonly secret: () => string) {}

  note(req: IncomingMessage, url: URL, upgrade = false): void {
    const pathname = url.pathname;
    const query = redactedQuery(url);
    if (pathname.startsWith("/internal/test/")) return;
    const token = bearer(req.headers.authorization);
    const credential: Credential =
      token === null ? "none" : token === this.secret() ? "local-secret" : JWT.test(token) ? "id-token" : "other";
    if (this.entries.length >= RECORD_LIMIT) this.entries.shift();
    this.entries.push({ method: req.method ?? "GET", path: pathname, query, origin: req.headers.origin ?? null, credential, upgrade });
    if (upgrade) this.upgrades.set(pathname, (this.upgrades.get(pathname) ?? 0) + 1);
  }

  /** A well-formed message a client sent on a WebSocket, before it is handled. */
  noteMessage(message: Record<string, unknown>): void {
    if (this.messages.length >= RECORD_LIMIT) this.messages.shift();
    this.messages.push(structuredClone(message));
  }

  /** The scripted answer for this request, if one waits for its path. */
  take(method: string, pathname: string): ScriptedAnswer | null {
    if (method === "OPTIONS") return null;
    const queue = this.scripted.get(pathname);
    const next = queue?.shift() ?? null;
    if (queue && queue.length === 0) this.scripted.delete(pathname);
    return next;
  }

  script(pathname: string, answer: ScriptedAnswer, times: number): void {
    const queue = this.scripted.get(pathname) ?? [];
    for (let i = 0; i < times; i++) queue.push(answer);
    this.scripted.set(pathname, queue);
  }

  snapshot(): { requests: RecordedRequest[]; upgrades: Record<string, number>; messages: Record<string, unknown>[] } {
    return { requests: [...this.entries], upgrades: Object.fromEntries(this.upgrades), messages: [...this.messages] };
  }

  clear(): void {
    this.entries.length = 0;
    this.messages.length = 0;
    this.upgrades.clear();
    this.scripted.clear();
  }
}
