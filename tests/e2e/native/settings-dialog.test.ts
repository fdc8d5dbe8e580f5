// The settings dialog in the real window: the account deletion's question goes through the
// webview's own confirmation dialog, answered here with WebDriver's alert commands, and the cloud
// stand-in sees the deletion only once it was accepted; "Add GitHub account" through the URL
// opener, the provider page and a second launch with the deep link; the invitation link's "Copy"
// on the X clipboard.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, startProcess, tempDir, waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { clickButtonLater, fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const PASSWORD = "correct-horse-1";

describe("the settings dialog in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let host: Host | undefined;
  const scratch = tempDir("settings-dialog-native");

  beforeAll(async () => {
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: join(scratch.path, "no-build"), log: () => {} });
    desktop = await startDesktop();
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
    await cloud?.close();
    await emulator?.stop();
    scratch.remove();
  });

  const run = <T = unknown>(h: Host, script: string, ...args: unknown[]) => h.session.execute<T>(script, ...args);
  const opened = join(scratch.path, "opened.log");
  /** The one window of the file, launched with a recording URL opener first on its PATH. */
  async function openWindow(): Promise<Host> {
    if (host) return host;
    const bin = join(scratch.path, "bin");
    mkdirSync(bin, { recursive: true });
    writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`, { mode: 0o755 });
    host = await launchHost(desktop, { home: join(scratch.path, "home"), env: { PATH: `${bin}:${process.env.PATH}` } });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    return host;
  }
  async function signIn(h: Host, email: string) {
    await run(h, "location.hash = '#/login'");
    await waitFor("the login screen", async () => (await run(h, `return document.getElementById("email") instanceof HTMLInputElement`)) === true);
    await fillAndSubmit(h, { email, password: PASSWORD }, "Sign In");
    await waitFor("the dashboard", async () => (await run(h, `return document.querySelector("[data-screen=dashboard]") !== null`)) === true);
  }
  const userExists = async (uid: string) =>
    ((await fetch(`${cloud.url}/__test/state`).then((r) => r.json())) as { users: { id: string }[] }).users.some((u) => u.id === uid);

  it("Delete Account: a dismissed question deletes nothing; an accepted one deletes and ends on the sign-in screen", async () => {
    const account = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    const seeded = await fetch(`${cloud.url}/__test/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ fixture: "onboarded", user: { id: account.uid, email: account.email } }),
    });
    expect(seeded.status).toBe(201);

    const h = await openWindow();
    await signIn(h, account.email);

    await run(h, "location.hash = '#/?settings=account'");
    await waitFor("the account panel", async () => (await clickButtonLater(h, "Delete Account")) === true);
    expect(await waitFor("the question", () => h.session.alertText().catch(() => undefined))).toBe(
      "Delete account permanently? This removes your team memberships.",
    );
    await h.session.dismissAlert();
    expect(await userExists(account.uid)).toBe(true);

    await clickButtonLater(h, "Delete Account");
    await waitFor("the question again", () => h.session.alertText().catch(() => undefined));
    await h.session.acceptAlert();
    await waitFor("the sign-in screen", async () => String(await run(h, "return location.hash")).startsWith("#/login"));
    expect(await userExists(account.uid)).toBe(false);
  });

  it("Add GitHub account goes through the opener, the provider page and a second launch; Copy reaches the X clipboard", async () => {
    const account = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    const done = { team: true, device: true, claude: true, git: true };
    const seeded = await fetch(`${cloud.url}/__test/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ users: [{ id: account.uid, email: account.email, onboarding: done }], teams: [{ name: "Native", owner: account.uid }] }),
    });
    expect(seeded.status).toBe(201);
    const h = await openWindow();
    await signIn(h, account.email);

    await run(h, "location.hash = '#/?settings=connections'");
    const lines = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
    const before = lines().length;
    await waitFor("the connections panel", () => clickButtonLater(h, "Add GitHub account"));
    const authUrl = await waitFor("the opener to be asked", () => lines().slice(before)[0]);
    expect(authUrl.startsWith(`${cloud.url}/fake-oauth/github/authorize?`)).toBe(true);
    const link = (await fetch(authUrl, { redirect: "manual" })).headers.get("location")!;
    const second = startProcess(hostBinary, [link], { env: h.env });
    expect(await new Promise<number | null>((ok) => second.child.once("exit", (c) => ok(c))), second.output()).toBe(0);
    await waitFor("GitHub connected", async () =>
      (await run<string[]>(h, `return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent)`)).includes("GitHub connected"));

    await run(h, "location.hash = '#/?settings=team'");
    await waitFor("the invitation link", async () => (await run<string>(h, `return document.querySelector("[aria-label='Invite link']")?.value ?? ""`)) !== "");
    const url = await run<string>(h, `return document.querySelector("[aria-label='Invite link']").value`);
    await h.session.click("[data-slot=settings-panel] button:not([aria-label])");
    await waitFor("Copied", async () => (await run<string>(h, "return document.body.textContent")).includes("Copied"));
    const clipboard = () => execFileSync("xclip", ["-selection", "clipboard", "-o"], { env: desktop.env, encoding: "utf8", timeout: 5000 });
    expect(await waitFor("the X clipboard", () => (clipboard() === url ? url : undefined))).toBe(url);
  });
});
