// Browser journeys: Debian's Chromium (found on PATH, never downloaded) driven by playwright-core,
// against files served from a loopback static server.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { createReadStream, existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { extname, join, normalize, resolve, sep } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build as viteBuild } from "vite";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { repoRoot, tempDir } from "../lib/processes.ts";

const types: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".mp3": "audio/mpeg",
  ".wav": "audio/wav",
};

export function chromiumPath(): string {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch {
      /* next */
    }
  }
  throw new Error("chromium not found on PATH");
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Serves a folder on 127.0.0.1 at a free port; paths never leave the folder. */
export async function serveFolder(folder: string): Promise<StaticServer> {
  const root = resolve(folder);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, "index.html");
    if (!existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", () => ok()));
  const { port } = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

/**
 * Builds the web UI into `<folder>/dist` with the repository's build settings as changed by
 * `change`, and returns that folder. Journeys build side by side, each into its own folder, so the
 * build takes no lock.
 */
export function buildWebUi(folder: string, change: (settings: any) => void = () => {}): string {
  const settings = JSON.parse(readFileSync(join(repoRoot, "config/settings.json"), "utf8"));
  change(settings);
  const settingsFile = join(folder, "settings.json");
  writeFileSync(settingsFile, JSON.stringify(settings));
  const dist = join(folder, "dist");
  execFileSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir", "--bypass-lock", "--logLevel", "error"], {
    cwd: join(repoRoot, "apps/desktop"),
    // The app as it ships: Vitest's NODE_ENV=test would give React's development build.
    env: { ...process.env, NODE_ENV: "production", QUILLBECK_SETTINGS: settingsFile },
    stdio: "pipe",
  });
  return dist;
}

/** Points the build settings at a cloud stand-in and an identity emulator on loopback. */
export function useStandIns(settings: any, cloudUrl: string, emulatorHostPort: string) {
  settings.cloudBaseUrl = cloudUrl;
  settings.cloudWsUrl = `${cloudUrl.replace(/^http/, "ws")}/ws/client`;
  settings.landingUrl = `${cloudUrl}/site`;
  settings.supportUrl = `${cloudUrl}/site/support`;
  settings.identity.emulatorHost = emulatorHostPort;
  settings.crashReportDsn = "";
}

/**
 * Bundles `source` (TypeScript that may import "@quillbeck/framework/testing", typically to install
 * the framework's bridge double) into a classic script for `page.addInitScript`.
 */
export async function pageScript(folder: string, source: string): Promise<string> {
  const entry = join(folder, "page-script.ts");
  writeFileSync(entry, source);
  const out = (await viteBuild({
    configFile: false,
    root: folder,
    logLevel: "error",
    resolve: { alias: { "@quillbeck/framework/testing": join(repoRoot, "framework/js/src/testing.ts") } },
    build: { write: false, lib: { entry, formats: ["iife"], name: "qbPageScript" }, minify: false },
  })) as { output: { code?: string }[] }[];
  return out[0]!.output[0]!.code!;
}

/**
 * The bridge double as a classic script, with the store plug-in's files kept in memory (so a
 * reload starts signed out) and `commands`, TypeScript source of more command handlers
 * (`name: (args) => result,` entries). The double is `window.__bridge`.
 */
export function memoryStoreBridgeScript(folder: string, commands = ""): Promise<string> {
  return pageScript(
    folder,
    `import { installBridgeDouble } from "@quillbeck/framework/testing";
     const files = new Map<string, number>();
     const data = new Map<number, Record<string, unknown>>();
     const of = (rid: number) => data.get(rid) ?? (data.set(rid, {}), data.get(rid)!);
     (window as any).__bridge = installBridgeDouble({
       commands: {
         "store.load": ({ path }) => {
           if (!files.has(path)) files.set(path, files.size + 1);
           return files.get(path);
         },
         "store.get": ({ rid, key }) => [of(rid)[key] ?? null, key in of(rid)],
         "store.set": ({ rid, key, value }) => void (of(rid)[key] = value),
         "store.delete": ({ rid, key }) => { const had = key in of(rid); delete of(rid)[key]; return had; },
         "store.save": () => null,
         ${commands}
       },
     });`,
  );
}

/** A built web UI served on loopback, talking to a cloud stand-in and an identity emulator. */
export interface CloudJourney {
  browser: Browser;
  site: StaticServer;
  emulator: RunningEmulator;
  cloud: RunningCloud;
  /** The page script made by `makePageScript` (typically the bridge double). */
  pageScript: string;
  close(): Promise<void>;
}

export async function startCloudJourney(
  name: string,
  makePageScript: (folder: string) => Promise<string>,
): Promise<CloudJourney> {
  const build = tempDir(name);
  const site = await serveFolder(join(build.path, "dist"));
  const emulator = await startIdentityEmulator({ port: 0 });
  const cloud = await startCloud({
    port: 0,
    emulatorHost: emulator.hostPort,
    allowedOrigins: [site.url],
    testControls: true,
    buildDir: join(build.path, "no-build"),
    log: () => {},
  });
  buildWebUi(build.path, (settings) => useStandIns(settings, cloud.url, emulator.hostPort));
  const script = await makePageScript(build.path);
  const browser = await launchBrowser();
  return {
    browser,
    site,
    emulator,
    cloud,
    pageScript: script,
    async close() {
      await browser.close();
      await cloud.close();
      await emulator.stop();
      await site.close();
      build.remove();
    },
  };
}

/** A user signed up on the emulator and seeded as onboarded (team, device, Git connection). */
export interface OnboardedUser {
  email: string;
  password: string;
  idToken: string;
  deviceId: string;
}

export async function seedOnboardedUser(journey: Pick<CloudJourney, "emulator" | "cloud">): Promise<OnboardedUser> {
  const email = `user-${randomUUID().slice(0, 8)}@example.com`;
  const password = "correct-horse-1";
  const signUp = (await fetch(
    `http://${journey.emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`,
    {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password, returnSecureToken: true }),
    },
  ).then((r) => r.json())) as { localId: string; idToken: string };
  const seeded = (await fetch(`${journey.cloud.url}/__test/seed`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ fixture: "onboarded", user: { id: signUp.localId, email } }),
  }).then((r) => r.json())) as { devices: { id: string }[] };
  return { email, password, idToken: signUp.idToken, deviceId: seeded.devices[0]!.id };
}

/** Signs `user` in on the login screen and waits for the dashboard. */
export async function signInOnPage(page: Page, siteUrl: string, user: Pick<OnboardedUser, "email" | "password">) {
  await page.goto(`${siteUrl}/index.html#/login`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
  await page.getByLabel("Email").fill(user.email);
  await page.getByLabel("Password").fill(user.password);
  await page.getByRole("button", { name: "Sign In" }).click();
  await page.waitForSelector("[data-screen=dashboard]");
}

/** A reply of the cloud stand-in: its status and parsed body (undefined when empty). */
export interface CloudReply {
  status: number;
  body: any;
}

/** Calls the cloud stand-in at `baseUrl()`, as `user()` (its ID token) unless `auth` is false. */
export function cloudCaller(baseUrl: () => string, user: () => { idToken: string }) {
  return async (method: string, path: string, body?: unknown, auth = true): Promise<CloudReply> => {
    const res = await fetch(baseUrl() + path, {
      method,
      headers: {
        "Content-Type": "application/json",
        ...(auth ? { Authorization: `Bearer ${user().idToken}` } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : undefined };
  };
}
