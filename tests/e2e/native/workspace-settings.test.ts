// The workspace settings dialog in the real window: closing it with unsaved set-up asks through
// the webview's own confirmation dialog, answered here with WebDriver's alert commands.
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { JOURNEY_PASSWORD, createWorkspace, seedOnboardedUser } from "../lib/seed-user.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { clickButtonLater, fillAndSubmit } from "./stand-in-session.ts";


describe("workspace settings in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let host: Host | undefined;
  const scratch = tempDir("workspace-settings-native");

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

  /** An onboarded user with one workspace on the stand-in's device. */
  async function seedUser() {
    const user = await seedOnboardedUser(emulator.hostPort, cloud.url, "native");
    return { email: user.email, workspaceId: await createWorkspace(cloud.url, user, "native-settings") };
  }

  const run = (h: Host, script: string, ...args: unknown[]) => h.session.execute(script, ...args);
  const dialogOpen = (h: Host) => run(h, `return document.querySelector("[data-slot=settings-dialog]") !== null`);

  it("asks before a dirty close, stays open on dismiss and closes on accept", async () => {
    const { email, workspaceId } = await seedUser();
    host = await launchHost(desktop, { home: join(scratch.path, "home") });
    const h = host;
    await waitFor("the web UI to boot", async () => (await run(h, "return document.documentElement.dataset.booted")) === "true");
    await run(
      h,
      "window.__old = true; localStorage.setItem('quillbeck:test-endpoints', arguments[0]); location.hash = '#/login'; location.reload()",
      JSON.stringify({ cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort }),
    );
    // The reloaded page, booted against this journey's stand-ins.
    await waitFor(
      "the login screen",
      async () =>
        (await run(
          h,
          `return !window.__old && document.documentElement.dataset.booted === "true" && document.getElementById("email") instanceof HTMLInputElement`,
        )) === true,
    );
    await fillAndSubmit(h, { email, password: JOURNEY_PASSWORD }, "Sign In");
    await waitFor("the dashboard", async () => (await run(h, `return document.querySelector("[data-screen=dashboard]") !== null`)) === true);

    await run(h, "location.hash = arguments[0]", `#/?workspace-settings=${workspaceId}`);
    await waitFor("the settings dialog", async () => (await dialogOpen(h)) === true);
    await waitFor("the Config panel", async () => (await clickButtonLater(h, "Config")) === true);
    await waitFor("the project set-up", async () => (await clickButtonLater(h, "+ Add command")) === true);
    await waitFor("the new command", async () => (await run(h, `return document.querySelectorAll("[data-testid=command-row]").length`)) === 1);

    await clickButtonLater(h, "Cancel");
    expect(await waitFor("the confirmation", () => h.session.alertText().catch(() => undefined))).toBe("Discard unsaved changes?");
    await h.session.dismissAlert();
    expect(await dialogOpen(h)).toBe(true);

    await clickButtonLater(h, "Cancel");
    await waitFor("the confirmation again", () => h.session.alertText().catch(() => undefined));
    await h.session.acceptAlert();
    await waitFor("the dialog to close", async () => (await dialogOpen(h)) === false);
    expect(await run(h, "return location.hash")).not.toContain("workspace-settings");
  });
});
