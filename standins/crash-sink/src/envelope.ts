// Parsing of Sentry envelopes: a JSON header line, then items, each a JSON header line and a
// payload. An item header with `length` gives the payload's size in bytes; without it the payload
// runs to the next line feed (or the end of the body).

export interface EnvelopeItem {
  header: Record<string, unknown> & { type?: string; length?: number };
  /** The payload parsed as JSON when it is JSON, else its UTF-8 text. */
  payload: unknown;
  /** Size of the raw payload in bytes. */
  size: number;
}

export interface Envelope {
  header: Record<string, unknown>;
  items: EnvelopeItem[];
}

export class EnvelopeError extends Error {}

const LF = 0x0a;

function lineAt(body: Buffer, start: number): { text: string; next: number } {
  const end = body.indexOf(LF, start);
  if (end < 0) return { text: body.subarray(start).toString("utf8"), next: body.length };
  return { text: body.subarray(start, end).toString("utf8"), next: end + 1 };
}

function parseJsonObject(text: string, what: string): Record<string, unknown> {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    throw new EnvelopeError(`parse ${what}: ${(e as Error).message}`);
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    throw new EnvelopeError(`parse ${what}: not a JSON object`);
  }
  return value as Record<string, unknown>;
}

function decodePayload(raw: Buffer): unknown {
  const text = raw.toString("utf8");
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function parseEnvelope(body: Buffer): Envelope {
  if (body.length === 0) throw new EnvelopeError("parse envelope header: empty body");
  const first = lineAt(body, 0);
  const header = parseJsonObject(first.text, "envelope header");
  const items: EnvelopeItem[] = [];
  let pos = first.next;
  while (pos < body.length) {
    const line = lineAt(body, pos);
    // Blank lines between items are tolerated, as the format allows a trailing line feed.
    if (line.text.trim() === "") {
      pos = line.next;
      continue;
    }
    const itemHeader = parseJsonObject(line.text, "item header") as EnvelopeItem["header"];
    pos = line.next;
    let raw: Buffer;
    if (itemHeader.length !== undefined) {
      const length = itemHeader.length;
      if (typeof length !== "number" || !Number.isInteger(length) || length < 0) {
        throw new EnvelopeError("parse item header: invalid length");
      }
      if (pos + length > body.length) throw new EnvelopeError("read item payload: truncated");
      raw = body.subarray(pos, pos + length);
      pos += length;
      if (pos < body.length && body[pos] === LF) pos += 1;
    } else {
      const end = body.indexOf(LF, pos);
      raw = body.subarray(pos, end < 0 ? body.length : end);
      pos = end < 0 ? body.length : end + 1;
    }
    items.push({ header: itemHeader, payload: decodePayload(raw), size: raw.length });
  }
  return { header, items };
}

/** The parts of a DSN the sink needs: `<scheme>://<key>[:<secret>]@<host>[:port]/<project>`. */
export interface DsnParts {
  publicKey: string;
  projectId: string;
}

export function parseDsn(dsn: string): DsnParts {
  const url = new URL(dsn);
  const projectId = url.pathname.split("/").filter(Boolean).pop() ?? "";
  if (!url.username || !projectId) throw new Error(`parse DSN: missing key or project id`);
  return { publicKey: decodeURIComponent(url.username), projectId };
}

/** The `sentry_key` of an `X-Sentry-Auth` header ("Sentry sentry_key=…, sentry_version=7"). */
export function keyFromAuthHeader(value: string | undefined): string | undefined {
  if (!value) return undefined;
  const trimmed = value.trim();
  if (!/^sentry\s/i.test(trimmed)) return undefined;
  for (const part of trimmed.replace(/^sentry\s+/i, "").split(",")) {
    const eq = part.indexOf("=");
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === "sentry_key") return part.slice(eq + 1).trim();
  }
  return undefined;
}
