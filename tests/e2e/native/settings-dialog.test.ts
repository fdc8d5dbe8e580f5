// The settings dialog's account deletion in the real window: the question goes through the
// webview's own confirmation dialog, answered here with WebDriver's alert commands, and the
// cloud stand-in sees the deletion only once it was accepted.
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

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

  const run = (h: Host, script: string, ...args: unknown[]) => h.session.execute(script, ...args);
  /** Clicks the button with this text on the next turn, so a confirmation it opens does not block the call. */
  const clickLater = (h: Host, text: string) =>
    run(
      h,
      `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
       if (!b) return false;
       setTimeout(() => b.click(), 0);
       return true;`,
      text,
    );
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

    host = await launchHost(desktop, { home: join(scratch.path, "home") });
    const h = host;
    await pointAtStandIns(h, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    await run(h, "location.hash = '#/login'");
    await waitFor("the login screen", async () => (await run(h, `return document.getElementById("email") instanceof HTMLInputElement`)) === true);
    await fillAndSubmit(h, { email: account.email, password: PASSWORD }, "Sign In");
    await waitFor("the dashboard", async () => (await run(h, `return document.querySelector("[data-screen=dashboard]") !== null`)) === true);

    await run(h, "location.hash = '#/?settings=account'");
    await waitFor("the account panel", async () => (await clickLater(h, "Delete Account")) === true);
    expect(await waitFor("the question", () => h.session.alertText().catch(() => undefined))).toBe(
      "Delete account permanently? This removes your team memberships.",
    );
    await h.session.dismissAlert();
    expect(await userExists(account.uid)).toBe(true);

    await clickLater(h, "Delete Account");
    await waitFor("the question again", () => h.session.alertText().catch(() => undefined));
    await h.session.acceptAlert();
    await waitFor("the sign-in screen", async () => String(await run(h, "return location.hash")).startsWith("#/login"));
    expect(await userExists(account.uid)).toBe(false);
  });
});
