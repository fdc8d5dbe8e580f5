// The Git step in the real window: a temporary HOME whose .ssh holds three keys made by the real
// ssh-keygen, and a fake `ssh` first on the host's PATH that lets each Git host in with the keys
// listed for it only. Each key is tested on its own, so each card shows the key that opened its
// host and "Continue" uploads exactly those pairs; OAuth comes back through the deep link handed
// to a second launch; a failed provider sign-in shows its message; "Generate" makes the app's own
// key. No private key reaches the page's console, the host's output or the crash sink.
import { existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { startCrashSink, type CrashSink } from "@quillbeck/standin-crash-sink";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, startProcess, waitFor } from "../lib/processes.ts";
import { KEYS, makeHome } from "./git-ssh-fixtures.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const PASSWORD = "correct-horse-1";
const dsnKey = "0123456789abcdef0123456789abcdef";

interface Card {
  provider: string;
  name: string;
  key: string;
  fingerprint: string;
  authorized: boolean;
}

describe("the Git step in the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let sink: CrashSink;

  beforeAll(async () => {
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: "/nonexistent", log: () => {} });
    sink = await startCrashSink({ dsn: `http://${dsnKey}@127.0.0.1:1/7`, port: 0 });
    desktop = await startDesktop();
  }, 120_000);
  afterAll(async () => {
    await desktop?.stop();
    await sink?.close();
    await cloud?.close();
    await emulator?.stop();
  });

  const control = (path: string, body: unknown) =>
    fetch(`${cloud.url}/__test/${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

  /** A new user whose onboarding waits only on the Git step, signed in on a new launch in `fixture`'s home. */
  async function signedInOnGitStep(fixture: ReturnType<typeof makeHome>): Promise<{ host: Host; uid: string }> {
    const account = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    await control("seed", { user: { id: account.uid, email: account.email, onboarding: { team: true, device: true, claude: true } } });
    const host = await launchHost(desktop, {
      home: fixture.home,
      env: {
        PATH: `${fixture.bin}:${process.env.PATH}`,
        QUILLBECK_TEST_CRASH_REPORT_DSN: `http://${dsnKey}@127.0.0.1:${sink.port}/7`,
      },
    });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
    await host.session.execute(`
      window.__consoleSeen = [];
      for (const m of ["debug", "log", "info", "warn", "error"]) {
        const real = console[m].bind(console);
        console[m] = (...args) => { window.__consoleSeen.push(args.map(String).join(" ")); real(...args); };
      }`);
    await waitFor("the login screen", async () =>
      (await host.session.execute(`return document.querySelector("[data-screen]")?.getAttribute("data-screen")`)) === "login");
    await fillAndSubmit(host, { email: account.email, password: PASSWORD }, "Sign In");
    await waitFor("the Git step", async () => (await host.session.url()).endsWith("#/onboarding/git"));
    return { host, uid: account.uid };
  }

  const cards = (host: Host) =>
    host.session.execute<Card[]>(`
      return [...document.querySelectorAll("[data-slot=git-host-card]")].map((c) => ({
        provider: c.dataset.provider,
        name: c.querySelector("[data-slot=git-host-name]").textContent,
        key: c.querySelector("[data-slot=key]").textContent,
        fingerprint: c.querySelector("[data-slot=fingerprint]").textContent,
        authorized: !!c.querySelector("[data-slot=oauth-authorized]"),
      }));`);
  const scanned = (host: Host) =>
    waitFor("the scan to end", async () =>
      await host.session.execute<boolean>(`return !document.querySelector("[data-slot=scanning]") && !!document.querySelector("[data-screen=onboarding-git]")`), 20_000);
  const click = (host: Host, selector: string, text: string) =>
    host.session.execute(
      `[...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1]).click()`,
      selector,
      text,
    );
  const buttonTexts = (host: Host) =>
    host.session.execute<string[]>(`return [...document.querySelectorAll("button")].map((b) => b.textContent.trim())`);
  const alertText = (host: Host) => host.session.execute<string | null>(`return document.querySelector("[role=alert]")?.textContent ?? null`);

  /** Presses "Authorize" on GitHub's card, follows the opened address and hands its redirect to a second launch. */
  async function authorizeGitHub(host: Host, fixture: ReturnType<typeof makeHome>): Promise<string> {
    const before = fixture.opened().length;
    await click(host, "[data-provider=github] button", "Authorize");
    const address = await waitFor("the authorisation page to be opened", () => fixture.opened().slice(before)[0]);
    expect(address.startsWith(`${cloud.url}/fake-oauth/github/authorize?`)).toBe(true);
    const reply = await fetch(address, { redirect: "manual" });
    const link = reply.headers.get("location")!;
    const second = startProcess(hostBinary, [link], { env: host.env });
    const code = await new Promise<number | null>((ok) => second.child.once("exit", (c) => ok(c)));
    expect(code, second.output()).toBe(0);
    return link;
  }

  it("tests each key on its own, authorizes GitHub, and uploads only the keys that opened a host", async () => {
    const fixture = makeHome();
    const { host, uid } = await signedInOnGitStep(fixture);
    try {
      await scanned(host);
      const expectedCards = (authorized: boolean): Card[] => [
        { provider: "github", name: "qb-tester · GitHub", key: join(fixture.ssh, "id_ed25519"), fingerprint: fixture.fingerprint("id_ed25519"), authorized },
        { provider: "gitlab", name: "qb-tester · GitLab", key: join(fixture.ssh, "id_rsa"), fingerprint: fixture.fingerprint("id_rsa"), authorized: false },
      ];
      expect(await cards(host)).toEqual(expectedCards(false));
      expect(await buttonTexts(host)).toContain("Continue with SSH only");

      const link = await authorizeGitHub(host, fixture);
      expect(link).toBe("quillbeck://oauth/callback?provider=github&status=connected");
      await waitFor("OAuth authorized", async () => (await cards(host))[0]?.authorized === true);
      expect(await cards(host)).toEqual(expectedCards(true));
      expect(await buttonTexts(host)).toContain("Continue");

      await click(host, "button", "Continue");
      await waitFor("the summary", async () => (await host.session.url()).endsWith("#/onboarding/complete"));
      const stored = [...cloud.state.sshKeys.values()].filter((k) => k.userId === uid).map((k) => [k.provider, k.fingerprint]);
      expect(stored.sort()).toEqual([
        ["github", fixture.fingerprint("id_ed25519")],
        ["gitlab", fixture.fingerprint("id_rsa")],
      ]);
      expect([...cloud.state.sshKeys.values()].some((k) => k.fingerprint === fixture.fingerprint("id_ecdsa"))).toBe(false);
      // Each test named its key.
      const runs = readFileSync(join(fixture.root.path, "ssh.log"), "utf8").split("\n").filter(Boolean);
      expect(runs.length).toBeGreaterThanOrEqual(6);
      for (const run of runs) expect(run).toMatch(/ -i \S+\/\.ssh\/id_(ed25519|rsa|ecdsa) -o IdentitiesOnly=yes git@git(hub|lab)\.com$/);

      const consoleSeen = await host.session.execute<string[]>("return window.__consoleSeen");
      const written = [consoleSeen.join("\n"), host.driverOutput(), JSON.stringify(sink.received())].join("\n");
      for (const name of KEYS) {
        const body = fixture.privateKey(name).split("\n").filter((l) => l && !l.startsWith("-----"));
        for (const line of body) expect(written).not.toContain(line);
      }
    } finally {
      await host.stop();
      fixture.root.remove();
    }
  });

  it("shows a failed provider sign-in, and generates the app's own key, which no host knows yet", async () => {
    const fixture = makeHome();
    const { host } = await signedInOnGitStep(fixture);
    try {
      await scanned(host);
      await control("oauth", { status: "error", reason: "denied" });
      const link = await authorizeGitHub(host, fixture);
      expect(link).toBe("quillbeck://oauth/callback?provider=github&status=error&reason=denied");
      await waitFor("the sign-in failure", async () => (await alertText(host)) === "GitHub sign-in failed: denied");
      expect((await cards(host)).some((c) => c.authorized)).toBe(false);
      expect(await buttonTexts(host)).toContain("Authorize");

      // The key argument reaches ssh only as a regular file of ~/.ssh, and only as text.
      const runsSoFar = readFileSync(join(fixture.root.path, "ssh.log"), "utf8");
      const invoke = (args: object) =>
        host.session.evaluate(`window.__QUILLBECK__.invoke("test_ssh_connection", ${JSON.stringify(args)})`);
      for (const privateKeyPath of ["/etc/passwd", `${fixture.ssh}/../.ssh`, "id_ed25519"])
        expect((await invoke({ host: "github.com", privateKeyPath })).err).toBe("Failed to run ssh: invalid key path");
      expect((await invoke({ host: "github.com", privateKeyPath: 7 })).err).toMatch(/privateKeyPath/);
      expect(readFileSync(join(fixture.root.path, "ssh.log"), "utf8")).toBe(runsSoFar);

      const before = (await cards(host)).map((c) => c.key);
      await click(host, "button", "Generate");
      const own = join(fixture.ssh, "id_ed25519_quillbeck");
      await waitFor("the new key", () => existsSync(`${own}.pub`));
      await waitFor("the scan after generating", async () => (await buttonTexts(host)).includes("Generate"), 20_000);
      await scanned(host);
      expect(statSync(own).mode & 0o777).toBe(0o600);
      expect(readFileSync(`${own}.pub`, "utf8").trim().endsWith(" quillbeck")).toBe(true);
      expect((await cards(host)).map((c) => c.key)).toEqual(before);
      const runs = readFileSync(join(fixture.root.path, "ssh.log"), "utf8");
      expect(runs).toContain(`-i ${own} -o IdentitiesOnly=yes git@github.com`);
    } finally {
      await host.stop();
      fixture.root.remove();
    }
  });
});
