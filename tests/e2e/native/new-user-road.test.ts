// A new user's whole road in the real window, through the screens as they meet them: they register,
// create their team, let the device step install the daemon (downloaded from the update-server
// stand-in) and register this machine, get Claude installed and signed in (the fake `curl` and
// `claude` of the Claude fixtures), have their SSH keys tested and uploaded (the fake `ssh` of the
// Git fixtures), reach the dashboard, create a workspace of a catalogue repository on this device
// and follow its set-up to "ready" while the daemon really clones the repository (the catalogue's
// SSH address mapped onto a local bare repository), then open a terminal on its page and run a
// typed command. Screenshots of every screen go to build/test-artifacts/new-user-road-*.png.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, symlinkSync } from "node:fs";
import { dirname, join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import type { UpdateServer } from "@quillbeck/standin-update-server";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bareRemote } from "../../../standins/daemon/test/workspace-env.ts";
import { DEMO_REPO, JOURNEY_PASSWORD } from "../lib/seed-user.ts";
import { repoRoot, tempDir, waitFor } from "../lib/processes.ts";
import { installFakeClaude } from "./claude-fixtures.ts";
import { daemonHostEnv, startReleaseServer, uninstallDaemon, type DaemonHostEnv } from "./daemon-fixtures.ts";
import { makeHome } from "./git-ssh-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns } from "./stand-in-session.ts";

const artifacts = join(repoRoot, "build", "test-artifacts");

describe("a new user's road in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let releases: UpdateServer;
  let setup: DaemonHostEnv;
  let host: Host;
  let workspaceId = "";
  const cloudHome = tempDir("new-user-road-cloud");
  const gitHosts = tempDir("new-user-road-git-hosts");
  const fixture = makeHome();
  const claude = installFakeClaude(fixture.home);
  const email = `road-${randomBytes(4).toString("hex")}@example.com`;

  const run = <T = unknown>(script: string, ...args: unknown[]) => host.session.execute<T>(script, ...args);
  const at = (hash: string, timeout = 30_000) =>
    waitFor(hash, async () => (await host.session.url()).endsWith(hash), timeout);
  const shown = (selector: string, timeout = 30_000) =>
    waitFor(selector, async () => (await run<boolean>("return document.querySelector(arguments[0]) !== null", selector)) === true, timeout);
  const pageText = () => run<string>("return document.body.innerText");
  const showing = (text: string, timeout = 30_000) => waitFor(`"${text}"`, async () => (await pageText()).includes(text), timeout);
  /** Clicks the enabled element of `selector` whose text is `text` (or starts with it, with `prefix`). */
  const press = (text: string, selector = "button", prefix = false) =>
    waitFor(`${selector} "${text}"`, () =>
      run<boolean>(
        `const el = [...document.querySelectorAll(arguments[0])].find((b) => {
           const t = b.textContent.trim();
           return (arguments[2] ? t.startsWith(arguments[1]) : t === arguments[1]) && !b.disabled && b.getAttribute("aria-disabled") !== "true";
         });
         if (el) el.click();
         return !!el;`,
        selector,
        text,
        prefix,
      ),
    );
  let shot = 0;
  /** The whole display as it shows now. */
  function screenshot(name: string) {
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, `new-user-road-${String(++shot).padStart(2, "0")}-${name}.png`);
    execFileSync("import", ["-window", "root", file], { env: { ...process.env, DISPLAY: desktop.display } });
  }
  const xdo = (...args: string[]) => execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: desktop.display } });
  // Each stage starts where the one before left the window: after a failure the rest are skipped.
  let brokenAt: string | null = null;
  const stage = (name: string, body: () => Promise<void>, timeout = 120_000) =>
    it(name, async (ctx) => {
      if (brokenAt) ctx.skip(`the road broke at "${brokenAt}"`);
      try {
        await body();
      } catch (e) {
        brokenAt = name;
        screenshot("broken");
        throw e;
      }
    }, timeout);

  beforeAll(async () => {
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: join(cloudHome.path, "no-build"), log: () => {} });
    releases = await startReleaseServer();
    desktop = await startDesktop();

    // The catalogue's web-app, with the files the catalogue lists, at the folder its SSH address
    // (git@github.com:quillbeck-demo/web-app.git) leads to for the daemon the app installs.
    const listed = cloud.state.catalogue.github.find((r) => r.id === DEMO_REPO.repoId)!;
    const files = Object.fromEntries(listed.files.map((f) => [f, f === ".env.example" ? "PORT=3000\n" : `// ${f}\n`]));
    const bare = bareRemote(gitHosts.path, listed.name, files, listed.defaultBranch);
    const [, hostName, path] = /^git@([^:]+):(.+)$/.exec(listed.cloneUrl)!;
    mkdirSync(dirname(join(gitHosts.path, "hosts", hostName!, path!)), { recursive: true });
    symlinkSync(bare, join(gitHosts.path, "hosts", hostName!, path!));

    claude.setToken(`sk-ant-oat01-${randomBytes(24).toString("base64url")}`);
    setup = await daemonHostEnv(releases.url, {
      SHELL: "/bin/bash",
      PATH: `${fixture.bin}:${process.env.PATH}`,
      QUILLBECK_GIT_HOSTS_DIR: join(gitHosts.path, "hosts"),
    });
    host = await launchHost(desktop, { home: fixture.home, stateDir: join(fixture.home, "state"), env: setup.env });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
  }, 180_000);

  afterAll(async () => {
    if (process.env.QB_DEBUG) console.log(host?.driverOutput().slice(-8000));
    if (host) uninstallDaemon(host);
    await host?.stop().catch(() => undefined);
    await desktop?.stop();
    await releases?.close();
    await cloud?.close();
    await emulator?.stop();
    setup?.remove();
    fixture.root.remove();
    gitHosts.remove();
    cloudHome.remove();
  });

  stage("registers from the login screen and creates the team", async () => {
    await shown("[data-screen=login]");
    screenshot("login");
    await press("Register", "a");
    await shown("[data-screen=register]");
    await fillAndSubmit(host, { name: "Ada Lovelace", email, password: JOURNEY_PASSWORD, confirm: JOURNEY_PASSWORD }, "Create Account");
    await at("#/onboarding/team");
    screenshot("team");
    await run(
      `const el = document.getElementById("team-name");
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[0]);
       el.dispatchEvent(new Event("input", { bubbles: true }));`,
      "Ada's Crew",
    );
    await waitFor("the slug check", async () => (await run<string>(`return document.querySelector("[data-slot=slug-status]")?.textContent`)) === "Available");
    await run(`document.querySelector("[data-form=create-team] button[type=submit]").click()`);
    await at("#/onboarding/device");
    const user = [...cloud.state.users.values()].find((u) => u.email === email);
    expect(user && cloud.state.teamOf(user.id)?.name).toBe("Ada's Crew");
  });

  stage("installs the daemon from the update server and registers this machine", async () => {
    await waitFor(
      "the install rows to be done",
      async () =>
        (await run<string[]>(`return ["downloading", "installing", "starting"].map((s) => document.querySelector("[data-step=" + s + "]")?.dataset.status)`)).every(
          (s) => s === "done",
        ),
      60_000,
    );
    screenshot("device-installed");
    await press("Set up device");
    await shown("#device-name");
    screenshot("device-name");
    await fillAndSubmit(host, { "device-name": "Road box" }, "Continue");
    await at("#/onboarding/claude");
    const devices = [...cloud.state.devices.values()].filter((d) => d.name === "Road box");
    expect(devices).toHaveLength(1);
  });

  stage("installs Claude, signs it in and moves on to Git", async () => {
    await showing("Claude is ready", 60_000);
    screenshot("claude-ready");
    await press("Continue");
    await at("#/onboarding/git");
    expect(claude.curlCalls()).not.toBe("");
  });

  stage("tests the SSH keys, uploads the ones that opened a host and reaches the dashboard", async () => {
    await waitFor(
      "the scan to end with a card for each host",
      () => run<boolean>(`return !document.querySelector("[data-slot=scanning]") && document.querySelectorAll("[data-slot=git-host-card]").length === 2`),
      30_000,
    );
    screenshot("git");
    await press("Continue with SSH only");
    await at("#/onboarding/complete");
    // The keys that opened GitHub and GitLab went up; the one no host knows stayed here.
    const uid = [...cloud.state.users.values()].find((u) => u.email === email)!.id;
    const stored = [...cloud.state.sshKeys.values()].filter((k) => k.userId === uid).map((k) => [k.provider, k.fingerprint]);
    expect(stored.sort()).toEqual([
      ["github", fixture.fingerprint("id_ed25519")],
      ["gitlab", fixture.fingerprint("id_rsa")],
    ]);
    screenshot("complete");
    await press("Go to Dashboard");
    await shown("[data-screen=dashboard]");
    screenshot("dashboard");
  });

  stage("creates a workspace of a catalogue repository on this device", async () => {
    await press("New Workspace");
    await showing("Step 1 · Select Projects");
    await press(DEMO_REPO.fullName, "[role=option]", true);
    await showing("1 selected");
    screenshot("wizard-1");
    await press("Next");
    await showing("Step 2 · Configure Setup");
    screenshot("wizard-2");
    await press("Next");
    await showing("Step 3 · Access & Sharing");
    await showing("Road box");
    screenshot("wizard-3");
    // The step sits inside the dialog's inset and scrolls there, so the button stays in the window.
    const layout = await run<{ inset: number; buttonInWindow: boolean }>(
      `const dialog = document.querySelector("[role=dialog]").getBoundingClientRect();
       const device = document.querySelector("[role=dialog] [aria-label=Device]").getBoundingClientRect();
       const button = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Create Workspace").getBoundingClientRect();
       return { inset: device.left - dialog.left, buttonInWindow: button.bottom <= innerHeight };`,
    );
    expect(layout.inset).toBeGreaterThanOrEqual(20);
    expect(layout.buttonInWindow).toBe(true);
    // The set-up screen may come and go quickly: what it shows is recorded as it changes.
    await run(
      `window.__setupSeen = [];
       new MutationObserver(() => {
         const screen = document.querySelector("[data-testid=workspace-setup]");
         if (!screen) return;
         const seen = {
           steps: [...screen.querySelectorAll("li[data-state]")].map((li) => li.dataset.state + " " + li.firstElementChild.children[1].textContent),
           percent: Number(screen.querySelector("[role=progressbar]")?.getAttribute("aria-valuenow")),
         };
         if (JSON.stringify(window.__setupSeen.at(-1)) !== JSON.stringify(seen)) window.__setupSeen.push(seen);
       }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`,
    );
    await press("Create Workspace");
    const hash = await waitFor("the workspace's address", async () => /#\/workspaces\/([0-9a-f-]{36})/.exec(await host.session.url())?.[1]);
    workspaceId = hash;
    expect(cloud.state.workspaces.get(workspaceId)?.projects.map((p) => p.fullName)).toEqual([DEMO_REPO.fullName]);
  });

  stage("follows the set-up to ready while the daemon clones the repository", async () => {
    screenshot("setup");
    await waitFor("the workspace ready", () => cloud.state.workspaces.get(workspaceId)?.setupStatus === "ready", 60_000);
    await shown("[data-testid=workspace-page]", 60_000);
    const seen = await run<{ steps: string[]; percent: number }[]>("return window.__setupSeen");
    expect(seen[0]?.steps[0]).toMatch(/^(active|done) Cloning repositories/);
    const percents = seen.map((s) => s.percent);
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    // The daemon cloned the catalogue's repository into the workspace's folder.
    const cloned = join(host.stateDir, "workspaces", workspaceId, "web-app");
    expect(execFileSync("git", ["-C", cloned, "log", "--format=%s"], { encoding: "utf8" }).trim()).toBe("initial");
    await waitFor("the project in the file tree", async () => (await pageText()).includes("web-app"));
    screenshot("workspace");
  });

  stage("opens a terminal whose typed command runs in the cloned project", async () => {
    await waitFor("the terminal button", () =>
      run<boolean>(`const b = document.querySelector("button[aria-label='New terminal']"); if (b) b.click(); return !!b`),
    );
    await shown("[data-session-terminal] textarea");
    const lines = () =>
      run<string>(
        `return [...document.querySelectorAll("[data-session-terminal] .xterm-rows > div")].map((d) => (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd()).join("\\n")`,
      );
    await waitFor("the prompt", async () => /[#$]$/m.test(await lines()));
    await run(`document.querySelector("[data-session-terminal] textarea").focus()`);
    xdo("type", "--delay", "20", "git -C web-app log --format=road-%s");
    xdo("key", "Return");
    await waitFor("the command's output", async () => /^road-initial$/m.test(await lines()));
    screenshot("terminal");
  });
});
