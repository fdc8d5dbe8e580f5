// Deep links: the target of a URL, the dispatch of every form, the ordering of one event's URLs,
// the Git OAuth wait, and tokens kept out of the log.
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";

const identity = vi.hoisted(() => ({ currentUser: { uid: "u1", getIdToken: async () => "id-token" } }));
vi.mock("../src/lib/identity", () => ({
  getIdentityAuth: () => identity,
  initIdentityAuth: async () => identity,
}));

import { OAUTH_STATE_KEY } from "../src/lib/auth-browser-sign-in";
import { GitOAuthError, openGitOAuth, setGitConnectionStores } from "../src/lib/auth-git-oauth";
import { handleCallback, handleUrls, normalise, PENDING_INVITE_KEY, redactDeepLink, registerDeepLinkHandler, type DeepLinkContext } from "../src/lib/deep-link";
import { setLogAdapter } from "../src/lib/logger";
import { useAuthStore } from "../src/stores/auth";
import { useOnboardingStore } from "../src/stores/onboarding";

let logs: string[];
let restoreLog: () => void;
let navigations: [string, Record<string, string> | undefined][];
let ctx: DeepLinkContext;
let handleCustomToken: Mock<(token: string) => Promise<void>>;
type ListMock = Mock<() => Promise<void>>;
let lists: { hydrateConnections: ListMock; refreshConnections: ListMock; hydrateRepos: ListMock };
const calls: string[] = [];

beforeEach(() => {
  sessionStorage.clear();
  calls.length = 0;
  logs = [];
  restoreLog = setLogAdapter((level, ns, _t, values) => logs.push(`${level} [${ns}] ${values.map(String).join(" ")}`));
  navigations = [];
  ctx = { navigate: (to, search) => void navigations.push([to, search]), sessionReady: async () => {} };
  handleCustomToken = vi.fn(async (t: string) => void calls.push(`custom:${t}`));
  useAuthStore.setState({ user: null, appUser: null, ready: true, handleCustomToken });
  useOnboardingStore.setState({ gitError: null });
  lists = {
    hydrateConnections: vi.fn(async () => void calls.push("connections")),
    refreshConnections: vi.fn(async () => void calls.push("refresh-connections")),
    hydrateRepos: vi.fn(async () => void calls.push("repos")),
  };
  setGitConnectionStores(lists);
});
afterEach(() => restoreLog());

describe("normalise", () => {
  it.each([
    ["quillbeck://auth/callback?state=x", "auth/callback"],
    ["quillbeck:auth/callback", "auth/callback"],
    ["quillbeck:///auth/callback", "auth/callback"],
    ["quillbeck:////auth//callback/", "auth//callback"],
    ["quillbeck://invite/abc/", "invite/abc"],
    ["quillbeck://invite/abc/def", "invite/abc/def"],
    ["quillbeck://invite/", "invite"],
    ["quillbeck://", ""],
  ])("%s → %s", (raw, target) => {
    expect(normalise(new URL(raw))).toBe(target);
  });

  it("handles a 200,000-character link at once (a quadratic pattern would run for minutes)", async () => {
    const path = `${"/".repeat(100_000)}x${"/".repeat(100_000)}`;
    expect(normalise(new URL(`quillbeck://nowhere${path}`))).toBe("nowhere/x");
    expect(normalise(new URL(`quillbeck://nowhere/a${path}`))).toBe(`nowhere/a${"/".repeat(100_000)}x`);
    await handleUrls([`quillbeck://nowhere${path}?token=long-secret&${"a.".repeat(50_000)}=b@c`], ctx);
    expect(logs.join("\n")).not.toMatch(/secret/);
  });
});

describe("handleCallback", () => {
  it("ignores what does not parse or has another scheme, without a log line", async () => {
    for (const raw of ["not a url", "https://example.com/auth/callback?state=x&customToken=t", "quillbeck-app://localhost/"])
      await handleCallback(raw, ctx);
    expect(logs).toEqual([]);
    expect(navigations).toEqual([]);
  });

  it.each([
    { name: "matching state", stored: "X", url: "quillbeck://auth/callback?state=X&customToken=T", signsIn: true, storedAfter: null },
    { name: "other state", stored: "Y", url: "quillbeck://auth/callback?state=X&customToken=T", signsIn: false, storedAfter: "Y" },
    { name: "no token", stored: "X", url: "quillbeck://auth/callback?state=X", signsIn: false, storedAfter: "X" },
    { name: "nothing stored", stored: null, url: "quillbeck://auth/callback?state=X&customToken=T", signsIn: false, storedAfter: null },
  ])("sign-in callback, $name", async ({ stored, url, signsIn, storedAfter }) => {
    if (stored) sessionStorage.setItem(OAUTH_STATE_KEY, stored);
    await handleCallback(url, ctx);
    expect(handleCustomToken.mock.calls).toEqual(signsIn ? [["T"]] : []);
    expect(sessionStorage.getItem(OAUTH_STATE_KEY)).toBe(storedAfter);
    if (!signsIn) expect(logs).toContain("warn [deep-link] auth callback: state mismatch or missing token");
  });

  it.each([
    { url: "quillbeck://invite/accept?token=abc", signedIn: false, token: "abc" },
    { url: "quillbeck://invite/abc/def", signedIn: false, token: "abc/def" },
    { url: "quillbeck://invite/xyz", signedIn: true, token: "xyz" },
    { url: "quillbeck://invite/accept?token=t%2F1", signedIn: true, token: "t/1" },
  ])("invitation $url, signed in: $signedIn", async ({ url, signedIn, token }) => {
    if (signedIn) useAuthStore.setState({ user: { uid: "u1", email: null, displayName: null, photoURL: null } });
    await handleCallback(url, ctx);
    if (signedIn) {
      expect(navigations).toEqual([["/onboarding/team", { join: token }]]);
      expect(sessionStorage.getItem(PENDING_INVITE_KEY)).toBeNull();
    } else {
      expect(navigations).toEqual([["/login", undefined]]);
      expect(sessionStorage.getItem(PENDING_INVITE_KEY)).toBe(token);
    }
  });

  it.each([
    { url: "quillbeck://invite/accept", log: null },
    { url: "quillbeck://invite/", log: "warn [deep-link] unrecognized: quillbeck://invite" },
    { url: "quillbeck://auth/reset-complete", log: "info [deep-link] password updated" },
    { url: "quillbeck://auth/verify-complete", log: "info [deep-link] email verified" },
    { url: "quillbeck://somewhere/else?customToken=T&x=1", log: "warn [deep-link] unrecognized: quillbeck://somewhere/else?customToken=***&x=1" },
  ])("$url", async ({ url, log }) => {
    await handleCallback(url, ctx);
    expect(navigations).toEqual([]);
    if (log) expect(logs).toContain(log);
    expect(logs.at(0)).toMatch(/^info \[deep-link\] received: /);
  });

  it.each([
    { url: "quillbeck://oauth/callback?provider=gitlab&status=error", message: "GitLab sign-in failed. Please try again." },
    { url: "quillbeck://oauth/callback?provider=github&status=error&reason=access_denied", message: "GitHub sign-in failed: access_denied" },
    { url: "quillbeck://oauth/callback?provider=bitbucket&status=error", message: "bitbucket sign-in failed. Please try again." },
  ])("OAuth error callback: $message", async ({ url, message }) => {
    await handleCallback(url, ctx);
    expect(useOnboardingStore.getState().gitError).toBe(message);
    expect(calls).toEqual(["refresh-connections"]);
  });

  it("OAuth connected callback reloads connections, then repositories", async () => {
    await handleCallback("quillbeck://oauth/callback?provider=github&status=connected", ctx);
    expect(calls).toEqual(["connections", "repos"]);
    expect(useOnboardingStore.getState().gitError).toBeNull();
  });

  it.each(["quillbeck://oauth/callback?status=connected", "quillbeck://oauth/callback?provider=github&status=maybe"])(
    "OAuth callback without a valid provider or status: %s",
    async (url) => {
      await handleCallback(url, ctx);
      expect(calls).toEqual([]);
      expect(logs).toContain("warn [deep-link] oauth: missing/invalid provider or status");
    },
  );

  it("never logs a custom token, a state or an invitation token", async () => {
    sessionStorage.setItem(OAUTH_STATE_KEY, "state-secret");
    await handleUrls(
      [
        "quillbeck://auth/callback?state=state-secret&customToken=custom-secret",
        "quillbeck://invite/invite-secret",
        "quillbeck://invite/accept?token=invite-secret-2",
        "quillbeck://nowhere?token=x-secret",
      ],
      ctx,
    );
    expect(handleCustomToken).toHaveBeenCalledWith("custom-secret");
    expect(logs.join("\n")).not.toMatch(/secret/);
    expect(redactDeepLink("quillbeck://invite/abc?state=s&customToken=t")).toBe("quillbeck://invite/***?state=***&customToken=***");
  });
});

describe("the deep-link plug-in's events", () => {
  let bridge: BridgeDouble;
  afterEach(() => bridge?.uninstall());

  it("handles one event's URLs one after another, a failing one not stopping the rest", async () => {
    bridge = installBridgeDouble({ allow: [] });
    sessionStorage.setItem(OAUTH_STATE_KEY, "S");
    let release!: () => void;
    handleCustomToken.mockImplementation(async () => {
      calls.push("custom:start");
      await new Promise<void>((r) => (release = r));
      calls.push("custom:end");
      throw Object.assign(new Error("bad token"), { code: "auth/invalid-custom-token" });
    });
    ctx.navigate = (to) => void calls.push(`navigate:${to}`);
    await registerDeepLinkHandler(ctx);
    expect(bridge.listenerCount("deep-link://new-url")).toBe(1);
    bridge.emit("deep-link://new-url", ["quillbeck://auth/callback?state=S&customToken=T", "quillbeck://invite/abc"]);
    await vi.waitFor(() => expect(calls).toEqual(["custom:start"]));
    release();
    await vi.waitFor(() => expect(calls).toEqual(["custom:start", "custom:end", "navigate:/login"]));
    expect(logs.some((l) => l.startsWith("warn [deep-link] handling failed:"))).toBe(true);
  });

  it("waits for the restored session before the first URL", async () => {
    bridge = installBridgeDouble({ allow: [] });
    let ready!: () => void;
    ctx.sessionReady = () => new Promise<void>((r) => (ready = r));
    await registerDeepLinkHandler(ctx);
    bridge.emit("deep-link://new-url", ["quillbeck://invite/abc"]);
    await new Promise((r) => setTimeout(r, 10));
    expect(navigations).toEqual([]);
    useAuthStore.setState({ user: { uid: "u1", email: null, displayName: null, photoURL: null } });
    ready();
    await vi.waitFor(() => expect(navigations).toEqual([["/onboarding/team", { join: "abc" }]]));
  });

  it("logs and goes on when the plug-in is unavailable", async () => {
    await registerDeepLinkHandler(ctx);
    expect(logs.some((l) => l.startsWith("warn [deep-link] plugin unavailable:"))).toBe(true);
  });
});

describe("openGitOAuth", () => {
  let bridge: BridgeDouble;
  beforeEach(() => {
    bridge = installBridgeDouble({ commands: { "shell.open": () => null } });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify({ authUrl: "https://git.example/authorize?state=1" }), { status: 200 })),
    );
  });
  afterEach(() => {
    bridge.uninstall();
    vi.unstubAllGlobals();
  });

  const settled = (p: Promise<unknown>) => {
    const out = { value: "pending" as string };
    p.then(
      () => (out.value = "resolved"),
      (e) => (out.value = `rejected: ${e instanceof GitOAuthError ? e.message : e}`),
    );
    return out;
  };

  it("opens the provider page and resolves on its own provider's connected callback, after the lists reload", async () => {
    const wait = openGitOAuth("github");
    await vi.waitFor(() => expect(bridge.calls).toContainEqual({ cmd: "shell.open", args: { path: "https://git.example/authorize?state=1" } }));
    const state = settled(wait);
    // A reload of the list for another reason, or another provider's callback, settles nothing.
    await lists.hydrateConnections();
    await handleCallback("quillbeck://oauth/callback?provider=gitlab&status=connected", ctx);
    await new Promise((r) => setTimeout(r, 0));
    expect(state.value).toBe("pending");
    await handleCallback("quillbeck://oauth/callback?provider=github&status=connected", ctx);
    await vi.waitFor(() => expect(state.value).toBe("resolved"));
  });

  it("rejects with the message of an error callback", async () => {
    const wait = openGitOAuth("gitlab");
    await vi.waitFor(() => expect(bridge.calls.some((c) => c.cmd === "shell.open")).toBe(true));
    const state = settled(wait);
    await handleCallback("quillbeck://oauth/callback?provider=gitlab&status=error&reason=denied", ctx);
    await vi.waitFor(() => expect(state.value).toBe("rejected: GitLab sign-in failed: denied"));
  });

  it("rejects when the browser cannot be opened", async () => {
    bridge.handle("shell.open", () => {
      throw "shell.open: no handler for https";
    });
    await expect(openGitOAuth("github")).rejects.toBe("shell.open: no handler for https");
  });
});

describe("crash-report breadcrumbs", () => {
  it.each([
    ["POST http://127.0.0.1:8787/invites/abc-123/accept", "POST http://127.0.0.1:8787/invites/***/accept"],
    ["received: quillbeck://invite/abc/def", "received: quillbeck://invite/***/def"],
    ["quillbeck://invite/accept?token=abc", "quillbeck://invite/accept?token=***"],
    ["navigation to #/onboarding/team?join=abc&x=1", "navigation to #/onboarding/team?join=***&x=1"],
    ["http://127.0.0.1:8787/site/invite/abc", "http://127.0.0.1:8787/site/invite/***"],
  ])("%s", async (text, scrubbed) => {
    const { scrubText } = await import("../src/lib/crash-reporting");
    expect(scrubText(text)).toBe(scrubbed);
  });
});
