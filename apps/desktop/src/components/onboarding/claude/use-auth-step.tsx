// The Claude step's ready view: the model the user picks and the saving of it, shared by the
// view's body (the picker) and its footer ("Continue"). The state starts afresh each time the
// ready view is shown, since the provider lives only as long as the view.
import { CLAUDE_MODELS } from "@quillbeck/protocol";
import { useNavigate } from "@tanstack/react-router";
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { patchMe } from "../../../lib/api";
import { onboardingPath } from "../../../lib/onboarding-advance";
import { ONBOARDING_STEP_PATHS } from "../../../routes/onboarding-steps";
import { hydrateAppUser, useAuthStore } from "../../../stores/auth";
import { selectCurrentStep, useOnboardingStore } from "../../../stores/onboarding";
import { useMounted } from "../form-parts";

/** The model the step starts from: the recommended one. */
export const DEFAULT_MODEL: string = CLAUDE_MODELS.find((m) => m.recommended)?.id ?? "claude-sonnet-5";

export const SAVE_FAILED = "Failed to save your preferences. Please try again.";

export interface AuthStep {
  model: string;
  setModel(model: string): void;
  submitting: boolean;
  error: string | null;
  /** Saves the model and moves on to the step the cloud service names next. */
  submit(): Promise<void>;
}

/** Where "Continue" goes: the step the record names, the summary when it names none. */
function nextPath(): string {
  const state = useOnboardingStore.getState();
  const next: unknown = state.response?.nextStep;
  if (next === null) return onboardingPath("complete");
  if (typeof next === "string" && Object.hasOwn(ONBOARDING_STEP_PATHS, next)) {
    return ONBOARDING_STEP_PATHS[next as keyof typeof ONBOARDING_STEP_PATHS];
  }
  return onboardingPath(selectCurrentStep(state));
}

function useAuthStepState(): AuthStep {
  const navigate = useNavigate();
  const mounted = useMounted();
  const saved = useAuthStore((s) => s.appUser?.defaultClaudeModel ?? null);
  const [model, setModel] = useState(saved || DEFAULT_MODEL);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // The user's saved model wins whenever it arrives or changes, even one the list no longer has.
  useEffect(() => {
    if (saved) setModel(saved);
  }, [saved]);

  async function submit() {
    if (submitting) return;
    setSubmitting(true);
    setError(null);
    try {
      await patchMe({ defaultClaudeModel: model });
      await hydrateAppUser();
      await useOnboardingStore.getState().fetch();
      if (mounted.current) await navigate({ to: nextPath() });
    } catch {
      if (mounted.current) setError(SAVE_FAILED);
    } finally {
      if (mounted.current) setSubmitting(false);
    }
  }

  return { model, setModel, submitting, error, submit };
}

const AuthStepContext = createContext<AuthStep | null>(null);

export function AuthStepProvider({ children }: { children: ReactNode }) {
  return <AuthStepContext value={useAuthStepState()}>{children}</AuthStepContext>;
}

export function useAuthStep(): AuthStep {
  const step = useContext(AuthStepContext);
  if (!step) throw new Error("useAuthStep outside AuthStepProvider");
  return step;
}
