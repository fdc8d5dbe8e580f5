// Shared pieces of the daemon journeys: the update-server stand-in serving the built daemon
// stand-in, the environment that keeps a host (and the daemon it installs) away from the dev ports
// and from other journeys, and clean-up of what an installation started.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { connect } from "node:net";
import { join } from "node:path";
import { startUpdateServer, type UpdateServer } from "@quillbeck/standin-update-server";
import { freePort, repoRoot } from "../lib/processes.ts";
import type { Host, Session } from "./harness.ts";

export const builtDaemon = join(repoRoot, "build/standins/quillbeck-daemon");
export const daemonVersion = () => execFileSync(builtDaemon, ["--version"], { encoding: "utf8" }).trim();

export const invoke = (name: string, args: Record<string, unknown> = {}) =>
  `window.__QUILLBECK__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)})`;

/** Companion programs packed into the served release. */
export const sidecarPrograms: Record<string, string> = {
  "vm-helper": "#!/bin/sh\necho vm-helper\n",
  "tunnel-helper": "#!/bin/sh\necho tunnel-helper\n",
};

export function startReleaseServer(): Promise<UpdateServer> {
  return startUpdateServer({
    port: 0,
    secretKeyFile: join(repoRoot, "build/keys/daemon-publisher.key"),
    version: daemonVersion(),
    content: { daemon: readFileSync(builtDaemon), sidecar: sidecarPrograms },
    testControls: true,
  });
}

export interface DaemonHostEnv {
  env: NodeJS.ProcessEnv;
  /** Where the stand-in moves the daemon that the app installs for 19284. */
  daemonPort: number;
  /** The host's HOME (its state directory is <home>/state) and TMPDIR. */
  home: string;
  tmp: string;
  remove(): void;
}

/** Environment of a host whose installs use `updateServer` and a daemon port of its own. */
export async function daemonHostEnv(updateServer: string, extra: NodeJS.ProcessEnv = {}): Promise<DaemonHostEnv> {
  const root = mkdtempSync(join(tmpdir(), "qb-daemon-journey-"));
  mkdirSync(join(root, "home"));
  mkdirSync(join(root, "tmp"));
  const daemonPort = await freePort();
  return {
    env: {
      TMPDIR: join(root, "tmp"),
      QUILLBECK_DAEMON_PORT: String(daemonPort),
      QUILLBECK_UPDATE_SERVER_URL: updateServer,
      NO_PROXY: "127.0.0.1,localhost",
      no_proxy: "127.0.0.1,localhost",
      UBSAN_OPTIONS: "print_stacktrace=1",
      ...extra,
    },
    daemonPort,
    home: join(root, "home"),
    tmp: join(root, "tmp"),
    // The webview's helper processes may still be writing their data while they end.
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }),
  };
}

/** Stops whatever service the installed daemon registered (the host's environment, own HOME). */
export function uninstallDaemon(host: Host) {
  const exe = join(host.stateDir, "bin", "quillbeck-daemon");
  if (!existsSync(exe)) return;
  try {
    execFileSync(exe, ["uninstall"], { env: host.env, timeout: 30_000, stdio: "ignore" });
  } catch {
    // Already gone.
  }
}

export const modeOf = (path: string) => statSync(path).mode & 0o777;

export function portAnswers(port: number): Promise<boolean> {
  return new Promise((ok) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      ok(true);
    });
    socket.once("error", () => ok(false));
  });
}

/** Calls daemon_install_with_progress with a channel; the events seen and the answer. */
export async function installWithProgress(session: Session) {
  const r = await session.evaluate<{ events: unknown[]; status?: any; error?: string }>(`(async () => {
    const I = window.__QUILLBECK_INTERNALS__;
    const events = [];
    const id = I.createChannel((m) => events.push(m));
    try {
      const status = await I.invoke("daemon_install_with_progress", { onEvent: { __qbChannel: id } });
      return { events, status };
    } catch (e) {
      return { events, error: typeof e === "string" ? e : "non-string rejection: " + String(e) };
    }
  })()`);
  if (r.err !== undefined) throw new Error(r.err);
  return r.ok!;
}

export const successEvents = [
  { event: "stepChanged", data: { step: "downloading", status: "active" } },
  { event: "stepChanged", data: { step: "downloading", status: "done" } },
  { event: "stepChanged", data: { step: "installing", status: "active" } },
  { event: "stepChanged", data: { step: "installing", status: "done" } },
  { event: "stepChanged", data: { step: "starting", status: "active" } },
  { event: "stepChanged", data: { step: "starting", status: "done" } },
];

/** install-manifest.json as the app writes it; the version is checked exactly. */
export function manifestPattern(version: string): RegExp {
  const v = version.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(
    `^\\{\\n  "mode": "desktop",\\n  "installedAt": "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ",\\n` +
      `  "installedBy": "desktop/0\\.8\\.52",\\n  "daemonVersion": "${v}",\\n  "prerequisites": \\{\\}\\n\\}$`,
  );
}

/** Breadcrumb messages of a crash-report event, in either of the service's forms. */
export function breadcrumbMessages(event: any): string[] {
  const crumbs = Array.isArray(event?.breadcrumbs) ? event.breadcrumbs : (event?.breadcrumbs?.values ?? []);
  return crumbs.map((c: any) => String(c.message));
}

/** A tag of a crash-report event, in either of the service's forms. */
export function tagOf(event: any, key: string): string | undefined {
  const tags = event?.tags;
  if (Array.isArray(tags)) return tags.find((t: any) => t[0] === key)?.[1];
  return tags?.[key];
}
