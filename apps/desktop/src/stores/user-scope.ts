// Which signed-in user the cloud lists belong to. Every list store drops what it holds when the
// signed-in user changes (sign-out included), and a load started for one user never lands in the
// store once another user (or nobody) is signed in: the store compares the scope it started
// under with the current one before it applies a reply.
import { useAuthStore } from "./auth";

let scope = 0;
const resets = new Set<() => void>();

useAuthStore.subscribe((state, previous) => {
  if (state.user?.uid === previous.user?.uid) return;
  scope += 1;
  for (const reset of [...resets]) reset();
});

/** The current scope; it changes whenever the signed-in user does. */
export function userScope(): number {
  return scope;
}

/** True while the user of the scope `startedIn` is still the signed-in one. */
export function sameUser(startedIn: number): boolean {
  return startedIn === scope;
}

/** The signed-in user's id, or null. */
export function signedInUid(): string | null {
  return useAuthStore.getState().user?.uid ?? null;
}

/** Runs `reset` each time the signed-in user changes; returns the function that unregisters it. */
export function onUserChange(reset: () => void): () => void {
  resets.add(reset);
  return () => void resets.delete(reset);
}

/** A failure's message, or `fallback` when it has none. */
export function failureText(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === "string" && e) return e;
  return fallback;
}
