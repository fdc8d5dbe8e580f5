// Self-update of the app itself, in the real window: the host runs from a per-user install root
// holding this build (0.8.52); the cloud stand-in offers the test release (this app built at 0.8.53)
// on a free port; the badge on the dashboard takes it through download, install and restart. A
// tampered artefact is refused and nothing is installed; background checks then skip that version
// while "Check for updates…" offers it again.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, repoRoot, tempDir, waitFor } from "../lib/processes.ts";
import { hostPid } from "./harness.ts";
import { badge, badgeSeen, badgeShows, press, startUpdateStack, watchBadge, type Badge, type UpdateStack } from "./update-stack.ts";

const RUNNING = "0.8.52";
const RELEASE = "0.8.53";
const releaseDir = join(repoRoot, "build/test-release");

describe("the app updating itself", () => {
  let stack: UpdateStack;
  let artefact: string;
  const work = tempDir("app-update");

  beforeAll(async () => {
    const version = existsSync(join(releaseDir, "version")) ? readFileSync(join(releaseDir, "version"), "utf8").trim() : "";
    if (version !== RELEASE) throw new Error(`no test release ${RELEASE} in ${releaseDir}: run scripts/test-release.sh`);
    artefact = readFileSync(join(releaseDir, `quillbeck-${RELEASE}.tar.gz`)).toString("base64");
    stack = await startUpdateStack({ version: RELEASE, artefactBase64: artefact });
  });
  afterAll(async () => {
    await stack?.stop();
    work.remove();
  });

  const offer = (settings: Record<string, unknown>) => stack.offer(settings);
  const control = (method: string, path: string, body?: unknown) => stack.control(method, path, body);
  const manifestRequests = () => stack.manifestRequests();
  const launch = (binary: string, home: string) => stack.launch(binary, home);

  /** <name>/versions/0.8.52 holding this build, and current pointing at it. */
  function installRoot(name: string): string {
    const root = join(work.path, name);
    execFileSync(join(repoRoot, "scripts/install-root.sh"), [root, hostBinary, RUNNING], { stdio: "ignore" });
    return root;
  }
  const rootState = (root: string) => ({ current: readlinkSync(join(root, "current")), versions: readdirSync(join(root, "versions")).sort() });
  const checkForUpdatesMenu = () =>
    execFileSync("gdbus", ["call", "--session", "--dest", "dev.quillbeck.desktop", "--object-path", "/dev/quillbeck/desktop",
      "--method", "org.gtk.Actions.Activate", "menu.check-for-updates", "[]", "{}"], { env: stack.desktop.env, encoding: "utf8" });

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

      pid = hostPid(stack.desktop) ?? 0;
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
