// The onboarding state: which onboarding steps the cloud service counts as done. The `_app` guard
// and layout read `response`; the boot waits for `hydrateOnboarding`.
//
// This build has no cloud client yet: `fetch` leaves `response` as it is (null), and
// `hydrateOnboarding` resolves at once. The list-stores work fills in this module (same names).
import { create } from "zustand";

export type OnboardingStepName = "team" | "device" | "claude" | "git";

export interface OnboardingResponse {
  completed: boolean;
  nextStep: OnboardingStepName | null;
  steps?: Record<string, { satisfied: boolean | null; vmReady?: boolean | null }>;
}

export interface OnboardingState {
  response: OnboardingResponse | null;
  loading: boolean;
  error: string | null;
  gitError: string | null;
  fetchedAt: number | null;
  fetch(): Promise<void>;
  setGitError(text: string | null): void;
}

export const useOnboardingStore = create<OnboardingState>()((set) => ({
  response: null,
  loading: false,
  error: null,
  gitError: null,
  fetchedAt: null,
  async fetch() {},
  setGitError(gitError) {
    set({ gitError });
  },
}));

/** Boot step: brings the onboarding state up before the guards run. */
export async function hydrateOnboarding(): Promise<void> {}
