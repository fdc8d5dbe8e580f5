// Where the guards send a signed-in user whose onboarding is incomplete.

export const ONBOARDING_STEP_PATHS = {
  team: "/onboarding/team",
  device: "/onboarding/device",
  claude: "/onboarding/claude",
  git: "/onboarding/git",
} as const;

export type OnboardingStepPath = (typeof ONBOARDING_STEP_PATHS)[keyof typeof ONBOARDING_STEP_PATHS];

/**
 * The route of the cloud service's `nextStep`. Only the steps it may name are followed; none, or
 * anything else, goes to the first of them ("team").
 */
export function onboardingStepPath(nextStep: unknown): OnboardingStepPath {
  return typeof nextStep === "string" && Object.hasOwn(ONBOARDING_STEP_PATHS, nextStep)
    ? ONBOARDING_STEP_PATHS[nextStep as keyof typeof ONBOARDING_STEP_PATHS]
    : ONBOARDING_STEP_PATHS.team;
}
