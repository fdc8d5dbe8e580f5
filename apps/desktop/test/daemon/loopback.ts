// A small HTTP server on loopback for the daemon-link tests: it records every request and answers
// with whatever the test scripted for the path (default: 200 with `{"ok":true}`).
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll } from "vitest";

export interface Seen {
  method: string;
  url: string;
  authorization: string | null;
  contentType: string | null;
  body: string;
}

export type Answer = { status: number; body?: string; type?: string } | "hang" | "reset";

export interface Loopback {
  port: number;
  seen: Seen[];
  /** Answers for the next requests of a path (without its query), in turn; then the default. */
  answer(path: string, ...answers: Answer[]): void;
  reset(): void;
}

export async function startLoopback(): Promise<Loopback> {
  const seen: Seen[] = [];
  const scripted = new Map<string, Answer[]>();
  const hanging = new Set<ServerResponse>();
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const url = req.url ?? "/";
      seen.push({
        method: req.method ?? "",
        url,
        authorization: req.headers.authorization ?? null,
        contentType: req.headers["content-type"] ?? null,
        body: Buffer.concat(chunks).toString("utf8"),
      });
      const path = url.split("?")[0];
      const next = scripted.get(path)?.shift() ?? { status: 200, body: '{"ok":true}', type: "application/json" };
      if (next === "hang") {
        hanging.add(res);
        return;
      }
      if (next === "reset") {
        req.socket.destroy();
        return;
      }
      res.writeHead(next.status, next.type ? { "content-type": next.type } : {});
      res.end(next.body ?? "");
    });
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  afterAll(async () => {
    for (const res of hanging) res.socket?.destroy();
    server.closeAllConnections();
    await new Promise((ok) => server.close(ok));
  });
  return {
    port: (server.address() as AddressInfo).port,
    seen,
    answer: (path, ...answers) => scripted.set(path, [...(scripted.get(path) ?? []), ...answers]),
    reset() {
      seen.length = 0;
      scripted.clear();
    },
  };
}

/** A port on which nothing listens. */
export async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  await new Promise((ok) => server.close(ok));
  return port;
}
