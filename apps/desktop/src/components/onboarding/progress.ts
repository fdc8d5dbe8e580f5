// The onboarding progress: its labels and the current index of a route segment.
import { ONBOARDING_STEPS } from "../../stores/onboarding";

export const STEP_LABELS = ["Welcome", "Create Team", "Device", "Claude CLI", "Connect Git"];

/** The segment's place among the steps; 0 for one that is not a step, past the last on "complete". */
export function progressIndex(segment: string): number {
  if (segment === "complete") return STEP_LABELS.length;
  const index = (ONBOARDING_STEPS as readonly string[]).indexOf(segment);
  return index < 0 ? 0 : index;
}
