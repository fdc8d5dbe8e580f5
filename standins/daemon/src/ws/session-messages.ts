// The app's session and device messages on /ws.
import type { Daemon } from "../daemon.ts";
import { int, MessageError, str } from "./hub.ts";
import { isWorkspaceId, mayView } from "../workspaces.ts";
import { CLAUDE_FAILURE_STATUS } from "../sessions/manager.ts";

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
    const rec = d.workspaces.get(workspaceId);
    if (!rec || !mayView(rec, client.caller)) return fail("unknown workspace");
    if (client.caller.kind === "mesh" && userId !== client.caller.uid) return fail("user mismatch");
    let sessionId = "";
    try {
      const cwd = d.workspaces.ensure(workspaceId);
      const env: NodeJS.ProcessEnv = { QUILLBECK_RUNTIMES: rec.runtimes.join(",") };
      let claudeArgv: string[] | undefined;
      if (kind === "claude") {
        // The token goes to the program through its environment only.
        const creds = d.setup.credentials(workspaceId);
        const token = rec.claudeSource === "own" ? creds?.users[userId]?.claudeToken : creds?.owner.claudeToken;
        if (token) env.CLAUDE_CODE_OAUTH_TOKEN = token;
        const failure = d.claudeFailNext.get(workspaceId);
        if (failure) {
          env.QUILLBECK_FAKE_CLAUDE_FAIL = failure;
          d.claudeFailNext.delete(workspaceId);
        }
        const model = rec.model ?? "";
        const program = process.env.QUILLBECK_CLAUDE_PROGRAM;
        claudeArgv = program ? [program, "--model", model] : [process.execPath, process.argv[1], "fake-claude", "--model", model];
      }
      ({ sessionId } = d.sessions.create(workspaceId, kind, userId, cwd, env, {
        claudeArgv,
        onExit: (status, killed) => {
          const reason = status === null ? undefined : CLAUDE_FAILURE_STATUS[status];
          if (kind !== "claude" || killed || !reason) return;
          hub.broadcast({ type: "claude.sub.failure", workspaceId, workspaceSessionId: sessionId, reason, available: [], failedUserId: userId });
        },
      }));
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
