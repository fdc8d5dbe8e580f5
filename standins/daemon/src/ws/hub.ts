// The daemon's WebSocket clients: JSON text frames only, a handler per message type, and
// broadcast. The app routes frames by their workspace id; a mesh socket gets only the frames of
// workspaces its user may see.
import { randomUUID } from "node:crypto";
import type { WebSocket } from "ws";
import type { Caller } from "../server/http.ts";
import type { Logger } from "../log.ts";

export const MAX_CLIENTS = 64;

export interface WsClient {
  id: string;
  caller: Caller;
  send(message: object): void;
}

export type MessageHandler = (client: WsClient, message: Record<string, unknown>) => void | Promise<void>;

/** A malformed client message: answered with an "error" frame naming the message type. */
export class MessageError extends Error {}

export class WsHub {
  private readonly clients = new Map<string, { client: WsClient; socket: WebSocket }>();
  private readonly handlers = new Map<string, MessageHandler>();

  /** Sees every well-formed client message before its handler (the test record). */
  received: ((message: Record<string, unknown>) => void) | null = null;
  private visible: (caller: Caller, workspaceId: string) => boolean = () => true;
  private readonly closeListeners: ((client: WsClient) => void)[] = [];

  constructor(private readonly log: Logger) {}

  /** Who may see a workspace's frames; local sockets see every frame. */
  setVisibility(check: (caller: Caller, workspaceId: string) => boolean): void {
    this.visible = check;
  }

  onClose(listener: (client: WsClient) => void): void {
    this.closeListeners.push(listener);
  }

  on(type: string, handler: MessageHandler): void {
    this.handlers.set(type, handler);
  }

  get count(): number {
    return this.clients.size;
  }

  broadcast(message: object): void {
    const data = JSON.stringify(message);
    const m = message as { workspaceId?: unknown; worktreeId?: unknown };
    const ws = typeof m.workspaceId === "string" ? m.workspaceId : typeof m.worktreeId === "string" ? m.worktreeId : null;
    for (const { client, socket } of this.clients.values()) {
      if (ws !== null && client.caller.kind === "mesh" && !this.visible(client.caller, ws)) continue;
      if (socket.readyState === socket.OPEN) socket.send(data);
    }
  }

  /** Takes over an open socket whose caller has been checked; `early` frames came meanwhile. */
  attach(socket: WebSocket, caller: Caller, early: string[] = []): void {
    if (this.clients.size >= MAX_CLIENTS) {
      socket.close(1013, "too many clients");
      return;
    }
    const id = randomUUID();
    const client: WsClient = {
      id,
      caller,
      send: (message) => {
        if (socket.readyState === socket.OPEN) socket.send(JSON.stringify(message));
      },
    };
    this.clients.set(id, { client, socket });
    this.broadcast({ type: "connection:opened", clientId: id, count: this.clients.size, max: MAX_CLIENTS });

    socket.on("message", (data, isBinary) => {
      if (isBinary) return;
      void this.dispatch(client, data.toString());
    });
    socket.on("close", () => {
      this.clients.delete(id);
      for (const l of this.closeListeners) l(client);
      this.broadcast({ type: "connection:closed", clientId: id, count: this.clients.size, max: MAX_CLIENTS });
    });
    socket.on("error", (err) => this.log.warn(`ws client ${id}: ${err.message}`));
    for (const raw of early) void this.dispatch(client, raw);
  }

  private async dispatch(client: WsClient, raw: string): Promise<void> {
    let message: unknown;
    try {
      message = JSON.parse(raw);
    } catch (err) {
      client.send({ type: "error", message: `malformed message: ${(err as Error).message}` });
      return;
    }
    if (typeof message !== "object" || message === null || Array.isArray(message) || typeof (message as { type?: unknown }).type !== "string") {
      client.send({ type: "error", message: "malformed message: an object with a string type expected" });
      return;
    }
    const msg = message as Record<string, unknown>;
    const type = msg.type as string;
    this.received?.(msg);
    const handler = this.handlers.get(type);
    if (!handler) {
      client.send({ type: "error", message: `unknown message type: ${type}`, originalType: type });
      return;
    }
    try {
      await handler(client, msg);
    } catch (err) {
      const text = err instanceof Error ? err.message : String(err);
      if (!(err instanceof MessageError)) this.log.warn(`ws ${type}: ${text}`);
      client.send({ type: "error", message: text, originalType: type });
    }
  }

  closeAll(code: number, reason: string): void {
    for (const { socket } of this.clients.values()) socket.close(code, reason);
  }

  /** Closes the sockets whose caller came through another device's mesh proxy; returns how many. */
  closeMesh(code: number, reason: string): number {
    let n = 0;
    for (const { client, socket } of this.clients.values()) {
      if (client.caller.kind !== "mesh") continue;
      socket.close(code, reason);
      n++;
    }
    return n;
  }
}

export function str(msg: Record<string, unknown>, key: string, opts: { optional?: boolean } = {}): string {
  const v = msg[key];
  if (v === undefined && opts.optional) return "";
  if (typeof v !== "string") throw new MessageError(`${String(msg.type)}: ${key} must be a string`);
  return v;
}

export function int(msg: Record<string, unknown>, key: string, min: number, max: number): number {
  const v = msg[key];
  if (typeof v !== "number" || !Number.isInteger(v) || v < min || v > max) {
    throw new MessageError(`${String(msg.type)}: ${key} must be a whole number from ${min} to ${max}`);
  }
  return v;
}
