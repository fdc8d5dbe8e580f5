// A minimal cloud for the daemon link, standing in until the suites run against the cloud
// stand-in: /ws/daemon with "daemon:identify", and the team-membership question.
import { createServer, type Server } from "node:http";
import { WebSocketServer, type WebSocket } from "ws";

export interface FakeCloud {
  url: string;
  frames: Record<string, unknown>[];
  /** Device tokens the cloud accepts, and the team members it knows. */
  tokens: Set<string>;
  members: Set<string>;
  sockets: Set<WebSocket>;
  close(): Promise<void>;
}

export async function startFakeCloud(): Promise<FakeCloud> {
  const frames: Record<string, unknown>[] = [];
  const tokens = new Set<string>();
  const members = new Set<string>();
  const sockets = new Set<WebSocket>();
  const server: Server = createServer((req, res) => {
    const m = /^\/daemon\/members\/([^/?]+)$/.exec(req.url ?? "");
    const token = (req.headers.authorization ?? "").replace(/^Bearer /, "");
    if (!m) return res.writeHead(404).end();
    if (!tokens.has(token)) return res.writeHead(401).end();
    const uid = decodeURIComponent(m[1]);
    if (!members.has(uid)) return res.writeHead(404).end();
    res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ member: true }));
  });
  const wss = new WebSocketServer({ server, path: "/ws/daemon" });
  wss.on("connection", (ws) => {
    sockets.add(ws);
    ws.on("close", () => sockets.delete(ws));
    ws.on("message", (data) => {
      const frame = JSON.parse(data.toString());
      frames.push(frame);
      if (frame.type === "daemon:identify") {
        const ok = tokens.has(frame.token);
        ws.send(JSON.stringify({ type: "daemon:identify:result", success: ok, ...(ok ? { deviceId: "d", teamId: "t" } : { error: "invalid device token" }) }));
        if (!ok) ws.close(4401, "invalid device token");
      }
    });
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", () => ok()));
  const { port } = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}`,
    frames,
    tokens,
    members,
    sockets,
    close: () =>
      new Promise((ok) => {
        for (const s of sockets) s.terminate();
        wss.close();
        server.close(() => ok());
      }),
  };
}
