// Connecting a Git provider: the cloud service hands out the provider's authorisation page, the
// system browser opens it, and the provider's flow comes back through the deep link
// "quillbeck://oauth/callback?provider=…&status=…". `openGitOAuth` settles on that callback for its
// own provider: it resolves once a "connected" callback has reloaded the connection and repository
// lists, and rejects with the callback's message on "error". A reload of the connection list for
// any other reason (window focus, another panel) settles nothing.
import { shell } from "@quillbeck/framework";
import { providerLabel, startOAuthDesktop, type GitProvider } from "./api";

/** What the list stores of Git connections and repositories lend to the OAuth flow. */
export interface GitConnectionStores {
  /** `hydrate` of the connections store. */
  hydrateConnections(): Promise<void>;
  /** `refresh` of the connections store. */
  refreshConnections(): Promise<void>;
  /** `hydrate` of the repositories store. */
  hydrateRepos(): Promise<void>;
}

let stores: GitConnectionStores = {
  hydrateConnections: async () => {},
  refreshConnections: async () => {},
  hydrateRepos: async () => {},
};

/** Called once by the list stores when they are created. */
export function setGitConnectionStores(next: GitConnectionStores): void {
  stores = next;
}

export function gitConnectionStores(): GitConnectionStores {
  return stores;
}

/** Reloads the connection list, then the repository list, each awaited. */
export async function refreshAfterOAuth(): Promise<void> {
  await stores.hydrateConnections();
  await stores.hydrateRepos();
}

export class GitOAuthError extends Error {
  override name = "GitOAuthError";
  constructor(
    readonly provider: string,
    message: string,
  ) {
    super(message);
  }
}

/** The message of an "error" callback. */
export function gitOAuthErrorMessage(provider: string, reason: string | null): string {
  const label = providerLabel(provider);
  return reason ? `${label} sign-in failed: ${reason}` : `${label} sign-in failed. Please try again.`;
}

interface Waiter {
  provider: string;
  resolve(): void;
  reject(e: unknown): void;
}

const waiters = new Set<Waiter>();

/** Starts connecting `provider`; settles on the matching "oauth/callback" deep link. */
export async function openGitOAuth(provider: GitProvider): Promise<void> {
  const authUrl = await startOAuthDesktop(provider);
  let waiter!: Waiter;
  const done = new Promise<void>((resolve, reject) => {
    waiter = { provider, resolve, reject };
  });
  waiters.add(waiter);
  try {
    await shell.open(authUrl);
  } catch (e) {
    waiters.delete(waiter);
    throw e;
  }
  return done;
}

/** The deep-link handler's report of an "oauth/callback" (after the lists were reloaded on success). */
export function settleGitOAuth(provider: string, outcome: { connected: true } | { connected: false; message: string }): void {
  for (const w of [...waiters]) {
    if (w.provider !== provider) continue;
    waiters.delete(w);
    if (outcome.connected) w.resolve();
    else w.reject(new GitOAuthError(provider, outcome.message));
  }
}
