// The settings dialog's "Git & SSH" panel in the real window, with the SSH fixtures' HOME, real
// ssh-keygen keys and the fake `ssh` and `xdg-open`: a scan uploads each key for the host it
// opened and nothing else, a row's test, a confirmed removal, a generated key that is uploaded only
// once its own test passes, and GitLab connected through the provider page and a second launch.
// No private key reaches the page's console, the host's output or the crash sink.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startCrashSink, type CrashSink } from "@quillbeck/standin-crash-sink";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, startProcess, waitFor } from "../lib/processes.ts";
import { KEYS, makeHome } from "./git-ssh-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { clickButtonLater, fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const PASSWORD = "correct-horse-1";
const dsnKey = "0123456789abcdef0123456789abcdef";
const NO_ROWS = "No SSH keys connected. Scan for existing keys or generate a new one.";

describe("the Git & SSH panel in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let sink: CrashSink;
  let host: Host | undefined;
  const fixture = makeHome();

  beforeAll(async () => {
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: "/nonexistent", log: () => {} });
    sink = await startCrashSink({ dsn: `http://${dsnKey}@127.0.0.1:1/7`, port: 0 });
    desktop = await startDesktop();
  }, 120_000);
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
    await sink?.close();
    await cloud?.close();
    await emulator?.stop();
    fixture.root.remove();
  });

  const run = <T = unknown>(h: Host, script: string, ...args: unknown[]) => h.session.execute<T>(script, ...args);
  const panelText = (h: Host) => run<string>(h, `return document.querySelector("[data-panel=git-ssh]")?.textContent ?? ""`);
  const rows = (h: Host) => run<string[]>(h, `return [...document.querySelectorAll("[data-section=ssh-keys] li")].map((l) => l.textContent)`);
  const idle = (h: Host) =>
    waitFor("the scan or generation to end", async () => /Scan for Keys/.test(await panelText(h)) && /Generate Key/.test(await panelText(h)), 20_000);
  const stored = async (uid: string) =>
    ((await fetch(`${cloud.url}/__test/state`).then((r) => r.json())) as { sshKeys: { userId: string; provider: string; fingerprint: string }[] }).sshKeys
      .filter((k) => k.userId === uid)
      .map((k) => [k.provider, k.fingerprint])
      .sort();

  it("scans, tests, removes, generates and connects GitLab", async () => {
    const account = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    await fetch(`${cloud.url}/__test/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ fixture: "onboarded", user: { id: account.uid, email: account.email } }),
    });
    host = await launchHost(desktop, {
      home: fixture.home,
      env: { PATH: `${fixture.bin}:${process.env.PATH}`, QUILLBECK_TEST_CRASH_REPORT_DSN: `http://${dsnKey}@127.0.0.1:${sink.port}/7` },
    });
    const h = host;
    await pointAtStandIns(h, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    await run(h, `
      window.__consoleSeen = [];
      for (const m of ["debug", "log", "info", "warn", "error"]) {
        const real = console[m].bind(console);
        console[m] = (...args) => { window.__consoleSeen.push(args.map(String).join(" ")); real(...args); };
      }
      location.hash = "#/login";`);
    await waitFor("the login screen", async () => (await run(h, `return document.getElementById("email") instanceof HTMLInputElement`)) === true);
    await fillAndSubmit(h, { email: account.email, password: PASSWORD }, "Sign In");
    await waitFor("the dashboard", async () => (await run(h, `return document.querySelector("[data-screen=dashboard]") !== null`)) === true);

    await run(h, "location.hash = '#/?settings=git-ssh'");
    await waitFor("the empty key list", async () => (await panelText(h)).includes(NO_ROWS));

    // Each key is uploaded for the host it opened, and nothing else.
    await clickButtonLater(h, "Scan for Keys");
    await idle(h);
    const scannedPairs = [["github", fixture.fingerprint("id_ed25519")], ["gitlab", fixture.fingerprint("id_rsa")]].sort();
    await waitFor("the uploads", async () => JSON.stringify(await stored(account.uid)) === JSON.stringify(scannedPairs));
    await waitFor("two rows", async () => (await rows(h)).length === 2);

    await waitFor("the GitHub row's test", () => clickButtonLater(h, "Test", "[data-section=ssh-keys] li", "Github"));
    await waitFor("Connected as @qb-tester", async () => (await rows(h)).some((r) => r.includes("Github") && r.includes("Connected as @qb-tester")));

    // A confirmed removal, through the driver's user-prompt commands.
    await clickButtonLater(h, "Remove", "[data-section=ssh-keys] li", "Github");
    expect(await waitFor("the question", () => h.session.alertText().catch(() => undefined))).toBe("Remove this SSH key connection?");
    await h.session.acceptAlert();
    await waitFor("the removal", async () => (await stored(account.uid)).length === 1);
    expect(await stored(account.uid)).toEqual([["gitlab", fixture.fingerprint("id_rsa")]]);

    // A generated key no host knows yet: its notice, and no upload.
    await clickButtonLater(h, "Generate Key");
    await idle(h);
    const ownPub = readFileSync(join(fixture.ssh, "id_ed25519_quillbeck.pub"), "utf8").trim();
    const notice = await run<string>(h, `return document.querySelector("[data-section=ssh-keys] pre")?.textContent ?? ""`);
    expect(notice).toBe(`Key generated. Add this public key to your Git provider:\n${ownPub}`);
    expect(await stored(account.uid)).toEqual([["gitlab", fixture.fingerprint("id_rsa")]]);

    // Once GitLab knows it, a scan uploads it for GitLab (and the removed GitHub key comes back).
    fixture.allow("gitlab.com", "id_ed25519_quillbeck");
    await clickButtonLater(h, "Scan for Keys");
    await idle(h);
    const after = [...scannedPairs, ["gitlab", fixture.fingerprint("id_ed25519_quillbeck")]].sort();
    await waitFor("the new key's upload", async () => JSON.stringify(await stored(account.uid)) === JSON.stringify(after));

    // GitLab through the provider page and a second launch with the deep link.
    const before = fixture.opened().length;
    await clickButtonLater(h, "Connect GitLab");
    const address = await waitFor("the authorisation page to be opened", () => fixture.opened().slice(before)[0]);
    expect(address.startsWith(`${cloud.url}/fake-oauth/gitlab/authorize?`)).toBe(true);
    const link = (await fetch(address, { redirect: "manual" })).headers.get("location")!;
    const second = startProcess(hostBinary, [link], { env: h.env });
    expect(await new Promise<number | null>((ok) => second.child.once("exit", (c) => ok(c))), second.output()).toBe(0);
    await waitFor("the GitLab row", async () => (await run(h, `return document.querySelector("[data-connection=gitlab]") !== null`)) === true);
    await waitFor("Connect GitLab to go", async () => !(await panelText(h)).includes("Connect GitLab"));

    await clickButtonLater(h, "Disconnect", "[data-connection=gitlab]", "");
    await waitFor("the question", () => h.session.alertText().catch(() => undefined));
    await h.session.acceptAlert();
    await waitFor("the GitLab row to go", async () => (await run(h, `return document.querySelector("[data-connection=gitlab]") === null`)) === true);

    const consoleSeen = await run<string[]>(h, "return window.__consoleSeen");
    const written = [consoleSeen.join("\n"), h.driverOutput(), JSON.stringify(sink.received())].join("\n");
    for (const name of [...KEYS, "id_ed25519_quillbeck"]) {
      const body = fixture.privateKey(name).split("\n").filter((l) => l && !l.startsWith("-----"));
      for (const line of body) expect(written).not.toContain(line);
    }
  });
});
