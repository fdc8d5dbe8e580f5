// The web shell in Chromium: boot order, the first render in the stored theme, the route guards'
// signed-out landing, and the two error pages, with route errors reaching the crash-report
// endpoint. The UI is built here with its crash-report endpoint on a recorder of our own.
import { createServer, type Server } from "node:http";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { buildWebUi, launchBrowser, serveFolder, type StaticServer, pageScript } from "./harness.ts";

const APPEARANCE = "quillbeck:appearance";

interface Recorder {
  port: number;
  bodies: string[];
  close(): Promise<void>;
}

/** Records every request body (crash-report envelopes), answering as a permissive endpoint. */
async function startRecorder(): Promise<Recorder> {
  const bodies: string[] = [];
  const server: Server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      if (req.method === "POST") bodies.push(body);
      res.writeHead(200, {
        "access-control-allow-origin": "*",
        "access-control-allow-headers": "*",
        "content-type": "application/json",
      });
      res.end("{}");
    });
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", () => ok()));
  const { port } = server.address() as { port: number };
  return { port, bodies, close: () => new Promise((ok) => server.close(() => ok())) };
}

// Notes, from document start, whether the root element had the class `dark` at the first frame
// and when React first put something into #root.
const watchFirstRender = () => {
  const w = window as unknown as { __firstRender?: { dark: boolean }; __firstFrame?: { dark: boolean } };
  requestAnimationFrame(() => {
    w.__firstFrame = { dark: document.documentElement.classList.contains("dark") };
  });
  new MutationObserver((_, observer) => {
    const root = document.getElementById("root");
    if (root?.firstChild && !w.__firstRender) {
      w.__firstRender = { dark: document.documentElement.classList.contains("dark") };
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
};

/** The framework's bridge double as a classic script that installs itself as `window.__bridge`. */
function bridgeDoubleScript(folder: string): Promise<string> {
  return pageScript(
    folder,
    `import { installBridgeDouble } from "@quillbeck/framework/testing";
     // No command and no plug-in command is granted: like the host's window, which may not set its theme.
     (window as any).__bridge = installBridgeDouble({ allow: [] });`,
  );
}

describe("web shell in the browser", () => {
  let browser: Browser;
  let site: StaticServer;
  let recorder: Recorder;
  let build: { path: string; remove(): void };
  let bridgeScript: string;

  beforeAll(async () => {
    recorder = await startRecorder();
    build = tempDir("web-shell");
    const dist = buildWebUi(build.path, (settings) => {
      settings.crashReportDsn = `http://webshellkey@127.0.0.1:${recorder.port}/1`;
    });
    site = await serveFolder(dist);
    bridgeScript = await bridgeDoubleScript(build.path);
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    await recorder?.close();
    build?.remove();
  });

  async function open(
    options: { stored?: unknown; colorScheme?: "light" | "dark"; hash?: string; bridge?: boolean } = {},
  ): Promise<{ context: BrowserContext; page: Page; logs: string[] }> {
    const context = await browser.newContext({ colorScheme: options.colorScheme ?? "light" });
    const page = await context.newPage();
    if (options.bridge) await page.addInitScript({ content: bridgeScript });
    const logs: string[] = [];
    page.on("console", (m) => logs.push(m.text()));
    if (options.stored !== undefined) {
      await page.addInitScript(
        ([key, value]) => localStorage.setItem(key as string, value as string),
        [APPEARANCE, typeof options.stored === "string" ? options.stored : JSON.stringify(options.stored)],
      );
    }
    await page.addInitScript(watchFirstRender);
    await page.goto(`${site.url}/index.html${options.hash ?? ""}`);
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    return { context, page, logs };
  }

  const firstRenderDark = (page: Page) =>
    page.waitForFunction(() => (window as unknown as { __firstRender?: { dark: boolean } }).__firstRender).then((h) =>
      h.jsonValue().then((v) => (v as { dark: boolean }).dark),
    );

  it("boots in order and lands a signed-out user on the login route", async () => {
    const { context, page, logs } = await open();
    try {
      await page.waitForSelector("[data-screen=login]");
      expect(new URL(page.url()).hash).toBe("#/login");
      const boot = logs.filter((l) => /^\d\d:\d\d:\d\d\.\d{3} \[boot\] /.test(l)).map((l) => l.slice(20));
      expect(boot).toEqual(["starting\u2026", "auth hydrated, deep-link registered", "daemon + onboarding hydrated"]);
      // The boot's marks: crash reporting first, the stored theme next, then the waited steps and the
      // router; the sign-in screen came as a chunk of its own, requested after the boot began.
      const marks = await page.evaluate(() =>
        performance.getEntriesByType("mark").filter((m) => m.name.startsWith("qb:")).map((m) => m.name.slice(3)),
      );
      const at = (name: string) => marks.indexOf(name);
      expect(marks.slice(0, 4)).toEqual(["entry_evaluated", "boot_start", "crash_reporting", "stored_theme"]);
      for (const step of ["session_restore", "deep-link_registration"]) {
        expect(at(step)).toBeGreaterThan(at("stored_theme"));
        expect(at(step)).toBeLessThan(at("daemon_store"));
      }
      expect(at("onboarding_state")).toBeLessThan(at("render_start"));
      expect(at("render_start")).toBeLessThan(at("router_rendered"));
      const timing = await page.evaluate(() => {
        const boot = performance.getEntriesByName("qb:boot_start")[0]!.startTime;
        const entry = new Set(Array.from(document.scripts).map((s) => s.src));
        return performance
          .getEntriesByType("resource")
          .filter((e) => e.name.endsWith(".js") && !entry.has(e.name))
          .map((e) => ({ name: e.name.split("/").pop(), afterBoot: e.startTime > boot }));
      });
      expect(timing.some((c) => c.name?.startsWith("screens-") && c.afterBoot)).toBe(true);
    } finally {
      await context.close();
    }
  });

  it.each([
    { name: "dark stored", stored: { state: { theme: "dark", editorFontSize: 13 }, version: 0 }, scheme: "light", dark: true },
    { name: "system stored, dark system", stored: { state: { theme: "system", editorFontSize: 13 }, version: 0 }, scheme: "dark", dark: true },
    { name: "light stored, dark system", stored: { state: { theme: "light", editorFontSize: 13 }, version: 0 }, scheme: "dark", dark: false },
    { name: "nothing stored, dark system", stored: undefined, scheme: "dark", dark: false },
    { name: "unreadable value", stored: "{not json", scheme: "dark", dark: false },
  ] as const)("first render in the stored theme: $name", async ({ stored, scheme, dark }) => {
    const { context, page } = await open({ stored, colorScheme: scheme });
    try {
      expect(await firstRenderDark(page)).toBe(dark);
      expect(await page.evaluate(() => (window as unknown as { __firstFrame?: { dark: boolean } }).__firstFrame?.dark)).toBe(dark);
      expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(dark);
    } finally {
      await context.close();
    }
  });

  it("keeps a chosen theme for the next start, though the window refuses to follow it", async () => {
    const { context, page } = await open({ bridge: true, colorScheme: "light" });
    try {
      await page.evaluate(() => (window as any).__QB_TEST_HOOKS__.setTheme("dark"));
      expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
      expect(await page.evaluate(() => (window as any).__bridge.calls)).toContainEqual({
        cmd: "window.set_theme",
        args: { theme: "dark" },
      });
      expect(JSON.parse((await page.evaluate((k) => localStorage.getItem(k), APPEARANCE))!)).toEqual({
        state: { theme: "dark", editorFontSize: 13 },
        version: 0,
      });
      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
      expect(await firstRenderDark(page)).toBe(true);

      // "system" asks the window for no explicit theme, and follows the system from then on.
      await page.evaluate(() => (window as any).__QB_TEST_HOOKS__.setTheme("system"));
      expect(await page.evaluate(() => (window as any).__bridge.calls.at(-1))).toEqual({
        cmd: "window.set_theme",
        args: { theme: null },
      });
      expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(false);
      await page.emulateMedia({ colorScheme: "dark" });
      await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
    } finally {
      await context.close();
    }
  });

  it("shows the not-found page for an unknown route", async () => {
    const { context, page } = await open({ hash: "#/no/such/page" });
    try {
      await page.getByText("Page not found").waitFor();
      const alert = page.getByRole("alert");
      expect(await alert.textContent()).toContain("404");
      expect(await alert.textContent()).toContain("The page you're looking for doesn't exist or has been moved.");
      expect(await alert.getByRole("button").allTextContents()).toEqual(["Back to home"]);
      await page.getByRole("button", { name: "Back to home" }).click();
      await page.waitForSelector("[data-screen=login]");
      expect(new URL(page.url()).hash).toBe("#/login");
    } finally {
      await context.close();
    }
  });

  it("shows the root error page for a thrown route error, and reports it", async () => {
    const before = recorder.bodies.length;
    // A settings panel outside the known seven fails the search validation of the signed-in area.
    const { context, page } = await open({ hash: "#/?settings=nonsense" });
    try {
      await page.getByText("Something went wrong").waitFor();
      const alert = page.getByRole("alert");
      expect(await alert.textContent()).toContain("500");
      expect(await alert.getByRole("button").allTextContents()).toEqual(["Try again", "Back to home"]);
      const envelope = await waitFor("a crash report", () =>
        recorder.bodies.slice(before).find((b) => b.includes('"exception"')),
      );
      expect(envelope).toContain("quillbeck-desktop@0.8.52");
      expect(envelope).toContain('"environment":"production"');
    } finally {
      await context.close();
    }
  });
});
