// Client of the native host's command bridge: commands, events and channels.
//
// The host injects a small runtime into its own pages (window.__QUILLBECK_INTERNALS__), which alone
// can reach the host; this module gives it types. In tests, `installBridgeDouble` from
// "@quillbeck/framework/testing" puts an in-page double in its place.
//
// Every failure rejects with the plain error text (a string, never an Error object).
import { internals, type EventMessage, type Internals } from "./internals.ts";

export type { EventMessage } from "./internals.ts";
export type UnlistenFn = () => Promise<void>;
export type EventCallback<T> = (event: EventMessage<T>) => void;

function runtime(): Internals {
  const r = internals();
  if (!r) throw "native bridge unavailable";
  return r;
}

type Handler = { postMessage(message: unknown): Promise<unknown> };

/** Calls a native command: an app command, or a plug-in command `<plugin>.<command>`. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    const r = internals();
    if (r) return (await r.invoke(cmd, args)) as T;
    // No runtime here (a subframe, or a page the host did not serve): straight to the message
    // handler, if any, whose refusal then comes back as the error text.
    const handler = (globalThis as any).webkit?.messageHandlers?.quillbeck as Handler | undefined;
    if (!handler) throw "native bridge unavailable";
    return (await handler.postMessage({ cmd, args })) as T;
  } catch (e) {
    throw typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
  }
}

/** Starts listening to an event sent by the host (or by any page through `emit`). */
export async function listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  try {
    return await runtime().listen(event, handler as EventCallback<unknown>);
  } catch (e) {
    throw typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
  }
}

/** Like `listen`, for the next event only. */
export async function once<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    handler(e);
    void unlisten?.();
  });
  return unlisten;
}

/** Stops a listener; the same as calling the function `listen` returned. */
export function unlisten(fn: UnlistenFn): Promise<void> {
  return fn();
}

/** Sends an event to every window's listeners (and the host's own). */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("event.emit", { event, payload: payload ?? null });
}

/** Sends an event to the window `target` (a window label) only. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("event.emit_to", { target, event, payload: payload ?? null });
}

/**
 * A stream of messages from a native command: pass it as an argument; the host's messages arrive
 * in order, all of those sent before the command answered arriving before its answer.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.#onmessage = onmessage ?? (() => {});
    this.id = runtime().createChannel((m) => this.#onmessage(m as T));
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }
  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  /** Forgets the channel; later messages for it are dropped. */
  close(): void {
    runtime().dropChannel(this.id);
  }

  /** The channel's form inside command arguments. */
  toJSON(): { __qbChannel: number } {
    return { __qbChannel: this.id };
  }
}

/** Whether the page runs inside the host (or under the bridge double). */
export function isNative(): boolean {
  return internals() !== undefined;
}

// One global for journeys and outside checks: `window.__QUILLBECK__.invoke/listen`. The host's
// runtime installs it too; this covers pages running under the test double.
const g = globalThis as { __QUILLBECK__?: unknown };
if (g.__QUILLBECK__ === undefined && internals() !== undefined) {
  g.__QUILLBECK__ = Object.freeze({ invoke, listen });
}
export * from "./plugins/index.ts";
