// The onboarding Claude step in the real window: with no `claude` on this machine the step installs
// it through the host's install command line (the fake `curl` of the Claude fixtures), signs it in
// once the fake's browser sign-in is let through, and "Continue" saves the chosen model and goes to
// the Git step; no part of the token past its prefix reaches the console, the host's output or the
// crash sink.
import { randomBytes } from "node:crypto";
import type { RunningCloud } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadSettings } from "../../../config/load.mjs";
import { tempDir, waitFor } from "../lib/processes.ts";
import {
  captureConsole,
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

describe("the onboarding Claude step in the native window", () => {
  let desktop: Desktop;
  let stack: ClaudeStack;
  let cloud: RunningCloud;
  let host: Host;
  let uid: string;
  const home = tempDir("onboarding-claude-home");
  const fake = installFakeClaude(home.path, { gated: true });
  const token = `${PREFIX}oat01-${randomBytes(30).toString("base64url")}`;

  const query = <T>(script: string, ...args: unknown[]) => host.session.execute<T>(script, ...args);
  const pageText = () => query<string>("return document.body.innerText");
  const showing = (text: string) => waitFor(`"${text}"`, async () => (await pageText()).includes(text), 30_000);
  /** Clicks the button (or option) whose text starts with `text`. */
  const press = (selector: string, text: string) =>
    query(
      `const el = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim().startsWith(arguments[1]));
       if (!el) throw new Error("no " + arguments[0] + " " + arguments[1]);
       el.click();`,
      selector,
      text,
    );

  beforeAll(async () => {
    fake.setToken(token);
    stack = await startClaudeStack(home.path);
    cloud = stack.cloud;
    const { emulator } = stack;
    desktop = await startDesktop();

    // A user with a team, past the device step through its override.
    const account = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    uid = account.uid;
    const seeded = await fetch(`${cloud.url}/__test/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        users: [{ id: uid, email: account.email, onboarding: { device: true } }],
        teams: [{ name: "Claude Crew", owner: uid }],
      }),
    });
    expect(seeded.status).toBe(201);

    host = await launchHost(desktop, { home: home.path, env: stack.hostEnv });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    await captureConsole(host);
    await waitFor("the login screen", async () => (await query(`return !!document.querySelector("[data-screen=login]")`)) === true);
    await fillAndSubmit(host, { email: account.email, password: PASSWORD }, "Sign In");
  }, 120_000);

  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
    await stack?.close();
    home.remove();
  });

  it("installs the tool on its own, then waits for the browser sign-in", async () => {
    await waitFor("the Claude step", async () => (await host.session.url()).endsWith("#/onboarding/claude"), 30_000);
    await showing("Installing…");
    await waitFor("the install script fetched", () => fake.curlCalls() !== "");
    expect(fake.curlCalls()).toBe(`-fsSL ${loadSettings().claudeInstallScriptUrl}\n`);
    fake.allowInstall();
    await showing("Waiting for browser sign-in…");
    expect(await pageText()).toContain("Complete sign-in in your browser");
    expect(cloud.state.users.get(uid)?.claudeSetupToken).toBeNull();
  }, 60_000);

  it("after the sign-in, the ready view; the token is in the cloud service", async () => {
    fake.allowSignIn();
    await showing("Claude is ready");
    expect(cloud.state.users.get(uid)?.claudeSetupToken).toBe(token);
    expect(await pageText()).toContain("v2.4.1 (Claude Code) installed");
  }, 60_000);

  it("Continue saves the chosen model and goes to the Git step", async () => {
    await press("[role=combobox]", "Claude Sonnet 5");
    await waitFor("the model list", async () => (await query(`return !!document.querySelector("[role=option]")`)) === true);
    await press("[role=option]", "Claude Opus 5");
    await waitFor("the model chosen", async () =>
      (await query<string>(`return document.querySelector("[role=combobox]").textContent`)) === "Claude Opus 5");
    await press("button", "Continue");
    await waitFor("the Git step", async () => (await host.session.url()).endsWith("#/onboarding/git"), 30_000);
    expect(cloud.state.users.get(uid)?.defaultClaudeModel).toBe("claude-opus-5");
  }, 60_000);

  it("leaves no part of the token past its prefix in the console, the host's output or the crash sink", async () => {
    const seen = await consoleSeen(host);
    expect(seen.some((l) => l.includes(`got token: ${token.length}`))).toBe(true);
    const written = [seen.join("\n"), host.driverOutput(), JSON.stringify(stack.sink.received())].join("\n");
    expect(tokenLeaks(token, PREFIX, written)).toEqual([]);
  });
});
