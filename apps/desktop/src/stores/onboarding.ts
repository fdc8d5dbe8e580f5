// The onboarding state: which onboarding steps the cloud service counts as done, and the order of
// the steps (which is the application's). The `_app` guard and layout read `response`, the boot
// waits for `hydrateOnboarding`, and the onboarding screens use `selectCurrentStep`.
//
// The last fetched state is kept in local storage "quillbeck:onboarding" so that it is there
// before the boot's first step. It is stored with the id of the user it was fetched for: a state
// of another user (or of nobody we can tell) is never used, and a change of the signed-in user
// drops the state held.
import { invoke } from "@quillbeck/framework";
import { create } from "zustand";
import { getOnboarding } from "../lib/api";
import { createLogger } from "../lib/logger";
import { failureText, onUserChange, sameUser, signedInUid, userScope } from "./user-scope";

const log = createLogger("onboarding");

export const ONBOARDING_STORAGE_KEY = "quillbeck:onboarding";

export const ONBOARDING_STEPS = ["welcome", "team", "device", "claude", "git"] as const;
export type StepName = (typeof ONBOARDING_STEPS)[number];
/** The steps the cloud service judges (and may name as `nextStep`). */
export type OnboardingStepName = "team" | "device" | "claude" | "git";

export interface OnboardingResponse {
  completed: boolean;
  nextStep: OnboardingStepName | null;
  steps?: {
    team?: { satisfied: boolean };
    device?: { satisfied: boolean };
    environment?: { satisfied: boolean | null; vmReady: boolean | null };
    claude?: { satisfied: boolean };
    git?: { satisfied: boolean };
  };
}

export interface OnboardingState {
  response: OnboardingResponse | null;
  loading: boolean;
  error: string | null;
  /** A Git connection failure to show on the Git step. */
  gitError: string | null;
  fetchedAt: number | null;
  /** The user `response` was fetched for. */
  userId: string | null;
  fetch(): Promise<void>;
  setGitError(text: string | null): void;
}

interface Persisted {
  response: OnboardingResponse | null;
  fetchedAt: number | null;
  userId: string | null;
}

function readPersisted(): Persisted {
  const none: Persisted = { response: null, fetchedAt: null, userId: null };
  try {
    const raw = globalThis.localStorage?.getItem(ONBOARDING_STORAGE_KEY);
    if (!raw) return none;
    const state = (JSON.parse(raw) as { state?: Partial<Persisted> })?.state;
    const response = state?.response;
    // A state nobody can be named as the owner of is of no use.
    if (!response || typeof response !== "object" || typeof state.userId !== "string" || !state.userId) return none;
    return {
      response: response as OnboardingResponse,
      fetchedAt: typeof state.fetchedAt === "number" ? state.fetchedAt : null,
      userId: state.userId,
    };
  } catch {
    return none;
  }
}

function writePersisted(state: Persisted): void {
  try {
    globalThis.localStorage?.setItem(ONBOARDING_STORAGE_KEY, JSON.stringify({ state, version: 0 }));
  } catch {
    // Storage unavailable: the state lasts for this page only.
  }
}

// The machine fingerprint, once read: it is stable for the machine.
let fingerprint: string | null = null;

async function machineFingerprint(): Promise<string | null> {
  if (fingerprint !== null) return fingerprint;
  try {
    const value = await invoke<string>("get_machine_fingerprint");
    if (typeof value === "string" && value) fingerprint = value;
    return fingerprint;
  } catch (e) {
    log.warn("failed to get machine fingerprint:", failureText(e, "unknown error"));
    return null;
  }
}

/** For tests: forget the fingerprint read. */
export function resetOnboardingFingerprintForTests(): void {
  fingerprint = null;
}

const flag = (v: unknown) => (typeof v === "boolean" ? v : null);

export const useOnboardingStore = create<OnboardingState>()((set) => ({
  ...readPersisted(),
  loading: false,
  error: null,
  gitError: null,

  async fetch() {
    const userId = signedInUid();
    // Nobody signed in: there is no onboarding to ask about.
    if (userId === null) return;
    const scope = userScope();
    set({ loading: true, error: null });
    try {
      const response = await getOnboarding(await machineFingerprint());
      if (!sameUser(scope)) return;
      const s = response.steps;
      log.info("state:", {
        team: flag(s?.team?.satisfied),
        device: flag(s?.device?.satisfied),
        environment: flag(s?.environment?.satisfied),
        vmReady: flag(s?.environment?.vmReady),
        claude: flag(s?.claude?.satisfied),
        git: flag(s?.git?.satisfied),
      });
      const persisted: Persisted = { response, fetchedAt: Date.now(), userId };
      set({ ...persisted, loading: false });
      writePersisted(persisted);
    } catch (e) {
      if (!sameUser(scope)) return;
      log.warn("fetch failed:", failureText(e, "fetch failed"));
      set({ loading: false, error: failureText(e, "fetch failed") });
    }
  },

  setGitError(gitError) {
    set({ gitError });
  },
}));

/** Drops a held state that belongs to someone other than the signed-in user. */
function dropForeignState(): void {
  const uid = signedInUid();
  const { userId, response } = useOnboardingStore.getState();
  if (response === null && userId === null) return;
  if (userId !== null && userId === uid) return;
  useOnboardingStore.setState({ response: null, fetchedAt: null, userId: null, loading: false, error: null, gitError: null });
  writePersisted({ response: null, fetchedAt: null, userId: null });
}

onUserChange(() => {
  // Whatever was under way or shown belonged to the previous user.
  useOnboardingStore.setState({ loading: false, error: null, gitError: null });
  dropForeignState();
});

/** Boot step (after the session is restored): brings the onboarding state up before the guards run. */
export async function hydrateOnboarding(): Promise<void> {
  dropForeignState();
  const { response, fetchedAt } = useOnboardingStore.getState();
  if (response?.completed === true && fetchedAt !== null) {
    log.info("using cached onboarding (completed), revalidating in background");
    void useOnboardingStore.getState().fetch();
    return;
  }
  await useOnboardingStore.getState().fetch();
}

const JUDGED_STEPS: OnboardingStepName[] = ["team", "device", "claude", "git"];

/** The step the onboarding screens show: the first step not yet satisfied. */
export function selectCurrentStep(state: Pick<OnboardingState, "response">): StepName | "complete" {
  const response = state.response;
  if (!response) return "welcome";
  for (const step of JUDGED_STEPS) if (response.steps?.[step]?.satisfied !== true) return step;
  return "complete";
}

/** The step before `step` ("welcome" has none before it). */
export function getPreviousStep(step: StepName | "complete"): StepName {
  if (step === "complete") return "git";
  const index = ONBOARDING_STEPS.indexOf(step);
  return index <= 1 ? "welcome" : ONBOARDING_STEPS[index - 1]!;
}
