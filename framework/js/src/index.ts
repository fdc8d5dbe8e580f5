// Client of the native host's command bridge. The host answers through WebKit's reply-capable
// script message handler, so postMessage returns a promise of the reply.

type Handler = { postMessage(message: unknown): Promise<unknown> };

function bridge(): Handler {
  const handler = (globalThis as any).webkit?.messageHandlers?.quillbeck as Handler | undefined;
  if (!handler) throw "native bridge unavailable";
  return handler;
}

/** Calls a native command (an app command, or `<plugin>.<command>`). Rejects with the error text. */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await bridge().postMessage({ cmd: name, args })) as T;
  } catch (e) {
    // WebKit wraps a reply error into an Error whose message is the host's text.
    throw e instanceof Error ? e.message : e;
  }
}
