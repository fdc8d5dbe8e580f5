// The local side of the mesh proxy: /mesh/proxy<path>?…&target=<mesh address> is forwarded to
// the daemon that answers for that mesh address, with the caller's ID token; the remote daemon
// checks the token. Only mapped mesh addresses are reachable, so the proxy is no open relay.
import { request as httpRequest, type IncomingMessage, type ServerResponse } from "node:http";
import WebSocket from "ws";
import type { WebSocket as ServerSocket } from "ws";
import { HttpError, readBody } from "../server/http.ts";
import type { Logger } from "../log.ts";

export const MESH_PREFIX = "/mesh/proxy";
/** Close code of a mesh socket whose authentication failed (the protocol's MESH_AUTH_FAILED_CODE). */
export const MESH_AUTH_FAILED_CODE = 4401;

export interface PeerAddress {
  host: string;
  port: number;
}

/**
 * Mesh addresses and the loopback daemons standing in for them: explicit entries
 * ("100.64.0.7" -> "127.0.0.1:45678", from the daemon's state or QUILLBECK_MESH_PEERS), else the
 * rule 100.64.0.N -> 127.0.0.1:<base port + N>.
 */
export class MeshPeers {
  constructor(
    private readonly explicit: () => Record<string, string>,
    private readonly basePort: number,
  ) {}

  static fromEnv(value: string | undefined): Record<string, string> {
    const out: Record<string, string> = {};
    for (const entry of (value ?? "").split(",")) {
      const [ip, addr] = entry.split("=").map((s) => s.trim());
      if (ip && addr) out[ip] = addr;
    }
    return out;
  }

  resolve(target: string): PeerAddress | null {
    const entry = this.explicit()[target];
    if (entry) {
      const m = /^([^:]+):(\d{1,5})$/.exec(entry);
      return m ? { host: m[1], port: Number(m[2]) } : null;
    }
    const m = /^100\.64\.0\.(\d{1,3})$/.exec(target);
    if (m && Number(m[1]) >= 1 && Number(m[1]) <= 254) {
      const port = this.basePort + Number(m[1]);
      return port <= 65535 ? { host: "127.0.0.1", port } : null;
    }
    return null;
  }
}

/** Splits a proxied URL into the remote path (target dropped) and the mesh target. */
export function splitProxyUrl(url: URL): { path: string; target: string } {
  const target = url.searchParams.get("target");
  if (!target) throw new HttpError(400, "mesh proxy: target missing");
  const rest = url.pathname.slice(MESH_PREFIX.length) || "/";
  if (!rest.startsWith("/")) throw new HttpError(404, `not found: ${url.pathname}`);
  const params = new URLSearchParams(url.search);
  params.delete("target");
  params.delete("token");
  const query = params.toString();
  const path = rest + (query ? `?${query}` : "");
  // Administrative endpoints are for this machine's app only, and proxies do not chain. Judged on
  // the decoded path ("/%69nternal/status" is "/internal/status"), empty segments left out.
  let first: string | undefined;
  try {
    first = rest.split("/").map(decodeURIComponent).join("/").split("/").find((segment) => segment !== "");
  } catch {
    throw new HttpError(400, "mesh proxy: malformed path");
  }
  if (first === "internal" || first === "mesh") throw new HttpError(403, "mesh proxy: path not allowed");
  return { path, target };
}

// Not the Origin: the remote daemon judges a forwarded request by its ID token alone.
const FORWARDED_REQUEST_HEADERS = ["authorization", "content-type", "accept"];
const FORWARDED_RESPONSE_HEADERS = ["content-type", "content-length", "cache-control", "etag", "last-modified"];

export async function proxyHttp(
  req: IncomingMessage,
  res: ServerResponse,
  url: URL,
  peers: MeshPeers,
  extraHeaders: Record<string, string>,
): Promise<void> {
  const { path, target } = splitProxyUrl(url);
  const peer = peers.resolve(target);
  if (!peer) throw new HttpError(502, `mesh proxy: no route to ${target}`);
  const body = await readBody(req);
  const headers: Record<string, string> = {};
  for (const h of FORWARDED_REQUEST_HEADERS) {
    const v = req.headers[h];
    if (typeof v === "string") headers[h] = v;
  }
  if (body.length) headers["content-length"] = String(body.length);
  await new Promise<void>((ok, fail) => {
    const out = httpRequest(
      { host: peer.host, port: peer.port, method: req.method, path, headers, timeout: 60_000 },
      (answer) => {
        const h: Record<string, string> = { ...extraHeaders };
        for (const name of FORWARDED_RESPONSE_HEADERS) {
          const v = answer.headers[name];
          if (typeof v === "string") h[name] = v;
        }
        res.writeHead(answer.statusCode ?? 502, h);
        answer.pipe(res);
        answer.on("end", () => ok());
        answer.on("error", fail);
      },
    );
    out.on("timeout", () => out.destroy(new Error("timed out")));
    out.on("error", (err) => fail(new HttpError(502, `mesh proxy: ${target} unreachable: ${err.message}`)));
    out.end(body);
  });
}

/** Pipes an accepted client socket to the remote daemon's /ws, passing the token as a header. */
export function proxyWs(client: ServerSocket, url: URL, peers: MeshPeers, log: Logger): void {
  const target = url.searchParams.get("target") ?? "";
  const token = url.searchParams.get("token") ?? "";
  const peer = target ? peers.resolve(target) : null;
  if (!peer) {
    client.close(1011, `mesh proxy: no route to ${target || "(no target)"}`);
    return;
  }
  if (!token) {
    client.close(MESH_AUTH_FAILED_CODE, "mesh authentication failed: missing ID token");
    return;
  }
  const remote = new WebSocket(`ws://${peer.host}:${peer.port}/ws`, {
    headers: { authorization: `Bearer ${token}` },
  });
  const pending: { data: WebSocket.RawData; isBinary: boolean }[] = [];
  client.on("message", (data, isBinary) => {
    if (remote.readyState === WebSocket.OPEN) remote.send(data, { binary: isBinary });
    else if (remote.readyState === WebSocket.CONNECTING) pending.push({ data, isBinary });
  });
  remote.on("open", () => {
    for (const p of pending.splice(0)) remote.send(p.data, { binary: p.isBinary });
  });
  remote.on("message", (data, isBinary) => {
    if (client.readyState === client.OPEN) client.send(data, { binary: isBinary });
  });
  remote.on("unexpected-response", (_req, res) => {
    const code = res.statusCode === 401 || res.statusCode === 403 ? MESH_AUTH_FAILED_CODE : 1011;
    client.close(code, code === MESH_AUTH_FAILED_CODE ? "mesh authentication failed" : `remote answered ${res.statusCode}`);
    remote.terminate();
  });
  remote.on("error", (err) => {
    log.warn(`mesh proxy ws to ${target}: ${err.message}`);
    if (client.readyState === client.OPEN) client.close(1011, "remote device unreachable");
  });
  remote.on("close", (code, reason) => {
    // 1005 and 1006 cannot be sent in a close frame; they mean the peer went away.
    const sendable = code >= 1000 && code <= 4999 && code !== 1005 && code !== 1006 && code !== 1015;
    if (client.readyState === client.OPEN) client.close(sendable ? code : 1001, reason.toString());
  });
  client.on("close", () => {
    if (remote.readyState === WebSocket.OPEN || remote.readyState === WebSocket.CONNECTING) remote.close(1000, "client close");
  });
}
