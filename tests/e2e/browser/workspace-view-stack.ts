// The stack of the workspace view journeys and benches: a harness page built and served on a free
// port, the daemon stand-in serving on another with the page's origin as the app's, and Debian's
// Chromium.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { build } from "vite";
import { DaemonSandbox, daemonBinary, freePort, repoRoot, serve, waitFor } from "../../../standins/daemon/src/harness.ts";
import { launchBrowser, serveFolder, type StaticServer } from "./harness";

export interface WorkspaceViewStackOptions {
  /** The harness page's folder (its vite.config.mjs); the workspace view harness by default. */
  fixture?: string;
  /** More environment for the daemon (SHELL, say). */
  daemonEnv?: Record<string, string>;
}

export interface WorkspaceViewStack {
  site: StaticServer;
  sandbox: DaemonSandbox;
  browser: Browser;
  /** The daemon's port. */
  port: number;
  /** A test control of the daemon: GET without a body, POST with one. */
  admin(path: string, body?: object): Promise<Response>;
  stop(): Promise<void>;
}

export async function startWorkspaceViewStack(options: WorkspaceViewStackOptions = {}): Promise<WorkspaceViewStack> {
  const fixture = options.fixture ?? join(import.meta.dirname, "fixtures", "workspace-view");
  // `make build` puts it there; a bare checkout builds it here.
  if (!existsSync(daemonBinary)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  const outDir = mkdtempSync(join(tmpdir(), "qb-workspace-view-"));
  await build({ configFile: join(fixture, "vite.config.mjs"), build: { outDir }, logLevel: "error" });
  const site = await serveFolder(outDir);
  const sandbox = new DaemonSandbox();
  const port = await freePort();
  // The page's origin is the static server's: the daemon takes it as the app's.
  const daemon = serve(sandbox, port, { ...options.daemonEnv, QUILLBECK_APP_ORIGIN: site.url });
  await waitFor("the daemon", async () => (await fetch(`http://127.0.0.1:${port}/status`, { headers: { origin: site.url } })).ok);
  const browser = await launchBrowser();
  return {
    site,
    sandbox,
    browser,
    port,
    admin: (path, body) =>
      fetch(`http://127.0.0.1:${port}${path}`, {
        method: body ? "POST" : "GET",
        headers: { origin: site.url, authorization: `Bearer ${sandbox.secret()}`, "content-type": "application/json" },
        body: body && JSON.stringify(body),
      }),
    async stop() {
      await browser.close();
      await daemon.stop();
      await site.close();
      rmSync(sandbox.root, { recursive: true, force: true });
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
