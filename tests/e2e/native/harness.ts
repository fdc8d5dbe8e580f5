// Native journeys: the real host under its own Xvfb display and its own session D-Bus, started and
// driven by WebKitWebDriver. Every launch gets a temporary HOME and state directory unless the
// journey passes its own (to test what survives a restart).
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freePort, hostBinary, repoRoot, startProcess, tempDir, waitFor, type Proc } from "../lib/processes.ts";

export interface Desktop {
  display: string;
  busAddress: string;
  /** Environment every program of this desktop runs with. */
  env: NodeJS.ProcessEnv;
  stop(): Promise<void>;
}

/** A private X display and session bus, so journeys never see each other's windows or names. */
export async function startDesktop(extraEnv: NodeJS.ProcessEnv = {}): Promise<Desktop> {
  const xvfb = startProcess("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const displayNumber = await new Promise<string>((ok, fail) => {
    let buf = "";
    const fd3 = xvfb.child.stdio[3] as NodeJS.ReadableStream;
    fd3.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) ok(buf.trim());
    });
    xvfb.child.once("exit", () => fail(new Error(`Xvfb exited: ${xvfb.output()}`)));
  });
  const dbus = startProcess("dbus-daemon", ["--session", "--nofork", "--print-address=1"]);
  const busAddress = await waitFor("the session bus", () => dbus.output().split("\n")[0]?.trim() || undefined);
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    DISPLAY: `:${displayNumber}`,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    ...extraEnv,
  };
  return {
    display: `:${displayNumber}`,
    busAddress,
    env,
    async stop() {
      await dbus.stop();
      await xvfb.stop();
    },
  };
}

/** Whether a host holds the app's name on the desktop's session bus. */
export function appOnBus(desktop: Desktop): boolean {
  const out = execFileSync(
    "dbus-send",
    ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
     "org.freedesktop.DBus.NameHasOwner", "string:dev.quillbeck.desktop"],
    { env: desktop.env, encoding: "utf8" },
  );
  return /boolean true/.test(out);
}

/** The process id of the host that holds the app's name on the desktop's bus, if any. */
export function hostPid(desktop: Desktop): number | undefined {
  try {
    const out = execFileSync(
      "dbus-send",
      ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
       "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:dev.quillbeck.desktop"],
      { env: desktop.env, encoding: "utf8" },
    );
    const m = /uint32 (\d+)/.exec(out);
    return m ? Number(m[1]) : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Ends a host that did not end after its session was closed: its threads' stacks go to
 * build/test-artifacts/ (so a hang at exit can be looked into), then it is killed, and `stop`
 * fails the journey.
 */
function endStuckHost(desktop: Desktop) {
  const pid = hostPid(desktop);
  if (!pid) return;
  const dir = `${repoRoot}/build/test-artifacts`;
  mkdirSync(dir, { recursive: true });
  try {
    const stacks = execFileSync("gdb", ["-p", String(pid), "-batch", "-ex", "thread apply all bt"], {
      encoding: "utf8", timeout: 30_000, stdio: ["ignore", "pipe", "pipe"],
    });
    writeFileSync(`${dir}/stuck-host-${pid}.txt`, stacks);
  } catch {
    /* no gdb: the stacks are not kept */
  }
  console.warn(`harness: host ${pid} did not end after its session closed; killed (stacks in ${dir})`);
  try {
    process.kill(pid, "SIGKILL");
  } catch {
    /* already gone */
  }
}

export class WebDriverError extends Error {}

/** The few WebDriver calls the journeys use. */
export class Session {
  constructor(readonly base: string, readonly id: string) {}

  private async call(method: string, path: string, body?: unknown): Promise<any> {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json: any = await res.json();
    if (!res.ok) throw new WebDriverError(`${method} ${path}: ${json?.value?.error}: ${json?.value?.message}`);
    return json.value;
  }

  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/sync", { script, args });
  }

  /** Runs an async function body; its last argument is the callback (`arguments[arguments.length-1]`). */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/async", { script, args });
  }

  /**
   * Awaits an expression in the page: `evaluate("await window.__QUILLBECK__.invoke('x')")`.
   * Resolves with `{ok: value}` or `{err: text}` so that rejections can be asserted.
   */
  async evaluate<T = unknown>(expression: string, ...args: unknown[]): Promise<{ ok?: T; err?: string }> {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async (...args) => (${expression}))(...Array.prototype.slice.call(arguments, 0, -1))
         .then((v) => done({ ok: v === undefined ? null : v }),
               (e) => done({ err: typeof e === "string" ? e : "non-string rejection: " + String(e) }));`,
      ...args,
    );
  }

  url(): Promise<string> {
    return this.call("GET", "/url");
  }
  title(): Promise<string> {
    return this.call("GET", "/title");
  }
  windowRect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return this.call("GET", "/window/rect");
  }
  setWindowRect(rect: { width?: number; height?: number; x?: number; y?: number }) {
    return this.call("POST", "/window/rect", rect);
  }
  navigate(url: string) {
    return this.call("POST", "/url", { url });
  }
  /** Clicks the first element matching `css` as the user's pointer would. */
  async click(css: string): Promise<void> {
    const found = await this.call("POST", "/element", { using: "css selector", value: css });
    // The W3C key, or the older "ELEMENT" one.
    const id = (found["element-6066-11e4-a52e-4a2d99ba4e5d"] ?? found.ELEMENT ?? Object.values(found)[0]) as string;
    await this.call("POST", `/element/${id}/click`, {});
  }
  /** The text of the page's open alert, confirmation or prompt; fails while none is open. */
  alertText(): Promise<string> {
    return this.call("GET", "/alert/text");
  }
  acceptAlert() {
    return this.call("POST", "/alert/accept", {});
  }
  dismissAlert() {
    return this.call("POST", "/alert/dismiss", {});
  }
  /** Types `text` into the open prompt. */
  sendAlertText(text: string) {
    return this.call("POST", "/alert/text", { text });
  }
  /** Runs WebDriver input actions (pointer moves and presses), then releases what they hold. */
  async performActions(actions: unknown[]): Promise<void> {
    await this.call("POST", "/actions", { actions });
    await this.call("DELETE", "/actions");
  }
  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }
  async close(): Promise<void> {
    await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" }).catch(() => {});
  }
}

export interface HostOptions {
  /** Reuse a HOME (and so the state folder, the website data and the store files) across launches. */
  home?: string;
  stateDir?: string;
  args?: string[];
  env?: NodeJS.ProcessEnv;
  binary?: string;
}

export interface Host {
  session: Session;
  home: string;
  stateDir: string;
  env: NodeJS.ProcessEnv;
  driverOutput(): string;
  /**
   * Ends the WebDriver session (which closes the host) and the driver, and waits until the host has
   * left the bus, so that a next launch on the same desktop starts a new instance.
   */
  stop(): Promise<void>;
}

/** Starts the host with --automation through WebKitWebDriver and waits for its page to load. */
export async function launchHost(desktop: Desktop, options: HostOptions = {}): Promise<Host> {
  const ownHome = options.home ? undefined : tempDir("home");
  const home = options.home ?? ownHome!.path;
  const stateDir = options.stateDir ?? join(home, "state");
  mkdirSync(stateDir, { recursive: true });
  const env: NodeJS.ProcessEnv = {
    ...desktop.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    QUILLBECK_STATE_DIR: stateDir,
    // A daemon the app installs listens on a port of its own, never on the machine's default one
    // (another journey's daemon, or the developer's, may hold that).
    QUILLBECK_DAEMON_PORT: String(await freePort()),
    ...options.env,
  };
  const port = await freePort();
  const driver: Proc = startProcess("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env });
  const base = `http://127.0.0.1:${port}`;
  await waitFor("WebKitWebDriver", async () => (await fetch(`${base}/status`)).ok);
  const res = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": {
            binary: options.binary ?? hostBinary,
            args: ["--automation", ...(options.args ?? [])],
          },
        },
      },
    }),
  });
  const json: any = await res.json();
  if (!res.ok) {
    await driver.stop();
    throw new WebDriverError(`new session: ${JSON.stringify(json?.value)}\n${driver.output()}`);
  }
  const session = new Session(base, json.value.sessionId);
  await waitFor("the page to load", async () => (await session.execute("return document.readyState")) === "complete");
  return {
    session,
    home,
    stateDir,
    env,
    driverOutput: () => driver.output(),
    async stop() {
      await session.close();
      // The driver ends the host after the session closed; stopping the driver first could leave
      // the host running without it.
      const left = await waitFor("the host to leave the bus", () => !appOnBus(desktop), 15_000).then(() => true, () => false);
      if (!left) {
        endStuckHost(desktop);
        await waitFor("the host to leave the bus", () => !appOnBus(desktop), 5_000).catch(() => {});
      }
      await driver.stop();
      ownHome?.remove();
      // A host that outlives its session is a fault of the host: the journey fails.
      if (!left) throw new Error("the host did not end after its WebDriver session closed (its stacks are in build/test-artifacts)");
    },
  };
}

/** Ends a daemon the app installed under the host's state folder (its pid file's first line). */
export function endAppDaemon(host: Pick<Host, "stateDir">): void {
  try {
    const pid = Number(readFileSync(join(host.stateDir, "daemon.pid"), "utf8").split("\n")[0]);
    if (Number.isInteger(pid) && pid > 1) process.kill(pid, "SIGKILL");
  } catch {
    // no pid file, or the daemon has already gone
  }
}
