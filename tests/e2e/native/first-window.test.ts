import { copyFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, tempDir, waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop } from "./harness.ts";

describe("the first window", () => {
  let desktop: Desktop;
  beforeAll(async () => {
    desktop = await startDesktop();
  });
  afterAll(async () => {
    await desktop?.stop();
  });

  it("shows the web UI from the resources compiled into the host, and runs its scripts", async () => {
    // A copy of the host alone in an empty folder: nothing on disk beside it to load pages from.
    const lonely = tempDir("lonely");
    const binary = join(lonely.path, "quillbeck");
    copyFileSync(hostBinary, binary);
    const host = await launchHost(desktop, { binary });
    try {
      const { session } = host;
      // The fragment holds the web UI's route (hash history).
      expect((await session.url()).split("#")[0]).toBe("quillbeck-app://localhost/index.html");
      expect(await session.title()).toBe("Quillbeck");
      const page = await session.execute<{ origin: string; booted: string | undefined; secure: boolean }>(
        "return { origin: location.origin, booted: document.documentElement.dataset.booted, secure: window.isSecureContext }",
      );
      expect(page.booted).toBe("true");
      expect(page.secure).toBe(true);
      // A script-created module request also resolves against the embedded resources.
      const scripts = await session.execute<string[]>(
        "return Array.from(document.scripts).map((s) => s.src)",
      );
      expect(scripts.length).toBeGreaterThan(0);
      for (const src of scripts) expect(src.startsWith("quillbeck-app://localhost/")).toBe(true);
      // The first route's screen is a chunk of its own, loaded with import() through the app's
      // scheme: the sign-in screens are in it and not in the entry. A module script only runs when
      // its answer has a JavaScript MIME type, so the chunk imports and the style sheet does not.
      await waitFor("the sign-in screen", async () => (await session.execute("return !!document.querySelector('[data-screen=login]')")) === true);
      const split = await session.evaluate<{ entryHasScreen: boolean; chunk: string | null; chunkHasScreen: boolean; exports: string[]; css: string }>(
        `(async () => {
           const screen = /data-screen"?\\s*:\\s*["'\x60]register["'\x60]/;
           const entryUrl = Array.from(document.scripts).find((s) => s.type === "module").src;
           const entry = await (await fetch(entryUrl)).text();
           const name = entry.match(/\\.\\/(screens-[\\w-]+\\.js)/)?.[1];
           const url = name ? new URL(name, entryUrl).href : null;
           const text = url ? await (await fetch(url)).text() : "";
           const exports = url ? Object.keys(await import(url)) : [];
           const sheet = document.querySelector("link[rel=stylesheet]").href;
           const css = await import(sheet).then(() => "imported", (e) => "refused: " + e.name);
           return { entryHasScreen: screen.test(entry), chunk: url, chunkHasScreen: screen.test(text), exports, css };
         })()`,
      );
      expect(split.ok).toMatchObject({ entryHasScreen: false, chunkHasScreen: true, css: expect.stringMatching(/^refused/) });
      expect(split.ok?.exports.length).toBeGreaterThan(0);
      expect(split.ok?.chunk?.startsWith("quillbeck-app://localhost/assets/screens-")).toBe(true);
      const missing = await session.evaluate("fetch('quillbeck-app://localhost/no-such-file.js').then((r) => r.status)");
      expect(missing.ok ?? missing.err).not.toBe(200);
    } finally {
      await host.stop();
      lonely.remove();
    }
  });
});
