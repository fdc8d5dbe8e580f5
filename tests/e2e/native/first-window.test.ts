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
      // scheme and answered as JavaScript.
      await waitFor("the sign-in screen", async () => (await session.execute("return !!document.querySelector('[data-screen=login]')")) === true);
      const chunks = await session.execute<string[]>(
        `const entry = new Set(Array.from(document.scripts).map((s) => s.src));
         return performance.getEntriesByType("resource").map((e) => e.name)
           .filter((n) => n.endsWith(".js") && !entry.has(n));`,
      );
      expect(chunks.length).toBeGreaterThan(0);
      for (const src of chunks) expect(src.startsWith("quillbeck-app://localhost/assets/")).toBe(true);
      const chunk = await session.evaluate(
        `fetch(${JSON.stringify(chunks[0])}).then(async (r) => ({ status: r.status, type: r.headers.get("content-type"), size: (await r.text()).length }))`,
      );
      expect(chunk.ok).toMatchObject({ status: 200, type: "text/javascript" });
      expect((chunk.ok as { size: number }).size).toBeGreaterThan(0);
      const missing = await session.evaluate("fetch('quillbeck-app://localhost/no-such-file.js').then((r) => r.status)");
      expect(missing.ok ?? missing.err).not.toBe(200);
    } finally {
      await host.stop();
      lonely.remove();
    }
  });
});
