// The web shell in the real window: the UI boots from the embedded resources to the signed-out
// route, and a chosen theme survives a restart of the app.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

async function booted(host: Host) {
  await waitFor("the web UI to boot", async () =>
    (await host.session.execute("return document.documentElement.dataset.booted")) === "true",
  );
}

describe("web shell in the native window", () => {
  let desktop: Desktop;
  beforeAll(async () => {
    desktop = await startDesktop();
  });
  afterAll(async () => {
    await desktop?.stop();
  });

  it("boots to the login route and keeps the chosen theme across a restart", async () => {
    const home = tempDir("web-shell-home");
    try {
      const first = await launchHost(desktop, { home: home.path });
      try {
        await booted(first);
        await waitFor("the login route", async () => (await first.session.url()).endsWith("index.html#/login"));
        const page = await first.session.execute<{ screen: string | null; dark: boolean; failure: boolean }>(
          `return {
             screen: document.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null,
             dark: document.documentElement.classList.contains("dark"),
             failure: document.querySelector("[data-boot-failure]") !== null,
           }`,
        );
        expect(page).toEqual({ screen: "login", dark: false, failure: false });

        await first.session.execute("window.__QB_TEST_HOOKS__.setTheme('dark')");
        expect(await first.session.execute("return document.documentElement.classList.contains('dark')")).toBe(true);
      } finally {
        await first.stop();
      }

      const second = await launchHost(desktop, { home: home.path });
      try {
        await booted(second);
        const after = await second.session.execute<{ dark: boolean; theme: string }>(
          "return { dark: document.documentElement.classList.contains('dark'), theme: window.__QB_TEST_HOOKS__.appearance().theme }",
        );
        expect(after).toEqual({ dark: true, theme: "dark" });
        expect((await second.session.url()).endsWith("index.html#/login")).toBe(true);
      } finally {
        await second.stop();
      }
    } finally {
      home.remove();
    }
  });
});
