// OAuth loopback redirects: a listener on 127.0.0.1 that reports the redirect URLs it receives.
import { invoke, listen, type UnlistenFn } from "../index.ts";

export const OAUTH_URL_EVENT = "oauth://url";

export interface StartOptions {
  /** Ports to try in order; any free port when absent. */
  ports?: number[];
  /** The HTML page the browser shows after the redirect. */
  response?: string;
}

/** Starts listening; resolves with the port (the redirect address is http://127.0.0.1:<port>/…). */
export function start(options: StartOptions = {}): Promise<number> {
  return invoke<number>("oauth.start", { ...options });
}

export function cancel(port: number): Promise<void> {
  return invoke("oauth.cancel", { port });
}

/** Calls `handler` with each redirect URL the listener receives. */
export function onUrl(handler: (url: string) => void): Promise<UnlistenFn> {
  return listen<string>(OAUTH_URL_EVENT, (e) => handler(e.payload));
}
