// Deep links of the `quillbeck` scheme: the browser sign-in's callback, the Git OAuth callback,
// team invitations and the identity service's notices. The boot registers the handler beside the
// session restore; the host queues URLs until the page listens, so a launch URL is not lost.
//
// Tokens never reach a log line: the custom token, the state and invitation tokens are written
// "***".
import { deepLink } from "@quillbeck/framework";
import { useAuthStore } from "../stores/auth";
import { useOnboardingStore } from "../stores/onboarding";
import { OAUTH_STATE_KEY } from "./auth-browser-sign-in";
import { gitConnectionStores, gitOAuthErrorMessage, refreshAfterOAuth, settleGitOAuth } from "./auth-git-oauth";
import { createLogger } from "./logger";

const log = createLogger("deep-link");

export const PENDING_INVITE_KEY = "qb_pending_invite";

/** Where a deep link leads: host and path, without leading or trailing slashes. */
export function normalise(url: URL): string {
  const joined = url.host !== "" ? url.host + url.pathname.replace(/^\/+/, "/") : url.pathname.replace(/^\/+/, "");
  // Trailing slashes cut by hand: /\/+$/ retries at every slash of a long run, in quadratic time.
  let end = joined.length;
  while (end > 0 && joined[end - 1] === "/") end--;
  return joined.slice(0, end).replace(/^\/+/, "");
}

const SECRET_QUERY = /token|state|code|secret/i;

/** A deep link as it may be logged: secret query values and invitation tokens become "***". */
export function redactDeepLink(raw: string): string {
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return "***";
  }
  const target = redactTarget(normalise(url));
  const query = [...url.searchParams.entries()]
    .map(([k, v]) => `${encodeURIComponent(k)}=${SECRET_QUERY.test(k) ? "***" : encodeURIComponent(v)}`)
    .join("&");
  return `${url.protocol}//${target}${query ? `?${query}` : ""}`;
}

function redactTarget(target: string): string {
  return target.startsWith("invite/") && target !== "invite/accept" ? "invite/***" : target;
}

/** What the handler reaches outside itself; tests hand in their own. */
export interface DeepLinkContext {
  navigate(to: string, search?: Record<string, string>): Promise<void> | void;
  /** Resolves once the restored session is known (a launch URL arrives before that). */
  sessionReady(): Promise<void>;
}

async function routerNavigate(to: string, search?: Record<string, string>): Promise<void> {
  const { router } = await import("../routes/app-router");
  await router.navigate({ to, search } as Parameters<typeof router.navigate>[0]);
}

function whenSessionReady(): Promise<void> {
  if (useAuthStore.getState().ready) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useAuthStore.subscribe((s) => {
      if (!s.ready) return;
      stop();
      resolve();
    });
  });
}

const defaultContext: DeepLinkContext = { navigate: routerNavigate, sessionReady: whenSessionReady };

async function handleInvite(token: string, ctx: DeepLinkContext): Promise<void> {
  if (!useAuthStore.getState().user) {
    sessionStorage.setItem(PENDING_INVITE_KEY, token);
    await ctx.navigate("/login");
  } else {
    await ctx.navigate("/onboarding/team", { join: token });
  }
}

/** Handles one deep link; anything unparsable or of another scheme is ignored without a word. */
export async function handleCallback(raw: string, ctx: DeepLinkContext = defaultContext): Promise<void> {
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return;
  }
  if (url.protocol !== "quillbeck:") return;
  const target = normalise(url);
  log.info("received:", redactTarget(target));
  const q = url.searchParams;

  if (target === "auth/callback") {
    const state = q.get("state");
    const customToken = q.get("customToken");
    if (!state || !customToken || state !== sessionStorage.getItem(OAUTH_STATE_KEY)) {
      log.warn("auth callback: state mismatch or missing token");
      return;
    }
    sessionStorage.removeItem(OAUTH_STATE_KEY);
    await useAuthStore.getState().handleCustomToken(customToken);
    return;
  }

  if (target === "oauth/callback") {
    const provider = q.get("provider");
    const status = q.get("status");
    if (!provider || (status !== "connected" && status !== "error")) {
      log.warn("oauth: missing/invalid provider or status");
      return;
    }
    if (status === "error") {
      const message = gitOAuthErrorMessage(provider, q.get("reason"));
      gitConnectionStores().refreshConnections().catch(() => {});
      useOnboardingStore.getState().setGitError(message);
      log.warn("oauth:", message);
      settleGitOAuth(provider, { connected: false, message });
      return;
    }
    log.info("oauth: connected", provider);
    try {
      await refreshAfterOAuth();
    } finally {
      settleGitOAuth(provider, { connected: true });
    }
    return;
  }

  if (target === "invite/accept") {
    const token = q.get("token");
    if (token) await handleInvite(token, ctx);
    return;
  }
  if (target.startsWith("invite/")) {
    await handleInvite(target.slice("invite/".length), ctx);
    return;
  }
  if (target === "auth/reset-complete") {
    log.info("password updated");
    return;
  }
  if (target === "auth/verify-complete") {
    log.info("email verified");
    return;
  }
  log.warn("unrecognized:", redactDeepLink(raw));
}

// The last deep links received, redacted as for the log (read by the journeys' test hooks).
const received: string[] = [];

export function receivedDeepLinks(): string[] {
  return received.slice();
}

/** Hands each URL of one event to `handleCallback`, one after another; a failure only logs. */
export async function handleUrls(urls: string[], ctx: DeepLinkContext = defaultContext): Promise<void> {
  for (const raw of urls) received.push(redactDeepLink(raw));
  if (received.length > 50) received.splice(0, received.length - 50);
  // Sign-in and invitation links need to know who is signed in; the URLs queued before the page
  // listened arrive while the session is still being restored.
  await ctx.sessionReady();
  for (const raw of urls) {
    try {
      await handleCallback(raw, ctx);
    } catch (e) {
      log.warn("handling failed:", redactDeepLink(raw), e instanceof Error ? e.message : e);
    }
  }
}

/** Boot step: subscribes to the URL-open events of the deep-link plug-in. */
export async function registerDeepLinkHandler(ctx: DeepLinkContext = defaultContext): Promise<void> {
  try {
    // Events interleave only at their awaits; the URLs of one event are handled in order.
    await deepLink.onOpenUrl((urls) => void handleUrls(Array.isArray(urls) ? urls : [], ctx));
  } catch (e) {
    log.warn("plugin unavailable:", e);
  }
}
