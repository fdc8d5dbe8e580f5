// The Claude set-up store in the real window: detection, installation through the host's install
// command line (a fake `curl` on the login shell's PATH answers with an install script that puts a
// fake `claude` there), and the sign-in whose token reaches the cloud stand-in, with no part of the
// token past its prefix in the page's console, the host's output or the crash sink.
import { randomBytes } from "node:crypto";
import type { RunningCloud } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadSettings } from "../../../config/load.mjs";
import { tempDir, waitFor } from "../lib/processes.ts";
import {
  captureConsole,
  CLAUDE_VERSION as VERSION,
  consoleSeen,
  installFakeClaude,
  startClaudeStack,
  tokenLeaks,
  type ClaudeStack,
} from "./claude-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const PASSWORD = "correct-horse-1";
const PREFIX = "sk-ant-";

interface Snapshot {
  localStatus: { installed: boolean; version: string | null; path: string | null } | null;
  installing: boolean;
  authStatus: string;
  error: string | null;
}

describe("the Claude set-up store in the native window", () => {
  let desktop: Desktop;
  let stack: ClaudeStack;
  let cloud: RunningCloud;
  let host: Host;
  let uid: string;
  const home = tempDir("claude-home");
  const fake = installFakeClaude(home.path);
  const token = `${PREFIX}oat01-${randomBytes(30).toString("base64url")}`;

  beforeAll(async () => {
    fake.setToken(token);
    stack = await startClaudeStack(home.path);
    cloud = stack.cloud;
    const { emulator } = stack;
    desktop = await startDesktop();

    // A new user with a team, signed in through the login screen.
    const account = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    uid = account.uid;
    host = await launchHost(desktop, { home: home.path, env: stack.hostEnv });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    await captureConsole(host);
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
    await stack?.close();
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
      localStatus: { installed: true, version: VERSION, path: fake.claudePath },
      installing: false,
      error: null,
    });
    // The host's command line fetched the build's install-script address with curl.
    expect(fake.curlCalls()).toBe(`-fsSL ${loadSettings().claudeInstallScriptUrl}\n`);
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
    const seen = await consoleSeen(host);
    expect(seen.some((l) => l.includes("[claude-setup]") && l.includes(`got token: ${token.length}`))).toBe(true);
    expect(host.driverOutput()).toContain(`[claude-auth] found token (len=${token.length})`);
    const written = [seen.join("\n"), host.driverOutput(), JSON.stringify(stack.sink.received())].join("\n");
    expect(tokenLeaks(token, PREFIX, written)).toEqual([]);
  });
});
