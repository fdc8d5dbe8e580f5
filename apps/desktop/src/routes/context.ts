// What the route guards read and call, handed to the router as its context so that a test can
// run the guards against its own session and onboarding state.
import { hydrateAppUser, signOut, useAuthStore } from "../stores/auth";
import { useOnboardingStore, type OnboardingResponse } from "../stores/onboarding";

export interface SessionPort {
  /** The signed-in identity user, or null. */
  currentUser(): { uid: string } | null;
  hasAppUser(): boolean;
  hydrateAppUser(): Promise<void>;
  signOut(): Promise<void>;
}

export interface OnboardingPort {
  response(): OnboardingResponse | null;
  fetch(): Promise<void>;
}

export interface RouterContext {
  session: SessionPort;
  onboarding: OnboardingPort;
  /** How long a guard waits on the cloud service before going on without an answer. */
  networkTimeoutMs: number;
}

/** Waits on the network longer than this only in the background. */
export const NETWORK_STEP_TIMEOUT_MS = 10_000;

export function storeRouterContext(): RouterContext {
  return {
    session: {
      currentUser: () => useAuthStore.getState().user,
      hasAppUser: () => useAuthStore.getState().appUser !== null,
      hydrateAppUser,
      signOut,
    },
    onboarding: {
      response: () => useOnboardingStore.getState().response,
      fetch: () => useOnboardingStore.getState().fetch(),
    },
    networkTimeoutMs: NETWORK_STEP_TIMEOUT_MS,
  };
}
