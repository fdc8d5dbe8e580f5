// A minimal cloud for the daemon link, standing in until the suites run against the cloud
// stand-in: /ws/daemon with "daemon:identify", and GET /devices answered by the caller's uid
// (taken from the emulator's unsigned ID token).
import { createServer, type Server } from "node:http";
import { WebSocketServer, type WebSocket } from "ws";

export interface FakeCloud {
  url: string;
  frames: Record<string, unknown>[];
  /** Device tokens the cloud accepts, and the devices each user may see. */
  tokens: Set<string>;
  visible: Map<string, string[]>;
  sockets: Set<WebSocket>;
  close(): Promise<void>;
}

export async function startFakeCloud(): Promise<FakeCloud> {
  const frames: Record<string, unknown>[] = [];
  const tokens = new Set<string>();
  const visible = new Map<string, string[]>();
  const sockets = new Set<WebSocket>();
  const server: Server = createServer((req, res) => {
    if (req.url !== "/devices") return res.writeHead(404).end();
    const token = (req.headers.authorization ?? "").replace(/^Bearer /, "");
    let uid: string | undefined;
    try {
      uid = JSON.parse(Buffer.from(token.split(".")[1] ?? "", "base64url").toString()).user_id;
    } catch {
      /* not a token */
    }
    if (!uid) return res.writeHead(401).end();
    const devices = (visible.get(uid) ?? []).map((id) => ({ id }));
    res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ devices }));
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
    visible,
    sockets,
    close: () =>
      new Promise((ok) => {
        for (const s of sockets) s.terminate();
        wss.close();
        server.close(() => ok());
      }),
  };
}
