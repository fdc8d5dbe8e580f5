// The cloud's side of the daemon link, scripted: the suite sends the cloud's commands
// ("workspace:create", "workspace:delete") itself and reads what the daemon answers. The other
// suites use the cloud stand-in (test/cloud.ts).
import { createServer, type Server } from "node:http";
import { WebSocketServer, type WebSocket } from "ws";

export interface FakeCloud {
  url: string;
  frames: Record<string, unknown>[];
  /** Device tokens the link accepts. */
  tokens: Set<string>;
  /** Sends a frame to every connected daemon. */
  send(frame: object): void;
  close(): Promise<void>;
}

export async function startFakeCloud(): Promise<FakeCloud> {
  const frames: Record<string, unknown>[] = [];
  const tokens = new Set<string>();
  const sockets = new Set<WebSocket>();
  const server: Server = createServer((_req, res) => res.writeHead(404).end());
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
    send: (frame) => {
      for (const s of sockets) s.send(JSON.stringify(frame));
    },
    close: () =>
      new Promise((ok) => {
        for (const s of sockets) s.terminate();
        wss.close();
        server.close(() => ok());
      }),
  };
}
