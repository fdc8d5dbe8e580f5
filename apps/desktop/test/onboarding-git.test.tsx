// The Git step in the app's router against the bridge test double (the SSH key commands, answered
// per key and host) and the cloud stand-in over real HTTP with emulator tokens: each key tested on
// its own, uploads only for the hosts a key opened, the scan's end, a refused upload, generation
// over an existing key, the primary button per connection state, Skip, and a failed provider
// sign-in coming back through the deep link.
import { call, fail, identity, signInAs, signUp, type Account } from "./stores/cloud-stack";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { randomBytes } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../src/lib/identity", async () => {
  const stack = await import("./stores/cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import type { RouterContext } from "../src/routes/context";
import { createAppRouter } from "../src/routes/router";
import { handleCallback } from "../src/lib/deep-link";
import { BuildSettingsSchema, settings } from "../src/lib/config";
import { KNOWN_HOSTS, type SshKeyInfo, type SshTestResult } from "../src/lib/ssh";
import { useConnectionsStore } from "../src/stores/git-connections";
import { resetOnboardingFingerprintForTests, useOnboardingStore } from "../src/stores/onboarding";

const GITHUB = "github.com";
const GITLAB = "gitlab.com";
const NO_KEYS = "No SSH keys found. Generate one below, or skip this step.";
const SCANNING = "Scanning for SSH keys on this device…";

function sshKey(name: string, fingerprint = `SHA256:${randomBytes(16).toString("base64url")}`): SshKeyInfo {
  const body = randomBytes(24).toString("base64");
  return {
    path: `/home/tester/.ssh/${name}`,
    key_type: "ed25519",
    fingerprint,
    public_key: `ssh-ed25519 AAAAC3Nz${body} ${name}@host`,
    private_key: `-----BEGIN OPENSSH PRIVATE KEY-----\n${randomBytes(48).toString("base64")}\n-----END OPENSSH PRIVATE KEY-----\n`,
    hosts: [],
  };
}

const hi = (username: string | null): SshTestResult => ({ success: true, username, error: null });
const DENIED: SshTestResult = { success: false, username: null, error: "git@host: Permission denied (publickey).\r\n" };

/** Per key path and host: the answer, or a thrown native failure. */
type Answers = Record<string, Partial<Record<string, SshTestResult | "throw">>>;

let bridge: BridgeDouble;
let account: Account;
let scanned: SshKeyInfo[] | "throw";
let answers: Answers;
let opened: string[];
let uploads: Record<string, unknown>[];
const realFetch = globalThis.fetch;

function install() {
  bridge = installBridgeDouble({
    commands: {
      get_machine_fingerprint: () => "cd".repeat(32),
      scan_ssh_keys: () => {
        if (scanned === "throw") throw "Failed to read /home/tester/.ssh: Permission denied";
        return scanned;
      },
      test_ssh_connection: ({ host, privateKeyPath }) => {
        const answer = answers[privateKeyPath]?.[host] ?? DENIED;
        if (answer === "throw") throw "Failed to run ssh: No such file or directory";
        return answer;
      },
      generate_ssh_key: () => {
        throw "Key already exists at ~/.ssh/id_ed25519_quillbeck";
      },
      "shell.open": ({ path }) => void opened.push(path),
    },
  });
}

async function start(seed: { connections?: ("github" | "gitlab")[] } = {}) {
  account = await signUp();
  await call("POST", "/__test/seed", {
    user: {
      id: account.uid,
      email: account.email,
      // A connection alone would count the step as done, and the guard would leave the area.
      onboarding: { team: true, device: true, claude: true, ...(seed.connections ? { git: false } : {}) },
      ...seed,
    },
  });
  await signInAs(account);
  await useOnboardingStore.getState().fetch();
  const context: RouterContext = {
    session: { currentUser: () => identity.currentUser, hasAppUser: () => true, hydrateAppUser: async () => {}, signOut: async () => {} },
    onboarding: { response: () => useOnboardingStore.getState().response, fetch: () => useOnboardingStore.getState().fetch() },
    networkTimeoutMs: 2_000,
  };
  const router = createAppRouter(createMemoryHistory({ initialEntries: ["/onboarding/git"] }), context);
  render(<RouterProvider router={router} />);
  await act(() => router.load());
  await screen.findByRole("heading", { name: "Connect Git" });
  return router;
}

const scanEnded = () => waitFor(() => expect(screen.queryByText(SCANNING)).toBeNull(), { timeout: 5_000 });
const primary = () =>
  screen.getByRole("button", { name: /^(Continue|Continue with SSH only|Uploading…)$/ }) as HTMLButtonElement;
const cards = () =>
  [...document.querySelectorAll("[data-slot=git-host-card]")].map((c) => ({
    name: c.querySelector("[data-slot=git-host-name]")!.textContent,
    key: c.querySelector("[data-slot=key]")!.textContent,
    fingerprint: c.querySelector("[data-slot=fingerprint]")!.textContent,
  }));
const storedKeys = async () =>
  (await call<{ sshKeys: { userId: string; provider: string; fingerprint: string }[] }>("GET", "/__test/state")).sshKeys
    .filter((k) => k.userId === account.uid)
    .map((k) => [k.provider, k.fingerprint]);
/** One scanned key, which GitHub lets in as "octo-cat". */
function oneKeyOpeningGitHub(): void {
  const key = sshKey("id_ed25519");
  scanned = [key];
  answers = { [key.path]: { [GITHUB]: hi("octo-cat") } };
}
const testCalls = () => bridge.calls.filter((c) => c.cmd === "test_ssh_connection").map((c) => c.args);

beforeEach(() => {
  scanned = [];
  answers = {};
  opened = [];
  uploads = [];
  resetOnboardingFingerprintForTests();
  useOnboardingStore.setState({ response: null, gitError: null });
  useConnectionsStore.setState({ connections: [] });
  // The upload bodies as sent (the stand-in keeps only what it stores).
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    if (String(input).endsWith("/auth/ssh-keys") && init?.method === "POST") uploads.push(JSON.parse(String(init.body)));
    return realFetch(input, init);
  }) as typeof fetch;
  install();
});
afterEach(async () => {
  globalThis.fetch = realFetch;
  bridge.uninstall();
  await call("DELETE", "/__test/fail");
});

describe("the known hosts", () => {
  it("are GitHub's and GitLab's SSH hosts of the build settings, in that order", () => {
    expect(KNOWN_HOSTS.map(({ host, provider, label, iconBackground }) => [host, provider, label, iconBackground])).toEqual([
      [GITHUB, "github", "GitHub", "#1A1A1A"],
      [GITLAB, "gitlab", "GitLab", "#FC6D26"],
    ]);
  });

  it.each([[["github.com"]], [["gitlab.com"]], [[]], [["git.example.org", "gitlab.com"]]])(
    "the settings check refuses %j",
    (gitSshHosts) => {
      expect(BuildSettingsSchema.safeParse(settings).success).toBe(true);
      expect(BuildSettingsSchema.safeParse({ ...settings, gitSshHosts }).success).toBe(false);
    },
  );
});

describe("the scan", () => {
  const work = sshKey("id_ed25519");
  const personal = sshKey("id_rsa");
  it.each<{
    what: string;
    keys: SshKeyInfo[] | "throw";
    answers: Answers;
    text: string;
    cards: { name: string; key: string }[];
    uploads: [string, string | null][];
  }>([
    { what: "no keys", keys: [], answers: {}, text: NO_KEYS, cards: [], uploads: [] },
    {
      what: "one key passing GitHub only",
      keys: [work],
      answers: { [work.path]: { [GITHUB]: hi("octo-cat") } },
      text: "We detected SSH keys on this device. You can optionally authorize OAuth for richer integration.",
      cards: [{ name: "octo-cat · GitHub", key: work.path }],
      uploads: [["github", "octo-cat"]],
    },
    {
      what: "a passing test without a user name",
      keys: [work],
      answers: { [work.path]: { [GITLAB]: hi(null) } },
      text: "We detected SSH keys on this device. You can optionally authorize OAuth for richer integration.",
      cards: [{ name: "GitLab · GitLab", key: work.path }],
      uploads: [["gitlab", null]],
    },
    {
      what: "each key tested on its own: one per host, a failed call counting as failed",
      keys: [work, personal],
      answers: { [work.path]: { [GITHUB]: "throw", [GITLAB]: hi("jane") }, [personal.path]: { [GITHUB]: hi("octo-cat") } },
      text: "We detected SSH keys on this device. You can optionally authorize OAuth for richer integration.",
      cards: [
        { name: "octo-cat · GitHub", key: personal.path },
        { name: "jane · GitLab", key: work.path },
      ],
      uploads: [["gitlab", "jane"], ["github", "octo-cat"]],
    },
    { what: "a failed scan", keys: "throw", answers: {}, text: NO_KEYS, cards: [], uploads: [] },
  ])("$what", async (c) => {
    scanned = c.keys;
    answers = c.answers;
    const router = await start();
    await scanEnded();
    expect(screen.getByText(c.text)).toBeTruthy();
    expect(cards().map(({ name, key }) => ({ name, key }))).toEqual(c.cards);
    if (c.keys === "throw") expect(screen.getByRole("alert").textContent).toBe("Failed to scan SSH keys");
    const keys = c.keys === "throw" ? [] : c.keys;
    // Two tests per key, each naming its key.
    expect(testCalls()).toEqual(
      expect.arrayContaining(keys.flatMap((k) => [GITHUB, GITLAB].map((host) => ({ host, privateKeyPath: k.path })))),
    );
    expect(testCalls()).toHaveLength(keys.length * 2);
    expect(primary().disabled).toBe(c.uploads.length === 0);
    if (c.uploads.length === 0) return;

    await act(async () => fireEvent.click(primary()));
    await waitFor(() => expect(router.state.location.pathname).toBe("/onboarding/complete"));
    expect(uploads.map((u) => [u.provider, u.providerUsername])).toEqual(c.uploads);
    const byFingerprint = new Map(keys.map((k) => [k.fingerprint, k]));
    for (const u of uploads) {
      const key = byFingerprint.get(u.sshKeyFingerprint as string)!;
      expect(Object.keys(u)).toEqual(["host", "provider", "sshPrivateKey", "sshPublicKey", "sshKeyFingerprint", "providerUsername"]);
      expect(u).toMatchObject({
        host: u.provider === "github" ? GITHUB : GITLAB,
        sshPrivateKey: key.private_key,
        sshPublicKey: key.public_key,
      });
    }
    expect(await storedKeys()).toEqual(uploads.map((u) => [u.provider, u.sshKeyFingerprint]));
  });

  it("shows the scanning text until the last test ends, with tests ending out of order", async () => {
    const first = sshKey("id_ed25519");
    const second = sshKey("id_rsa", "");
    scanned = [first, second];
    const pending: { args: Record<string, string>; resolve(r: SshTestResult): void }[] = [];
    bridge.handle(
      "test_ssh_connection",
      (args) => new Promise<SshTestResult>((resolve) => pending.push({ args, resolve })),
    );
    await start();
    await waitFor(() => expect(pending).toHaveLength(4));
    const settle = async (path: string, host: string, result: SshTestResult) =>
      act(async () => pending.find((p) => p.args.privateKeyPath === path && p.args.host === host)!.resolve(result));
    await settle(second.path, GITLAB, DENIED);
    await settle(second.path, GITHUB, hi("octo-cat"));
    await settle(first.path, GITLAB, DENIED);
    // The second key is done; the first still waits on GitHub.
    expect(screen.getByText(SCANNING)).toBeTruthy();
    expect(screen.getByText("Scanning for SSH keys…")).toBeTruthy();
    expect(cards()).toEqual([]);
    await settle(first.path, GITHUB, DENIED);
    await scanEnded();
    // An empty fingerprint still gets its card.
    expect(cards()).toEqual([{ name: "octo-cat · GitHub", key: second.path, fingerprint: "" }]);
  });
});

describe("actions", () => {
  it("a refused upload stops the uploads with its status and stays on the step", async () => {
    const a = sshKey("id_ed25519");
    const b = sshKey("id_rsa");
    scanned = [a, b];
    answers = { [a.path]: { [GITHUB]: hi("octo-cat") }, [b.path]: { [GITLAB]: hi("jane") } };
    const router = await start();
    await scanEnded();
    await fail("POST", "/auth/ssh-keys", 500);
    await act(async () => fireEvent.click(primary()));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("SSH key upload failed: 500"));
    expect(uploads).toHaveLength(1);
    expect(router.state.location.pathname).toBe("/onboarding/git");
    expect(primary().disabled).toBe(false);
    expect(await storedKeys()).toEqual([]);
  });

  it("Generate over an existing own key: the fixed text, the key list as it was", async () => {
    oneKeyOpeningGitHub();
    await start();
    await scanEnded();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Generate" })));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Failed to generate key"));
    expect(bridge.calls.filter((c) => c.cmd === "generate_ssh_key").map((c) => c.args)).toEqual([{ comment: "quillbeck" }]);
    expect(bridge.calls.filter((c) => c.cmd === "scan_ssh_keys")).toHaveLength(1);
    expect(cards().map((c) => c.name)).toEqual(["octo-cat · GitHub"]);
    expect((screen.getByRole("button", { name: "Generate" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each<[string, ("github" | "gitlab")[], string]>([
    ["no connection", [], "Continue with SSH only"],
    ["a GitHub connection", ["github"], "Continue"],
    ["a GitLab connection", ["gitlab"], "Continue"],
  ])("the primary button with %s", async (_what, connections, label) => {
    oneKeyOpeningGitHub();
    await start({ connections });
    await scanEnded();
    await waitFor(() => expect(primary().textContent).toBe(label));
    expect(screen.queryByText("OAuth authorized") !== null).toBe(connections.includes("github"));
  });

  it("Skip for now stays on the step while it is unsatisfied; Back goes to the Claude step", async () => {
    const router = await start();
    await scanEnded();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Skip for now" })));
    await waitFor(() => expect(useOnboardingStore.getState().loading).toBe(false));
    expect(router.state.location.pathname).toBe("/onboarding/git");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Back" })));
    await waitFor(() => expect(router.state.location.pathname).toBe("/onboarding/claude"));
  });

  it("a provider sign-in failing in the browser shows the deep link's message, not OAuth authorized", async () => {
    oneKeyOpeningGitHub();
    await start();
    await scanEnded();
    const authorize = screen.getByRole("button", { name: "Authorize" }) as HTMLButtonElement;
    await act(async () => fireEvent.click(authorize));
    await waitFor(() => expect(opened).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Opening…" })).toBeTruthy();
    // The step's own reload of the connection list ends nothing.
    await act(() => useConnectionsStore.getState().hydrate());
    expect(screen.getByRole("button", { name: "Opening…" })).toBeTruthy();

    await call("POST", "/__test/oauth", { status: "error", reason: "denied" });
    const reply = await realFetch(opened[0]!, { redirect: "manual" });
    await act(() => handleCallback(reply.headers.get("location")!));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("GitHub sign-in failed: denied"));
    expect(screen.getByRole("button", { name: "Authorize" })).toBeTruthy();
    expect(screen.queryByText("OAuth authorized")).toBeNull();
  });
});
