// Installing, provisioning and removing the local daemon from the page, through the real host,
// the update-server stand-in and the daemon stand-in, with a crash sink of the journey's own.
import { existsSync, readFileSync, renameSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startCrashSink, type CrashSink } from "@quillbeck/standin-crash-sink";
import type { UpdateServer } from "@quillbeck/standin-update-server";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import {
  breadcrumbMessages,
  builtDaemon,
  daemonHostEnv,
  daemonVersion,
  installWithProgress,
  invoke,
  manifestPattern,
  modeOf,
  portAnswers,
  sidecarPrograms,
  startReleaseServer,
  successEvents,
  tagOf,
  uninstallDaemon,
  type DaemonHostEnv,
} from "./daemon-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

const dsnKey = "0123456789abcdef0123456789abcdef";

let desktop: Desktop;
let server: UpdateServer;
let sink: CrashSink;
let sinkDsn: string;
const version = daemonVersion();

beforeAll(async () => {
  desktop = await startDesktop();
  server = await startReleaseServer();
  sink = await startCrashSink({ dsn: `http://${dsnKey}@127.0.0.1:1/7`, port: 0 });
  sinkDsn = `http://${dsnKey}@127.0.0.1:${sink.port}/7`;
});
afterAll(async () => {
  await sink?.close();
  await server?.close();
  await desktop?.stop();
});

async function startHost(updateServer: string, extra: NodeJS.ProcessEnv = {}) {
  const setup = await daemonHostEnv(updateServer, { QUILLBECK_TEST_CRASH_REPORT_DSN: sinkDsn, ...extra });
  const host = await launchHost(desktop, { home: setup.home, env: setup.env });
  return { host, setup };
}

async function stopHost(host: Host | undefined, setup: DaemonHostEnv | undefined) {
  if (process.env.QB_DEBUG) console.log(host?.driverOutput().slice(-6000));
  if (host) uninstallDaemon(host);
  await host?.stop();
  setup?.remove();
}

describe("a downloaded release", () => {
  let host: Host;
  let setup: DaemonHostEnv;
  beforeAll(async () => {
    ({ host, setup } = await startHost(server.url));
  });
  afterAll(() => stopHost(host, setup));

  it("installs with progress, runs, and records the installation", async () => {
    const r = await installWithProgress(host.session);
    expect(r.error).toBeUndefined();
    expect(r.events).toEqual(successEvents);
    expect(r.status).toEqual({ installed: true, running: true, port: setup.daemonPort, installedVersion: version });
    expect(Object.keys(r.status)).toEqual(expect.arrayContaining(["installed", "running", "port", "installedVersion"]));
    expect(await portAnswers(setup.daemonPort)).toBe(true);

    const bin = join(host.stateDir, "bin");
    expect(readFileSync(join(bin, "quillbeck-daemon"))).toEqual(readFileSync(builtDaemon));
    expect(modeOf(join(bin, "quillbeck-daemon"))).toBe(0o755);
    for (const [name, content] of Object.entries(sidecarPrograms)) {
      expect(readFileSync(join(bin, "sidecar", name), "utf8")).toBe(content);
      expect(modeOf(join(bin, "sidecar", name))).toBe(0o755);
    }
    // The app's own companion programs, shipped beside the host.
    for (const name of ["cloudflared", "rg"]) expect(modeOf(join(bin, name))).toBe(0o755);
    expect(readFileSync(join(host.stateDir, "install-manifest.json"), "utf8")).toMatch(manifestPattern(version));
    expect(existsSync(join(setup.tmp, "quillbeck-daemon-download"))).toBe(false);
  });

  it("answers daemon_status with the same record", async () => {
    expect(await host.session.evaluate(invoke("daemon_status", { ignored: 1 }))).toEqual({
      ok: { installed: true, running: true, port: setup.daemonPort, installedVersion: version },
    });
  });

  it("writes the identity privately in its order and reads the daemon's secret", async () => {
    const args = { deviceId: "dev-7", apiToken: 'tok"en\\x', apiBaseUrl: "http://127.0.0.1:9/api" };
    expect(await host.session.evaluate(invoke("daemon_write_identity", args))).toEqual({ ok: null });
    const path = join(host.stateDir, "identity.toml");
    expect(modeOf(path)).toBe(0o600);
    expect(readFileSync(path, "utf8")).toMatch(
      /^device_id = "dev-7"\napi_token = "tok\\"en\\\\x"\napi_base_url = "http:\/\/127\.0\.0\.1:9\/api"\nprovisioned_at = "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\n$/,
    );
    expect(existsSync(join(host.stateDir, "identity.toml.tmp"))).toBe(false);
    // A missing argument is refused before anything is written.
    const missing = await host.session.evaluate(invoke("daemon_write_identity", { deviceId: "x", apiToken: "y" }));
    expect(missing.err).toContain("apiBaseUrl");

    const secret = readFileSync(join(host.stateDir, "local-secret"), "utf8");
    expect(await host.session.evaluate(invoke("daemon_read_local_secret"))).toEqual({ ok: secret.trim() });
    // Neither the token nor the secret reaches crash reporting.
    const reported = JSON.stringify(sink.received());
    expect(reported).not.toContain('tok\\"en');
    expect(reported).not.toContain(secret.trim());
  });

  it("lets two installs run at once without mixing their files", async () => {
    const both = await host.session.evaluate<any[]>(`Promise.all([
      window.__QUILLBECK__.invoke("daemon_install", {}),
      window.__QUILLBECK__.invoke("daemon_reinstall", {}),
    ])`);
    expect(both.err).toBeUndefined();
    for (const status of both.ok!)
      expect(status).toEqual({ installed: true, running: true, port: setup.daemonPort, installedVersion: version });
    expect(readFileSync(join(host.stateDir, "bin", "quillbeck-daemon"))).toEqual(readFileSync(builtDaemon));
    expect(readFileSync(join(host.stateDir, "install-manifest.json"), "utf8")).toMatch(manifestPattern(version));
    expect(existsSync(join(host.stateDir, "bin", "quillbeck-daemon.new"))).toBe(false);
  });

  it("uninstalls: the service stops, the files stay", async () => {
    const r = await host.session.evaluate<any>(invoke("daemon_uninstall"));
    expect(r.err).toBeUndefined();
    expect(r.ok.installed).toBe(true);
    await waitFor("the daemon to stop", async () => !(await portAnswers(setup.daemonPort)));
    expect(existsSync(join(host.stateDir, "bin", "quillbeck-daemon"))).toBe(true);
  });
});

describe("a download that fails while the app ships its own copy", () => {
  let host: Host;
  let setup: DaemonHostEnv;
  beforeAll(async () => {
    sink.clear();
    ({ host, setup } = await startHost(`${server.url}/control/archive-404`));
  });
  afterAll(() => stopHost(host, setup));

  it("installs the shipped copy and keeps the download's error as a breadcrumb", async () => {
    const r = await installWithProgress(host.session);
    expect(r.error).toBeUndefined();
    expect(r.events).toEqual(successEvents);
    expect(r.status).toMatchObject({ installed: true, running: true, port: setup.daemonPort });
    const bin = join(host.stateDir, "bin");
    expect(readFileSync(join(bin, "quillbeck-daemon"))).toEqual(readFileSync(builtDaemon));
    expect(existsSync(join(bin, "sidecar"))).toBe(false);
    expect(sink.events()).toEqual([]);

    // Breadcrumbs travel with the next report: make the daemon's uninstall fail once.
    const exe = join(bin, "quillbeck-daemon");
    renameSync(exe, `${exe}.real`);
    writeFileSync(exe, "#!/bin/sh\necho 'no service manager' >&2\nexit 3\n", { mode: 0o755 });
    try {
      const failed = await host.session.evaluate(invoke("daemon_uninstall"));
      expect(failed).toEqual({ err: "daemon uninstall failed: no service manager\n" });
    } finally {
      renameSync(`${exe}.real`, exe);
    }
    const [event] = await waitFor("the error event", () => (sink.events().length ? sink.events() : undefined));
    expect((event as any).message?.formatted ?? (event as any).message).toBe(
      "daemon uninstall failed: daemon uninstall failed: no service manager\n",
    );
    expect((event as any).level).toBe("error");
    expect(tagOf(event, "daemon.op")).toBe("uninstall");
    const crumbs = breadcrumbMessages(event);
    expect(crumbs).toContain("daemon_install_with_progress command invoked");
    expect(crumbs).toContain(
      "daemon download failed, installing the copy shipped with the app: download returned 404 Not Found",
    );
    expect(crumbs.at(-1)).toBe("daemon_uninstall command invoked");
  });
});

describe("a tampered download and no shipped copy", () => {
  let host: Host;
  let setup: DaemonHostEnv;
  const noResources = tempDir("no-resources");
  beforeAll(async () => {
    sink.clear();
    ({ host, setup } = await startHost(`${server.url}/control/tampered-archive`, {
      QUILLBECK_RESOURCE_DIR: noResources.path,
    }));
  });
  afterAll(async () => {
    await stopHost(host, setup);
    noResources.remove();
  });

  it("fails the download step on the channel, rejects with the same text and reports it", async () => {
    const r = await installWithProgress(host.session);
    expect(r.status).toBeUndefined();
    expect(r.error).toMatch(/^download failed: signature verification failed: /);
    expect(r.events).toEqual([
      { event: "stepChanged", data: { step: "downloading", status: "active" } },
      { event: "failed", data: { step: "downloading", error: r.error } },
    ]);
    expect(existsSync(join(host.stateDir, "bin", "quillbeck-daemon"))).toBe(false);
    const [event] = await waitFor("the error event", () => (sink.events().length ? sink.events() : undefined));
    expect((event as any).message?.formatted ?? (event as any).message).toBe(`daemon download failed: ${r.error}`);
    expect(tagOf(event, "daemon.op")).toBe("download");
    expect(breadcrumbMessages(event)).toContain("daemon_install_with_progress command invoked");

    // Without progress the answer is the lookup's text; the download's is dropped.
    const plain = await host.session.evaluate(invoke("daemon_install"));
    expect(plain.err).toBe(
      `bundled quillbeck-daemon not found (tried resources/quillbeck-daemon and ${join(noResources.path, "quillbeck-daemon")})`,
    );
    expect(statSync(host.stateDir).isDirectory()).toBe(true);
  });
});
