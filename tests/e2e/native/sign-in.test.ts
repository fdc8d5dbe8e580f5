// Sign-in in the real window, against the identity emulator and the cloud stand-in on free ports
// (the test-hook build takes their loopback addresses from local storage): a session that survives
// a restart in the store plug-in's 0600 file and nowhere else, and the browser sign-in completed by
// a "quillbeck://auth/callback" link handed to a second launch.
import { chmodSync, existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { randomUUID } from "node:crypto";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, startProcess, tempDir, waitFor } from "../lib/processes.ts";
import { fillAndSubmit, launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

const PASSWORD = "correct-horse-1";
const STORE_FILE = ".local/share/dev.quillbeck.desktop/stores/quillbeck-auth.json";

interface SessionView {
  uid: string | null;
  email: string | null;
  appUserId: string | null;
  wsConnected: boolean;
}

/** Every regular file under a folder, recursively. */
function filesUnder(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(path));
    else if (entry.isFile()) out.push(path);
  }
  return out;
}

describe("sign-in in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  const bin = tempDir("sign-in-opener");
  const openedLog = join(bin.path, "opened.log");
  const opened = () => (existsSync(openedLog) ? readFileSync(openedLog, "utf8").split("\n").filter(Boolean) : []);

  beforeAll(async () => {
    writeFileSync(join(bin.path, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${openedLog}'\n`);
    chmodSync(join(bin.path, "xdg-open"), 0o755);
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: join(bin.path, "no-build"), log: () => {} });
    desktop = await startDesktop({ PATH: `${bin.path}:${process.env.PATH}` });
  });
  afterAll(async () => {
    await desktop?.stop();
    await cloud?.close();
    await emulator?.stop();
    bin.remove();
  });

  async function signUp() {
    const email = `native-${randomUUID().slice(0, 8)}@example.com`;
    const res = await fetch(`http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
    });
    const body = (await res.json()) as { localId: string };
    return { email, uid: body.localId };
  }

  const booted = (host: Host) =>
    waitFor("the web UI to boot", async () => (await host.session.execute("return document.documentElement.dataset.booted")) === "true");
  const session = (host: Host) => host.session.execute<SessionView>("return window.__QB_TEST_HOOKS__.session()");
  const screen = (host: Host) =>
    host.session.execute<string | null>(`return document.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null`);

  /** Launches the app and points it at this journey's stand-ins (kept in the page's local storage). */
  async function launch(home: string): Promise<Host> {
    const host = await launchHost(desktop, { home, env: { PATH: `${bin.path}:${process.env.PATH}` } });
    await booted(host);
    const want = JSON.stringify({ cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    const have = await host.session.execute("return localStorage.getItem('quillbeck:test-endpoints')");
    if (have !== want) {
      await host.session.execute("localStorage.setItem('quillbeck:test-endpoints', arguments[0]); location.reload()", want);
      await new Promise((r) => setTimeout(r, 200));
      await waitFor("the page to load again", async () => (await host.session.execute("return document.readyState")) === "complete");
      await booted(host);
    }
    return host;
  }

  it("signs in, and is still signed in after a restart; the refresh token is only in the 0600 store file", async () => {
    const account = await signUp();
    const home = tempDir("sign-in-home");
    try {
      const first = await launch(home.path);
      try {
        await waitFor("the login screen", async () => (await screen(first)) === "login");
        await fillAndSubmit(first, { email: account.email, password: PASSWORD }, "Sign In");
        await waitFor("the signed-in user", async () => (await session(first)).uid === account.uid);
        await waitFor("the onboarding team step", async () => (await first.session.url()).endsWith("#/onboarding/team"));
        await waitFor("the cloud WebSocket", async () => (await session(first)).wsConnected);
      } finally {
        await first.stop();
      }

      const storeFile = join(home.path, STORE_FILE);
      expect(statSync(storeFile).mode & 0o777).toBe(0o600);
      const stored = JSON.parse(readFileSync(storeFile, "utf8")) as Record<string, any>;
      const entry = Object.entries(stored).find(([k]) => k.startsWith("firebase:authUser:"));
      expect(entry?.[1]?.uid).toBe(account.uid);
      const refreshToken = entry![1].stsTokenManager.refreshToken as string;
      expect(refreshToken.length).toBeGreaterThan(10);
      const holders = filesUnder(home.path).filter((f) => readFileSync(f).includes(refreshToken));
      expect(holders).toEqual([storeFile]);

      const second = await launch(home.path);
      try {
        await waitFor("the restored session", async () => (await session(second)).uid === account.uid);
        await waitFor("the onboarding team step", async () => (await second.session.url()).endsWith("#/onboarding/team"));
      } finally {
        await second.stop();
      }
    } finally {
      home.remove();
    }
  });

  it("completes the browser sign-in with the callback link given to a second launch", async () => {
    const account = await signUp();
    const home = tempDir("sign-in-home");
    try {
      const host = await launch(home.path);
      try {
        await waitFor("the login screen", async () => (await screen(host)) === "login");
        const before = opened().length;
        await host.session.execute(
          `[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Continue with Google")).click()`,
        );
        const landing = new URL(await waitFor("the landing page to be opened", () => opened().slice(before)[0]));
        expect(`${landing.origin}${landing.pathname}`).toBe(`${cloud.url}/site/desktop-signin`);
        expect(landing.searchParams.get("callback")).toBe("deep-link");
        const state = landing.searchParams.get("state")!;
        expect(await host.session.execute("return sessionStorage.getItem('qb_oauth_state')")).toBe(state);

        // The user signs in on the landing site, which hands back the app's deep link.
        const page = await fetch(landing);
        expect(page.status).toBe(200);
        const res = await fetch(`${cloud.url}/site/desktop-signin`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ email: account.email, password: PASSWORD, state }),
        });
        const { deepLink } = (await res.json()) as { deepLink: string };

        // The system hands the link to a second launch, which forwards it and ends.
        const second = startProcess(hostBinary, [deepLink], { env: host.env });
        const code = await new Promise<number | null>((ok) => second.child.once("exit", (c) => ok(c)));
        expect(code, second.output()).toBe(0);
        await waitFor("the signed-in user", async () => (await session(host)).uid === account.uid);
        await waitFor("the onboarding team step", async () => (await host.session.url()).endsWith("#/onboarding/team"));
        expect(await host.session.execute("return sessionStorage.getItem('qb_oauth_state')")).toBeNull();
      } finally {
        await host.stop();
      }
    } finally {
      home.remove();
    }
  });
});
