// How an onboarding screen moves on after its action succeeded: reload the onboarding state, then
// go to the step it names (the summary once every step is done). A failed reload leaves the
// state held, which then decides.
import { selectCurrentStep, useOnboardingStore, type StepName } from "../stores/onboarding";
import { createLogger } from "./logger";

const log = createLogger("onboarding");

export type OnboardingPath = `/onboarding/${StepName | "complete"}`;

export const onboardingPath = (step: StepName | "complete"): OnboardingPath => `/onboarding/${step}`;

export async function advance(navigate: (to: OnboardingPath) => unknown): Promise<void> {
  try {
    await useOnboardingStore.getState().fetch();
  } catch (e) {
    log.warn("onboarding state not reloaded, going on:", e instanceof Error ? e.message : String(e));
  }
  await navigate(onboardingPath(selectCurrentStep(useOnboardingStore.getState())));
}
