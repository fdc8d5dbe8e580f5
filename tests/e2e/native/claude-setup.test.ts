// The Claude set-up store in the real window: detection, installation through the host's install
// command line (a fake `curl` on the login shell's PATH answers with an install script that puts a
// fake `claude` there), and the sign-in whose token reaches the cloud stand-in, with no part of the
// token past its prefix in the page's console, the host's output or the crash sink.
import { randomBytes } from "node:crypto";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startCrashSink, type CrashSink } from "@quillbeck/standin-crash-sink";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadSettings } from "../../../config/load.mjs";
import { tempDir, waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const PASSWORD = "correct-horse-1";
const PREFIX = "sk-ant-";
const VERSION = "2.4.1 (Claude Code)";
const dsnKey = "0123456789abcdef0123456789abcdef";

interface Snapshot {
  localStatus: { installed: boolean; version: string | null; path: string | null } | null;
  installing: boolean;
  authStatus: string;
  error: string | null;
}

describe("the Claude set-up store in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let sink: CrashSink;
  let host: Host;
  let uid: string;
  const home = tempDir("claude-home");
  const bin = join(home.path, "bin");
  const token = `${PREFIX}oat01-${randomBytes(30).toString("base64url")}`;

  beforeAll(async () => {
    // The login shell's profile puts the journey's bin folder first, as a user's set-up would.
    mkdirSync(bin);
    writeFileSync(join(home.path, ".bash_profile"), `export PATH="${bin}:$PATH"\n`);
    // The fake tool: its version, and a sign-in that prints the token made for this run.
    writeFileSync(join(home.path, "claude-token"), token);
    writeFileSync(
      join(home.path, "claude.fake"),
      `#!/bin/bash
case "$1" in
  --version) echo '${VERSION}' ;;
  setup-token) printf 'Open the browser to sign in…\\r\\nYour token:\\r\\n%s\\r\\n' "$(cat "$HOME/claude-token")" ;;
  *) exit 2 ;;
esac
`,
    );
    // The fake curl answers the install-script address with a script that installs the fake tool.
    writeFileSync(join(home.path, "install.sh"), `cp "$HOME/claude.fake" "${bin}/claude" && chmod 755 "${bin}/claude"\n`);
    writeFileSync(join(bin, "curl"), `#!/bin/sh\necho "$*" >> "$HOME/curl.log"\ncat "$HOME/install.sh"\n`);
    chmodSync(join(bin, "curl"), 0o755);

    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({
      port: 0,
      emulatorHost: emulator.hostPort,
      testControls: true,
      buildDir: join(home.path, "no-build"),
      log: () => {},
    });
    sink = await startCrashSink({ dsn: `http://${dsnKey}@127.0.0.1:1/7`, port: 0 });
    desktop = await startDesktop();

    // A new user with a team, signed in through the login screen.
    const account = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    uid = account.uid;
    host = await launchHost(desktop, {
      home: home.path,
      env: { SHELL: "/bin/bash", QUILLBECK_TEST_CRASH_REPORT_DSN: `http://${dsnKey}@127.0.0.1:${sink.port}/7` },
    });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    // Every console entry of the page, kept for the last check (the logger looks the console up per call).
    await host.session.execute(`
      window.__consoleSeen = [];
      for (const m of ["debug", "log", "info", "warn", "error"]) {
        const real = console[m].bind(console);
        console[m] = (...args) => { window.__consoleSeen.push(args.map(String).join(" ")); real(...args); };
      }`);
    await waitFor("the login screen", async () =>
      (await host.session.execute(`return document.querySelector("[data-screen]")?.getAttribute("data-screen")`)) === "login");
    await fillAndSubmit(host, { email: account.email, password: PASSWORD }, "Sign In");
    await waitFor("the signed-in user", async () =>
      (await host.session.execute<{ appUserId: string | null }>("return window.__QB_TEST_HOOKS__.session()")).appUserId === uid);
    const team = await host.session.evaluate<{ status: number }>(
      `window.__QB_TEST_HOOKS__.cloud("/teams", { method: "POST", body: JSON.stringify({ name: "Claude Crew" }) })`,
    );
    expect(team.ok?.status).toBeLessThan(300);
  }, 120_000);

  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
    await sink?.close();
    await cloud?.close();
    await emulator?.stop();
    home.remove();
  });

  const hook = (name: string) => host.session.evaluate<Snapshot>(`window.__QB_TEST_HOOKS__.${name}()`);

  it("detects that the tool is not installed", async () => {
    const r = await hook("claudeDetectLocal");
    expect(r.err).toBeUndefined();
    expect(r.ok).toEqual({
      localStatus: { installed: false, version: null, path: null },
      installing: false,
      authStatus: "idle",
      error: null,
    });
  });

  it("installs it with the install script fetched through the login shell", async () => {
    const r = await hook("claudeInstall");
    expect(r.err).toBeUndefined();
    expect(r.ok).toMatchObject({
      localStatus: { installed: true, version: VERSION, path: join(bin, "claude") },
      installing: false,
      error: null,
    });
    // The host's command line fetched the build's install-script address with curl.
    expect(readFileSync(join(home.path, "curl.log"), "utf8")).toBe(`-fsSL ${loadSettings().claudeInstallScriptUrl}\n`);
  });

  it("signs in: the token reaches the cloud service, which counts the Claude step as done", async () => {
    const r = await hook("claudeAuthenticate");
    expect(r.err).toBeUndefined();
    expect(r.ok).toMatchObject({ authStatus: "authenticated", error: null });
    expect(cloud.state.users.get(uid)?.claudeSetupToken).toBe(token);
    const onboarding = await host.session.evaluate<{ status: number; text: string }>(
      `window.__QB_TEST_HOOKS__.cloud("/users/@me/onboarding")`,
    );
    expect(JSON.parse(onboarding.ok!.text).steps.claude.satisfied).toBe(true);
  });

  it("leaves no part of the token past its prefix in the console, the host's output or the crash sink", async () => {
    const consoleSeen = await host.session.execute<string[]>("return window.__consoleSeen");
    expect(consoleSeen.some((l) => l.includes("[claude-setup]") && l.includes(`got token: ${token.length}`))).toBe(true);
    expect(host.driverOutput()).toContain(`[claude-auth] found token (len=${token.length})`);
    const written = [consoleSeen.join("\n"), host.driverOutput(), JSON.stringify(sink.received())].join("\n");
    const secret = token.slice(PREFIX.length);
    for (let i = 0; i + 6 <= secret.length; i += 3) expect(written).not.toContain(secret.slice(i, i + 6));
  });
});
