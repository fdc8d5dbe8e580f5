// The "Git & SSH" panel against the bridge test double (the three SSH commands, answered per key
// path and host) and the cloud stand-in over real HTTP with emulator tokens: the stored key list,
// its row tests and removal, the scan and the generation uploading only keys whose own test
// passed, the OAuth connections and the identity form.
import { call, fail, signInAs, signUp, type Account } from "../stores/cloud-stack";
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { randomBytes } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("../stores/cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { GitSshPanel } from "../../src/components/settings/git-ssh/git-ssh-panel";
import { ProviderIcon } from "../../src/components/settings/git-ssh/provider-icon";
import { settleGitOAuth } from "../../src/lib/auth-git-oauth";
import type { SshKeyInfo, SshTestResult } from "../../src/lib/ssh";
import { useConnectionsStore } from "../../src/stores/git-connections";

const GITHUB = "github.com";
const GITLAB = "gitlab.com";
const NO_ROWS = "No SSH keys connected. Scan for existing keys or generate a new one.";

function sshKey(name: string): SshKeyInfo {
  return {
    path: `/home/tester/.ssh/${name}`,
    key_type: "ed25519",
    fingerprint: `SHA256:${randomBytes(16).toString("base64url")}`,
    public_key: `ssh-ed25519 AAAAC3Nz${randomBytes(24).toString("base64")} ${name}@host`,
    private_key: `-----BEGIN OPENSSH PRIVATE KEY-----\n${randomBytes(48).toString("base64")}\n-----END OPENSSH PRIVATE KEY-----\n`,
    hosts: [],
  };
}
const hi = (username: string | null): SshTestResult => ({ success: true, username, error: null });
const DENIED: SshTestResult = { success: false, username: null, error: "Permission denied (publickey)." };

let bridge: BridgeDouble;
let account: Account;
let scanned: SshKeyInfo[];
let generated: SshKeyInfo | null;
/** Per key path ("" for none) and host: the answer, or a thrown native failure. */
let answers: Record<string, Partial<Record<string, SshTestResult | "throw">>>;
let uploads: Record<string, unknown>[];
let running: number;
let overlapped: boolean;
const realFetch = globalThis.fetch;

beforeEach(async () => {
  scanned = [];
  generated = null;
  answers = {};
  uploads = [];
  running = 0;
  overlapped = false;
  bridge = installBridgeDouble({
    commands: {
      scan_ssh_keys: () => scanned,
      generate_ssh_key: () => generated ?? (() => { throw "Key already exists"; })(),
      test_ssh_connection: async ({ host, privateKeyPath }) => {
        if (++running > 1) overlapped = true;
        await new Promise((r) => setTimeout(r, 5));
        running--;
        const answer = answers[privateKeyPath ?? ""]?.[host] ?? DENIED;
        if (answer === "throw") throw "Failed to run ssh";
        return answer;
      },
      "shell.open": () => undefined,
    },
  });
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    if (String(input).endsWith("/auth/ssh-keys") && init?.method === "POST") uploads.push(JSON.parse(String(init.body)));
    return realFetch(input, init);
  }) as typeof fetch;
  account = await signUp();
  await call("POST", "/__test/seed", { user: { id: account.uid, email: account.email } });
  await signInAs(account);
  useConnectionsStore.setState({ connections: [], loading: false, error: null });
  vi.spyOn(window, "confirm").mockReturnValue(true);
});
afterEach(async () => {
  globalThis.fetch = realFetch;
  vi.restoreAllMocks();
  await call("DELETE", "/__test/fail");
});

const storedKeys = async () =>
  (await call<{ sshKeys: { userId: string; provider: string; fingerprint: string }[] }>("GET", "/__test/state")).sshKeys
    .filter((k) => k.userId === account.uid)
    .map((k) => [k.provider, k.fingerprint]);
const store = (provider: string, key = sshKey("id_stored")) =>
  call("POST", "/auth/ssh-keys", {
    provider,
    sshPrivateKey: key.private_key,
    sshPublicKey: key.public_key,
    sshKeyFingerprint: key.fingerprint,
    providerUsername: null,
  }, account);
const click = (name: string) => act(async () => fireEvent.click(screen.getByRole("button", { name })));
async function show() {
  const view = render(<GitSshPanel />);
  await waitFor(() => expect(screen.queryByText("Loading SSH keys...")).toBeNull());
  return view;
}
const notice = () => document.querySelector("[data-section=ssh-keys] pre")?.textContent ?? null;
const testCalls = () => bridge.calls.filter((c) => c.cmd === "test_ssh_connection").map((c) => c.args);
const idle = () => waitFor(() => expect(screen.getByRole("button", { name: "Scan for Keys" })).toBeTruthy(), { timeout: 5000 });

describe("the stored keys", () => {
  it("a failed load shows its status", async () => {
    await fail("GET", "/auth/ssh-keys", 503);
    await show();
    expect(screen.getByRole("alert").textContent).toBe("Failed to load SSH keys (503)");
  });

  it("row tests: the provider's host without a key path; the four readings; an unknown provider tests nothing", async () => {
    await store("github");
    await show();
    const row = () => document.querySelector("[data-section=ssh-keys] li [data-test-result]")?.textContent;
    const cases: [SshTestResult | "throw", string][] = [
      [hi("qb-tester"), "Connected as @qb-tester"],
      [hi(null), "Connected"],
      [{ success: false, username: null, error: "git@github.com: Permission denied" }, "Not reachable: git@github.com: Permission denied"],
      ["throw", "Not reachable: Failed to run ssh"],
    ];
    for (const [answer, text] of cases) {
      answers = { "": { [GITHUB]: answer } };
      await click("Test");
      await waitFor(() => expect(row()).toBe(text));
    }
    expect(testCalls().every((a) => JSON.stringify(a) === JSON.stringify({ host: GITHUB }))).toBe(true);
  });

  it("a row of another provider tests nothing", async () => {
    globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) =>
      String(input).endsWith("/auth/ssh-keys") && !init?.method
        ? new Response(JSON.stringify([{ id: "k1", provider: "bitbucket", providerUserId: null, sshKeyFingerprint: "SHA256:x", hasOAuth: false }]))
        : realFetch(input, init)) as typeof fetch;
    await show();
    expect(screen.getByText("Bitbucket")).toBeTruthy();
    await click("Test");
    expect(testCalls()).toEqual([]);
  });

  it("Remove: no sends nothing; a failed removal shows its status in place of the list; a removal drops the row", async () => {
    await store("github");
    await show();
    vi.mocked(window.confirm).mockReturnValueOnce(false);
    await click("Remove");
    expect(window.confirm).toHaveBeenCalledWith("Remove this SSH key connection?");
    expect(await storedKeys()).toHaveLength(1);

    await click("Remove");
    await waitFor(() => expect(screen.queryByText("Remove")).toBeNull());
    expect(await storedKeys()).toEqual([]);
    expect(await screen.findByText(NO_ROWS)).toBeTruthy();
  });

  it("a failed DELETE replaces the list by its error", async () => {
    await store("gitlab");
    await show();
    await fail("DELETE", "/auth/ssh-keys/:keyId", 500);
    await click("Remove");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Failed to remove key (500)"));
    expect(screen.queryByRole("button", { name: "Remove" })).toBeNull();
  });
});

describe("scanning and generating", () => {
  it("no keys gives the notice", async () => {
    await show();
    await click("Scan for Keys");
    await idle();
    expect(notice()).toBe("No SSH keys found on this machine.");
  });

  it("tests each key with its own path one at a time and uploads only the one that passed, without host", async () => {
    const [a, b] = [sshKey("id_ed25519"), sshKey("id_rsa")];
    scanned = [a, b];
    answers = { [b.path]: { [GITHUB]: hi("qb-tester") }, [a.path]: { [GITLAB]: "throw" } };
    await show();
    await click("Scan for Keys");
    await idle();
    expect(overlapped).toBe(false);
    expect(testCalls()).toEqual([
      { host: GITHUB, privateKeyPath: a.path },
      { host: GITLAB, privateKeyPath: a.path },
      { host: GITHUB, privateKeyPath: b.path },
      { host: GITLAB, privateKeyPath: b.path },
    ]);
    expect(uploads).toHaveLength(1);
    expect(uploads[0]).not.toHaveProperty("host");
    expect(uploads[0]).toMatchObject({ provider: "github", sshKeyFingerprint: b.fingerprint, providerUsername: "qb-tester" });
    expect(await storedKeys()).toEqual([["github", b.fingerprint]]);
    // The list reloaded.
    expect(screen.getByText("Github")).toBeTruthy();
  });

  it("a refused upload shows the reply's text and the later uploads still go out", async () => {
    const [a, b] = [sshKey("id_ed25519"), sshKey("id_rsa")];
    scanned = [a, b];
    answers = { [a.path]: { [GITHUB]: hi(null) }, [b.path]: { [GITLAB]: hi(null) } };
    await fail("POST", "/auth/ssh-keys", 403, { body: { error: "quota" } });
    await show();
    await click("Scan for Keys");
    await idle();
    expect(uploads).toHaveLength(2);
    expect(notice()).toBe('Upload failed: {"error":"quota"}');
    expect(await storedKeys()).toEqual([["gitlab", b.fingerprint]]);
  });

  it("Generate Key shows the public key on the notice's second line and uploads nothing its own test did not open", async () => {
    generated = sshKey("id_ed25519_quillbeck");
    await show();
    await click("Generate Key");
    await waitFor(() => expect(screen.getByRole("button", { name: "Generate Key" })).toBeTruthy());
    expect(notice()!.split("\n")).toEqual(["Key generated. Add this public key to your Git provider:", generated.public_key]);
    expect(uploads).toEqual([]);
    expect(testCalls().map((a) => a.privateKeyPath)).toEqual([generated.path, generated.path]);

    // After an upload that failed, the notice still names the key.
    answers = { [generated.path]: { [GITHUB]: hi(null) } };
    await fail("POST", "/auth/ssh-keys", 500);
    await click("Generate Key");
    await waitFor(() => expect(screen.getByRole("button", { name: "Generate Key" })).toBeTruthy());
    expect(uploads).toHaveLength(1);
    expect(notice()!.split("\n")[1]).toBe(generated.public_key);
  });
});

describe("ProviderIcon", () => {
  it.each([
    ["github", "#1A1A1A", ""],
    ["gitlab", "#E24329", ""],
    ["bitbucket", "#F0EEE9", "BI"],
  ])("%s on %s", (provider, background, text) => {
    const { container } = render(<ProviderIcon provider={provider} />);
    const tile = container.firstElementChild as HTMLElement;
    expect(tile.style.backgroundColor).toBe(
      `rgb(${[1, 3, 5].map((i) => parseInt(background.slice(i, i + 2), 16)).join(", ")})`,
    );
    expect(tile.textContent).toBe(text);
    expect(tile.querySelector("svg") !== null).toBe(text === "");
  });
});

describe("API connections and the identity form", () => {
  it("Connect GitHub is hidden while connected; focus reloads only while shown; no disconnects nothing", async () => {
    await call("POST", "/__test/seed", { user: { id: account.uid, email: account.email, connections: ["github"] } });
    const hydrate = vi.spyOn(useConnectionsStore.getState(), "hydrate");
    useConnectionsStore.setState({ hydrate });
    const view = await show();
    await waitFor(() => expect(document.querySelector("[data-connection=github]")).not.toBeNull());
    expect(screen.queryByRole("button", { name: "Connect GitHub" })).toBeNull();
    expect(screen.getByRole("button", { name: "Connect GitLab" })).toBeTruthy();
    const calls = hydrate.mock.calls.length;
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(hydrate.mock.calls.length).toBe(calls + 1);

    vi.mocked(window.confirm).mockReturnValueOnce(false);
    await click("Disconnect");
    expect(window.confirm).toHaveBeenCalledWith("Disconnect this account?");
    expect(document.querySelector("[data-connection=github]")).not.toBeNull();

    view.unmount();
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(hydrate.mock.calls.length).toBe(calls + 1);
  });

  it("an error callback's message shows in the red box; Opening... meanwhile", async () => {
    await show();
    await click("Connect GitLab");
    await waitFor(() => expect(screen.getByRole("button", { name: "Opening..." })).toBeTruthy());
    await act(async () => settleGitOAuth("gitlab", { connected: false, message: "GitLab sign-in was cancelled" }));
    await waitFor(() =>
      expect(document.querySelector("[data-section=api-connections] [role=alert]")?.textContent).toBe("GitLab sign-in was cancelled"),
    );
  });

  it("Save is enabled only when both fields hold more than blanks", async () => {
    await show();
    const save = () => screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    const section = document.querySelector("[data-section=git-identity]")!;
    const field = (label: string) => section.querySelector(`[aria-label=${label}]`)!;
    for (const [name, email, enabled] of [
      ["", "", false],
      ["Ada", "  ", false],
      ["  ", "ada@example.com", false],
      ["Ada", "ada@example.com", true],
    ] as const) {
      fireEvent.change(field("Name"), { target: { value: name } });
      fireEvent.change(field("Email"), { target: { value: email } });
      expect(save().disabled).toBe(!enabled);
    }
  });
});
