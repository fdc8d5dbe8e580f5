// A test double of the host's bridge, answered in the page: commands, events and channels behave as
// they do against the real host (plain-string rejections, the framework's error texts, channel
// messages all arriving before the answer), so component and browser tests run without the host.
//
//   const bridge = installBridgeDouble({
//     commands: {
//       daemon_status: () => ({ installed: true, running: true, port: 19284, installedVersion: "1.0.0" }),
//       daemon_install_with_progress: async ({ onEvent }) => {
//         onEvent.send({ event: "stepChanged", data: { step: "downloading", status: "active" } });
//         return status;
//       },
//     },
//     allow: ["store.load"],  // plug-in commands the window may call (others: the capability error)
//   });
//   bridge.emit("daemon://status", status);   // reaches every page listener
//   expect(bridge.calls).toContainEqual({ cmd: "daemon_status", args: {} });
//   bridge.uninstall();
//
// A handler gets the arguments with every channel replaced by a `ChannelEnd` (`send(message)`).
// A handler that throws (a string or an Error) rejects the call with that text. Commands that no
// handler answers reject with "invoke <name>: command not found".
import type { EventMessage, Internals } from "./internals.ts";

export interface ChannelEnd {
  readonly id: number;
  send(message: unknown): void;
}

export type CommandHandler = (args: Record<string, any>) => unknown | Promise<unknown>;

export interface BridgeDoubleOptions {
  commands?: Record<string, CommandHandler>;
  /** Plug-in commands (`<plugin>.<command>`) the window may call. Default: all that have handlers. */
  allow?: string[];
  /** Window label the double pretends to be (for `emitTo`). Default "main". */
  label?: string;
}

export interface BridgeDouble {
  /** Every call, in order (arguments as sent, channels in their wire form). */
  readonly calls: { cmd: string; args: Record<string, unknown> }[];
  /** Sets or replaces a command handler. */
  handle(cmd: string, handler: CommandHandler): void;
  /** Sends an event to the page's listeners, as the host's `emit` does. */
  emit(event: string, payload?: unknown): void;
  /** Events the page emitted through `emit`/`emitTo`. */
  readonly emitted: { event: string; payload: unknown; target?: string }[];
  listenerCount(event: string): number;
  uninstall(): void;
}

function isChannel(v: unknown): v is { __qbChannel: number } {
  return typeof v === "object" && v !== null && typeof (v as any).__qbChannel === "number";
}

function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

export function installBridgeDouble(options: BridgeDoubleOptions = {}): BridgeDouble {
  const handlers = new Map<string, CommandHandler>(Object.entries(options.commands ?? {}));
  const label = options.label ?? "main";
  const calls: BridgeDouble["calls"] = [];
  const emitted: BridgeDouble["emitted"] = [];
  const channels = new Map<number, (m: unknown) => void>();
  const listeners = new Map<number, { event: string; cb: (e: EventMessage) => void }>();
  let nextChannel = 1;
  let nextListener = 1;

  const dispatchEvent = (event: string, payload: unknown) => {
    for (const [id, l] of [...listeners]) if (l.event === event) l.cb({ event, id, payload });
  };

  const builtIn: Record<string, CommandHandler> = {
    "event.emit": ({ event, payload }) => {
      emitted.push({ event, payload: payload ?? null });
      dispatchEvent(event, payload ?? null);
      return null;
    },
    "event.emit_to": ({ target, event, payload }) => {
      emitted.push({ event, payload: payload ?? null, target });
      if (target === label) dispatchEvent(event, payload ?? null);
      return null;
    },
  };

  const allowed = (cmd: string) => {
    if (cmd.startsWith("event.")) return true;
    return options.allow ? options.allow.includes(cmd) : handlers.has(cmd);
  };

  async function invoke(cmd: string, rawArgs: Record<string, unknown> = {}): Promise<unknown> {
    // Arguments travel as JSON, as to the host: a Channel becomes its wire form.
    const args = JSON.parse(JSON.stringify(rawArgs ?? {})) as Record<string, unknown>;
    calls.push({ cmd, args });
    for (const [key, v] of Object.entries(args))
      if (isChannel(v) && !channels.has(v.__qbChannel))
        throw `invoke ${cmd}: argument "${key}": channel ${v.__qbChannel} does not exist`;
    const handler = handlers.get(cmd) ?? builtIn[cmd];
    if (!handler) throw `invoke ${cmd}: command not found`;
    if (cmd.includes(".") && !allowed(cmd))
      throw `invoke ${cmd}: not allowed by the capabilities of window "${label}"`;
    const decoded: Record<string, any> = {};
    for (const [key, v] of Object.entries(args)) {
      if (isChannel(v)) {
        const id = v.__qbChannel;
        decoded[key] = { id, send: (m: unknown) => channels.get(id)?.(JSON.parse(JSON.stringify(m ?? null))) };
      } else decoded[key] = v;
    }
    try {
      const result = await handler(decoded);
      return result === undefined ? null : JSON.parse(JSON.stringify(result));
    } catch (e) {
      throw errorText(e);
    }
  }

  const runtime: Internals = {
    invoke,
    deliver(items) {
      for (const item of items) {
        if (item[0] === 0) channels.get(item[1] as number)?.(item[2]);
        else if (item[0] === 1) dispatchEvent(item[1] as string, item[3]);
      }
    },
    createChannel(onmessage) {
      const id = nextChannel++;
      channels.set(id, onmessage ?? (() => {}));
      return id;
    },
    setChannelHandler(id, onmessage) {
      if (channels.has(id)) channels.set(id, onmessage);
    },
    dropChannel(id) {
      channels.delete(id);
    },
    async listen(event, cb) {
      const id = nextListener++;
      listeners.set(id, { event, cb });
      return async () => {
        listeners.delete(id);
      };
    },
  };

  const g = globalThis as any;
  const before = { internals: g.__QUILLBECK_INTERNALS__, global: g.__QUILLBECK__ };
  g.__QUILLBECK_INTERNALS__ = runtime;
  g.__QUILLBECK__ = { invoke, listen: runtime.listen };

  return {
    calls,
    emitted,
    handle(cmd, handler) {
      handlers.set(cmd, handler);
    },
    emit(event, payload) {
      dispatchEvent(event, payload ?? null);
    },
    listenerCount(event) {
      return [...listeners.values()].filter((l) => l.event === event).length;
    },
    uninstall() {
      g.__QUILLBECK_INTERNALS__ = before.internals;
      g.__QUILLBECK__ = before.global;
    },
  };
}
