// The daemon stand-in on a free loopback port for the store and screen tests, reached as the
// webview reaches it: every request of the test's fetch to it carries the app's origin.
import { APP_ORIGIN, DaemonSandbox, freePort, serve, waitFor } from "@quillbeck/standin-daemon";

export interface DaemonStandIn {
  sandbox: DaemonSandbox;
  port: number;
  stop(): Promise<void>;
}

export async function startDaemonStandIn(): Promise<DaemonStandIn> {
  const sandbox = new DaemonSandbox();
  const port = await freePort();
  const daemon = serve(sandbox, port);
  // The webview sends the app's origin with every request; the test's fetch sends none.
  const real = globalThis.fetch;
  globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
    if (!String(input).startsWith(`http://127.0.0.1:${port}/`)) return real(input, init);
    const headers = new Headers(init?.headers);
    headers.set("Origin", APP_ORIGIN);
    return real(input, { ...init, headers });
  }) as typeof fetch;
  await waitFor("daemon stand-in", async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok);
  return {
    sandbox,
    port,
    async stop() {
      globalThis.fetch = real;
      await daemon.stop();
      await sandbox.dispose();
    },
  };
}
