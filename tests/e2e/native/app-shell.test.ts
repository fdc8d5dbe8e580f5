// The native application shell seen from outside: machine identity, the command table's dispatch,
// the menu, the window, the capability set, and start-up failures.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startCrashSink } from "@quillbeck/standin-crash-sink";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, repoRoot, tempDir, waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

const invoke = (name: string, args: Record<string, unknown> = {}) =>
  `window.__QUILLBECK__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)})`;

function gdbus(desktop: Desktop, ...args: string[]) {
  return execFileSync("gdbus", ["call", "--session", "--dest", "dev.quillbeck.desktop", ...args], {
    env: desktop.env,
    encoding: "utf8",
  });
}

function activateAction(desktop: Desktop, action: string) {
  return gdbus(desktop, "--object-path", "/dev/quillbeck/desktop", "--method", "org.gtk.Actions.Activate",
    action, "[]", "{}");
}

describe("the application shell", () => {
  let desktop: Desktop;
  let host: Host;
  const tools = tempDir("tools");
  const uuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

  beforeAll(async () => {
    desktop = await startDesktop();
    // A recording ioreg first on PATH.
    const ioreg = join(tools.path, "ioreg");
    const ssh = join(tools.path, "ssh");
    writeFileSync(ssh, `#!/bin/sh\necho "$*" >> "${tools.path}/ssh.calls"\nexit 255\n`);
    chmodSync(ssh, 0o755);
    writeFileSync(ioreg, `#!/bin/sh\necho "$*" >> "${tools.path}/ioreg.calls"\n` +
      `echo '  "IOPlatformUUID" = "${uuid}"'\n`);
    chmodSync(ioreg, 0o755);
    host = await launchHost(desktop, { env: { PATH: `${tools.path}:${process.env.PATH}` } });
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
    tools.remove();
  });

  it("answers the machine-identity commands", async () => {
    const hostname = execFileSync("hostname", { encoding: "utf8" }).trim();
    expect(await host.session.evaluate(invoke("get_hostname"))).toEqual({ ok: hostname });
    const expected = createHash("sha256").update(uuid).digest("hex");
    expect(await host.session.evaluate(invoke("get_machine_fingerprint"))).toEqual({ ok: expected });
    expect(execFileSync("cat", [join(tools.path, "ioreg.calls")], { encoding: "utf8" }).trim())
      .toBe("-rd1 -c IOPlatformExpertDevice");
  });

  it("matches command names exactly and checks arguments before any command code runs", async () => {
    for (const name of ["Get_hostname", "get_hostname ", "get_hostnam", "get_hostnamex"]) {
      const r = await host.session.evaluate(invoke(name));
      expect(r.ok).toBeUndefined();
      expect(typeof r.err).toBe("string");
      expect(r.err).toContain("not found");
    }
    // Extra arguments are ignored by a command that takes none.
    expect((await host.session.evaluate(invoke("get_hostname", { extra: 1 }))).ok).toBeTypeOf("string");
    // An async command without a required argument is refused, naming the key and the command,
    // before its code runs (no ssh is started: the fake one on PATH would record it).
    const missing = await host.session.evaluate(invoke("test_ssh_connection"));
    expect(missing.err).toMatch(/test_ssh_connection/);
    expect(missing.err).toMatch(/host/);
    const wrongType = await host.session.evaluate(invoke("test_ssh_connection", { host: 7 }));
    expect(wrongType.err).toMatch(/host/);
    expect(existsSync(join(tools.path, "ssh.calls"))).toBe(false);
  });

  it("opens the main window at its configured size and keeps its minimum", async () => {
    const size = await host.session.execute<{ w: number; title: string }>(
      "return { w: window.innerWidth, title: document.title }");
    expect(size.w).toBe(1200);
    await host.session.setWindowRect({ width: 400, height: 300 }).catch(() => {});
    const rect = await waitFor("the window to settle", async () => {
      const r = await host.session.windowRect();
      return r.width >= 900 && r.height >= 600 ? r : undefined;
    });
    expect(rect.width).toBeGreaterThanOrEqual(900);
    expect(rect.height).toBeGreaterThanOrEqual(600);
  });

  it("refuses a plug-in command outside the capability set", async () => {
    const theme = await host.session.evaluate(invoke("window.set_theme", { theme: "dark" }));
    expect(theme.ok).toBeUndefined();
    expect(typeof theme.err).toBe("string");
    // A command that a plug-in declares but the window is not granted is refused by the check.
    expect((await host.session.evaluate(invoke("test.refused"))).err).toMatch(/not allowed/);
    expect(await host.session.evaluate(invoke("test.granted"))).toEqual({ ok: "granted" });
  });

  it("turns the menu's Check for updates… into exactly one check-for-updates event", async () => {
    await host.session.evaluate(`(async () => {
      window.__updates = [];
      await window.__QUILLBECK__.listen("check-for-updates", (e) => window.__updates.push(e.payload === undefined ? "undefined" : e.payload));
    })()`);
    activateAction(desktop, "menu.check-for-updates");
    const events = await waitFor("the event", async () => {
      const got = await host.session.execute<unknown[]>("return window.__updates");
      return got.length > 0 ? got : undefined;
    });
    await new Promise((r) => setTimeout(r, 300));
    expect(await host.session.execute("return window.__updates")).toEqual([null]);
    expect(events).toEqual([null]);
  });
});

describe("the machine fingerprint without ioreg on PATH", () => {
  it("comes from the host's own ioreg stand-in, the same on two calls and two launches", async () => {
    const desktop = await startDesktop();
    try {
      // Linux has no ioreg: the host falls back to the stand-in in its libexec folder.
      const standIn = join(repoRoot, "build/libexec/quillbeck/ioreg");
      const printed = execFileSync(standIn, ["-rd1", "-c", "IOPlatformExpertDevice"], { encoding: "utf8" });
      const uuid = /"IOPlatformUUID" = "([0-9A-F-]{36})"/.exec(printed)![1];
      const expected = createHash("sha256").update(uuid).digest("hex");
      const seen: unknown[] = [];
      for (let launch = 0; launch < 2; launch++) {
        const host = await launchHost(desktop, { env: { PATH: "/usr/local/bin:/usr/bin:/bin" } });
        try {
          for (let call = 0; call < 2; call++) seen.push((await host.session.evaluate(invoke("get_machine_fingerprint"))).ok);
        } finally {
          await host.stop();
        }
      }
      expect(seen).toEqual([expected, expected, expected, expected]);
    } finally {
      await desktop.stop();
    }
  });
});

describe("quitting and failing start-ups", () => {
  let desktop: Desktop;
  beforeAll(async () => {
    desktop = await startDesktop();
  });
  afterAll(async () => {
    await desktop?.stop();
  });

  function startHostDirectly(env: NodeJS.ProcessEnv) {
    const home = tempDir("home");
    mkdirSync(join(home.path, "state"));
    const child = spawn(hostBinary, [], {
      env: { ...desktop.env, HOME: home.path, XDG_CACHE_HOME: join(home.path, ".cache"),
             XDG_DATA_HOME: join(home.path, ".local/share"), QUILLBECK_STATE_DIR: join(home.path, "state"), ...env },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    const exit = new Promise<number | null>((ok) => child.once("exit", (code) => ok(code)));
    return { child, exit, stderr: () => stderr, home };
  }

  it("ends with exit code 0 when the user quits from the menu", async () => {
    const run = startHostDirectly({});
    try {
      await waitFor("the app on the bus", () => {
        try {
          gdbus(desktop, "--object-path", "/dev/quillbeck/desktop", "--method", "org.gtk.Actions.List");
          return true;
        } catch {
          return false;
        }
      });
      activateAction(desktop, "quit");
      expect(await run.exit).toBe(0);
    } finally {
      run.child.kill("SIGKILL");
      run.home.remove();
    }
  });

  it("exits 101 with one line on standard error when the context cannot be built, and reports it", async () => {
    const dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:1/7";
    const sink = await startCrashSink({ dsn, port: 0 });
    try {
      const sinkDsn = `http://0123456789abcdef0123456789abcdef@127.0.0.1:${sink.port}/7`;
      const run = startHostDirectly({ QUILLBECK_TEST_FAIL_CONTEXT: "1", QUILLBECK_TEST_CRASH_REPORT_DSN: sinkDsn });
      try {
        expect(await run.exit).toBe(101);
        const lines = run.stderr().split("\n").filter((l) => l.startsWith("quillbeck:"));
        expect(lines).toHaveLength(1);
        expect(lines[0]).toContain("forced context build failure");
        const events = await waitFor("the crash report", () => (sink.events().length ? sink.events() : undefined));
        const event = events[0] as any;
        expect(event.release).toBe("quillbeck-desktop@0.8.52");
        expect(event.environment).toBe("production");
        expect(JSON.stringify(event)).toContain("forced context build failure");
      } finally {
        run.home.remove();
      }
    } finally {
      await sink.close();
    }
  });
});
