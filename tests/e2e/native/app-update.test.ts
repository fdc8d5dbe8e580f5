// Self-update of the app itself, in the real window: the host runs from a per-user install root
// holding this build (0.8.52); the cloud stand-in offers the test release (this app built at 0.8.53)
// on a free port; the badge on the dashboard takes it through download, install and restart. A
// tampered artefact is refused and nothing is installed; background checks then skip that version
// while "Check for updates…" offers it again.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, readdirSync, readFileSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, repoRoot, tempDir, waitFor } from "../lib/processes.ts";
import { fillAndSubmit, hostPid, launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

const PASSWORD = "correct-horse-1";
const RUNNING = "0.8.52";
const RELEASE = "0.8.53";
const releaseDir = join(repoRoot, "build/test-release");

interface Badge {
  text: string;
  state: string;
  bar: string | null;
  buttons: string[];
}

describe("the app updating itself", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let artefact: string;
  const work = tempDir("app-update");
  const account = { email: `update-${randomUUID().slice(0, 8)}@example.com`, uid: "" };

  const control = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(`${cloud.url}${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
    return res.status === 204 ? null : res.json();
  };
  const offer = (settings: Record<string, unknown>) => control("POST", "/__test/updates", settings);
  const requests = async () =>
    ((await control("GET", "/__test/requests")) as { requests: { method: string; path: string; authorization: boolean }[] }).requests;
  const manifestRequests = async () => (await requests()).filter((r) => r.path === "/updates/latest.json");

  beforeAll(async () => {
    const version = existsSync(join(releaseDir, "version")) ? readFileSync(join(releaseDir, "version"), "utf8").trim() : "";
    if (version !== RELEASE) throw new Error(`no test release ${RELEASE} in ${releaseDir}: run scripts/test-release.sh`);
    artefact = readFileSync(join(releaseDir, `quillbeck-${RELEASE}.tar.gz`)).toString("base64");
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, log: () => {} });
    await offer({ version: RELEASE, artefactBase64: artefact });
    desktop = await startDesktop();

    const res = await fetch(`http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: account.email, password: PASSWORD, returnSecureToken: true }),
    });
    account.uid = ((await res.json()) as { localId: string }).localId;
    await control("POST", "/__test/seed", { fixture: "onboarded", user: { id: account.uid, email: account.email } });
    await control("POST", "/__test/onboarding", { userId: account.uid, steps: { team: true, device: true, claude: true, git: true } });
  });
  afterAll(async () => {
    await desktop?.stop();
    await cloud?.close();
    await emulator?.stop();
    work.remove();
  });

  /** <name>/versions/0.8.52 holding this build, and current pointing at it. */
  function installRoot(name: string): string {
    const root = join(work.path, name);
    execFileSync(join(repoRoot, "scripts/install-root.sh"), [root, hostBinary, RUNNING], { stdio: "ignore" });
    return root;
  }
  const rootState = (root: string) => ({ current: readlinkSync(join(root, "current")), versions: readdirSync(join(root, "versions")).sort() });

  const screen = (host: Host) =>
    host.session.execute<string | null>(`return document.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null`);
  const booted = (host: Host) =>
    waitFor("the web UI to boot", async () => (await host.session.execute("return document.documentElement.dataset.booted")) === "true");

  /** Starts the app from `binary` with the updater on the stand-in, signed in, on the dashboard. */
  async function launch(binary: string, home: string): Promise<Host> {
    const host = await launchHost(desktop, {
      binary,
      home,
      env: { QUILLBECK_TEST_UPDATER_ENDPOINT: `${cloud.url}/updates/latest.json` },
    });
    await booted(host);
    const want = JSON.stringify({ cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    if ((await host.session.execute("return localStorage.getItem('quillbeck:test-endpoints')")) !== want) {
      await host.session.execute("localStorage.setItem('quillbeck:test-endpoints', arguments[0]); location.reload()", want);
      await new Promise((r) => setTimeout(r, 200));
      await waitFor("the page to load again", async () => (await host.session.execute("return document.readyState")) === "complete");
      await booted(host);
    }
    const where = await waitFor("a first screen", async () => {
      const s = await screen(host);
      return s === "login" || s === "dashboard" ? s : undefined;
    });
    if (where === "login") {
      await fillAndSubmit(host, { email: account.email, password: PASSWORD }, "Sign In");
    }
    await waitFor("the dashboard", async () => (await screen(host)) === "dashboard", 30_000);
    return host;
  }

  const badge = (host: Host) =>
    host.session.execute<Badge | null>(`
      const b = document.querySelector("[data-testid=app-update-badge]");
      return b && {
        text: b.textContent,
        state: b.dataset.state,
        bar: b.querySelector("[data-bar]")?.dataset.bar ?? null,
        buttons: [...b.querySelectorAll("button")].map((x) => x.getAttribute("aria-label") ?? x.textContent),
      };`);
  const badgeShows = (host: Host, what: string, test: (b: Badge | null) => boolean) =>
    waitFor(what, async () => {
      const b = await badge(host);
      return test(b) ? b ?? true : undefined;
    }, 30_000);
  const press = (host: Host, name: string) =>
    host.session.execute(
      `[...document.querySelectorAll("[data-testid=app-update-badge] button")]
         .find((x) => (x.getAttribute("aria-label") ?? x.textContent) === arguments[0]).click()`,
      name,
    );
  /** Keeps every text and bar the badge shows from now on, in the page. */
  const watchBadge = (host: Host) =>
    host.session.execute(`
      window.__badgeSeen = [];
      const note = () => {
        const b = document.querySelector("[data-testid=app-update-badge]");
        const entry = b ? b.textContent + "|" + (b.querySelector("[data-bar]")?.dataset.bar ?? "") : "";
        if (window.__badgeSeen.at(-1) !== entry) window.__badgeSeen.push(entry);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
  const badgeSeen = (host: Host) => host.session.execute<string[]>("return window.__badgeSeen");
  const checkForUpdatesMenu = () =>
    execFileSync("gdbus", ["call", "--session", "--dest", "dev.quillbeck.desktop", "--object-path", "/dev/quillbeck/desktop",
      "--method", "org.gtk.Actions.Activate", "menu.check-for-updates", "[]", "{}"], { env: desktop.env, encoding: "utf8" });

  it("downloads the offered release with its progress, installs it and restarts into it", async () => {
    await offer({ available: true, tamper: false, contentLength: true });
    const root = installRoot("root-update");
    const home = join(work.path, "home-update");
    let host = await launch(join(root, "current/bin/quillbeck"), home);
    let pid = 0;
    try {
      expect(await badgeShows(host, "the offer", (b) => b?.state === "available")).toEqual({
        text: `v${RELEASE}Update`, state: "available", bar: null, buttons: ["Update"],
      });
      await watchBadge(host);
      await press(host, "Update");
      await badgeShows(host, "the download to finish", (b) => b?.state === "ready");
      expect(await badge(host)).toMatchObject({ text: `v${RELEASE} readyRestart`, buttons: ["Restart"] });
      const percents = (await badgeSeen(host))
        .map((e) => /^v0\.8\.53 (\d+)%\|determinate$/.exec(e)?.[1])
        .filter((p): p is string => p !== undefined)
        .map(Number);
      expect(percents.length).toBeGreaterThan(0);
      expect(percents).toEqual([...percents].sort((a, b) => a - b));
      expect(rootState(root)).toEqual({ current: `versions/${RUNNING}`, versions: [RUNNING] });

      pid = hostPid(desktop) ?? 0;
      expect(pid).toBeGreaterThan(0);
      await control("DELETE", "/__test/requests");
      await press(host, "Restart").catch(() => {}); // the driver may lose the page across the exec
      // The same process now runs the new version's executable, and checks again at start-up.
      const exe = () => (existsSync(`/proc/${pid}`) ? readlinkSync(`/proc/${pid}/exe`) : "(ended)");
      await waitFor("the re-executed host", () => exe() === join(root, `versions/${RELEASE}/bin/quillbeck`), 60_000).catch(async (e) => {
        const page = await badge(host).catch((err) => String(err));
        throw new Error(`${e.message}; exe ${exe()}, root ${JSON.stringify(rootState(root))}, badge ${JSON.stringify(page)}\n${host.driverOutput().slice(-4000)}`);
      });
      expect(rootState(root)).toEqual({ current: `versions/${RELEASE}`, versions: [RUNNING, RELEASE].sort() });
      const checks = await waitFor("the relaunched app's check", async () => {
        const r = await manifestRequests();
        return r.length > 0 ? r : undefined;
      }, 60_000);
      // Update requests carry no user token.
      expect(checks.every((r) => !r.authorization)).toBe(true);
    } finally {
      if (pid) {
        try {
          process.kill(pid, "SIGTERM");
        } catch {
          /* gone */
        }
        await waitFor("the relaunched host to end", () => !existsSync(`/proc/${pid}`), 15_000).catch(() => process.kill(pid, "SIGKILL"));
      }
      await host.stop();
    }

    // Started afresh from `current`: the new version, offered nothing.
    await control("DELETE", "/__test/requests");
    host = await launch(join(root, "current/bin/quillbeck"), home);
    try {
      expect(await host.session.evaluate("await window.__QUILLBECK__.invoke('app.version')")).toEqual({ ok: RELEASE });
      await waitFor("the start-up check", async () => (await manifestRequests()).length > 0);
      await host.session.execute("window.dispatchEvent(new Event('focus'))");
      await waitFor("the focus check", async () => (await manifestRequests()).length > 1);
      expect(await badge(host)).toBeNull();
    } finally {
      await host.stop();
    }
  });

  it("refuses a tampered release and skips it in the background; the menu offers it again", async () => {
    await offer({ available: true, tamper: true, contentLength: true });
    const root = installRoot("root-tampered");
    const host = await launch(join(root, "current/bin/quillbeck"), join(work.path, "home-tampered"));
    try {
      await badgeShows(host, "the offer", (b) => b?.state === "available");
      await press(host, "Update");
      const failed = await badgeShows(host, "the refusal", (b) => b?.state === "error");
      expect(failed).toMatchObject({ state: "error", buttons: ["Dismiss"] });
      expect((failed as Badge).text).toMatch(/^Download failed: updater\.download: verify the update: .*×$/);
      expect(rootState(root)).toEqual({ current: `versions/${RUNNING}`, versions: [RUNNING] });
      expect(existsSync(join(root, ".current.next"))).toBe(false);

      // A background check finds the same version and stays quiet about it.
      const before = (await manifestRequests()).length;
      await host.session.execute("window.dispatchEvent(new Event('focus'))");
      await waitFor("the focus check", async () => (await manifestRequests()).length > before);
      await badgeShows(host, "the badge to empty", (b) => b === null);

      // Offering the running version: the menu's check says so, and the next focus clears it.
      await offer({ version: RUNNING, tamper: false });
      checkForUpdatesMenu();
      expect(await badgeShows(host, "the answer", (b) => b?.state === "error")).toMatchObject({
        text: "You are on the latest version.×",
      });
      await host.session.execute("window.dispatchEvent(new Event('focus'))");
      await badgeShows(host, "the badge to empty", (b) => b === null);

      // "Check for updates…" offers the skipped version again; served without a Content-Length, the
      // download shows the sliding bar until it is ready.
      await offer({ version: RELEASE, artefactBase64: artefact, contentLength: false });
      checkForUpdatesMenu();
      await badgeShows(host, "the offer again", (b) => b?.state === "available" && b.text === `v${RELEASE}Update`);
      await watchBadge(host);
      await press(host, "Update");
      await badgeShows(host, "the download to finish", (b) => b?.state === "ready");
      const downloading = (await badgeSeen(host)).filter((e) => e.startsWith(`v${RELEASE} `) && !e.includes("ready"))
        // the moment between "Update" and the download's start
        // the moment between "Update" and the download's start, and Finished's 100 % just before "ready"
        .filter((e) => e !== `v${RELEASE} 0%|determinate` && e !== `v${RELEASE} 100%|determinate`);
      expect(downloading.length).toBeGreaterThan(0);
      expect(new Set(downloading)).toEqual(new Set([`v${RELEASE} …|indeterminate`]));
      expect(rootState(root)).toEqual({ current: `versions/${RUNNING}`, versions: [RUNNING] });
    } finally {
      await host.stop();
    }
  });
});
