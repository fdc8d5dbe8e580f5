// The app's session and device messages on /ws.
import type { Daemon } from "../daemon.ts";
import { int, MessageError, str } from "./hub.ts";
import { isWorkspaceId, mayView } from "../workspaces.ts";

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

export function sessionMessages(d: Daemon): void {
  const hub = d.hub;

  hub.on("session:create", (client, msg) => {
    const workspaceId = str(msg, "workspaceId");
    const kind = str(msg, "kind");
    const userId = str(msg, "userId", { optional: true });
    const fail = (error: string) => client.send({ type: "session:create:failed", workspaceId, error });
    if (!isWorkspaceId(workspaceId)) return fail(`invalid workspace id: ${JSON.stringify(workspaceId)}`);
    if (kind !== "terminal" && kind !== "claude") return fail(`unknown session kind: ${JSON.stringify(kind)}`);
    let sessionId: string;
    try {
      // A workspace with a record opens its sessions with its runtimes; other simple names
      // still get a bare folder (the session suites use them).
      const rec = d.workspaces.get(workspaceId);
      if (rec && client.caller.kind === "mesh" && !mayView(rec, client.caller)) return fail("unknown workspace");
      if (client.caller.kind === "mesh" && userId !== client.caller.uid) return fail("user mismatch");
      const cwd = d.workspaces.ensure(workspaceId);
      ({ sessionId } = d.sessions.create(workspaceId, kind, userId, cwd, rec ? { QUILLBECK_RUNTIMES: rec.runtimes.join(",") } : {}));
    } catch (err) {
      return fail((err as Error).message);
    }
    hub.broadcast({ type: "session:created", workspaceId, sessionId, kind });
    hub.broadcast({ type: "session:started", sessionId, workspaceId, kind });
    d.cloud?.send({ type: "session:started", sessionId, worktreeId: workspaceId, kind, ...(userId ? { userId } : {}) });
  });

  hub.on("session:input", (_client, msg) => {
    const sessionId = str(msg, "sessionId");
    const data = str(msg, "data");
    if (!BASE64.test(data)) throw new MessageError("session:input: data must be Base64");
    if (!d.sessions.input(sessionId, Buffer.from(data, "base64"))) throw new MessageError(`session ${sessionId} not found`);
  });

  hub.on("session:resize", (_client, msg) => {
    const sessionId = str(msg, "sessionId");
    const cols = int(msg, "cols", 1, 2000);
    const rows = int(msg, "rows", 1, 2000);
    if (!d.sessions.resize(sessionId, cols, rows)) throw new MessageError(`session ${sessionId} not found`);
  });

  hub.on("session:kill", (_client, msg) => {
    const sessionId = str(msg, "sessionId");
    // Killing a session that already ended is no error: the app kills after failed replays.
    d.sessions.kill(sessionId);
  });

  hub.on("devices:list", (client) => {
    client.send({ type: "devices:list", devices: d.snapshot.data.usbDevices });
  });
  hub.on("devices:connect", (client, msg) => {
    const workspaceId = str(msg, "workspaceId");
    // The workspace page asks as soon as its socket is up: a set-up that finished before it
    // subscribed is told again here.
    d.onWorkspaceConnect(client, workspaceId);
  });
  hub.on("devices:disconnect", (client, msg) => {
    d.onWorkspaceDisconnect(client, str(msg, "workspaceId"));
  });
}
