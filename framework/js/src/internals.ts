// The shape of the page runtime the host injects (window.__QUILLBECK_INTERNALS__), which the client
// below wraps. The bridge test double (testing.ts) installs an object of the same shape.

export interface EventMessage<T = unknown> {
  event: string;
  /** The listener's id. */
  id: number;
  payload: T;
}

export interface Internals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Host -> page: channel messages `[0, channelId, message]` and events `[1, name, listenerIds, payload]`. */
  deliver(items: unknown[][]): void;
  createChannel(onmessage?: (message: unknown) => void): number;
  setChannelHandler(id: number, onmessage: (message: unknown) => void): void;
  dropChannel(id: number): void;
  listen(event: string, callback: (e: EventMessage) => void): Promise<() => Promise<void>>;
}

export interface QuillbeckGlobal {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: EventMessage) => void): Promise<() => Promise<void>>;
}

declare global {
  interface Window {
    __QUILLBECK_INTERNALS__?: Internals;
    __QUILLBECK__?: QuillbeckGlobal;
  }
}

export function internals(): Internals | undefined {
  return (globalThis as { __QUILLBECK_INTERNALS__?: Internals }).__QUILLBECK_INTERNALS__;
}
