// "/onboarding/claude": detects the Claude command-line tool, installs it and signs it in on its
// own, then lets the user pick the default model. Each automatic action starts at most once while
// the screen is shown; the flags are refs, so React's development replay of effects does not
// start a second installer or sign-in.
import { Button } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { ArrowUpRight, LoaderCircle } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { ClaudeAuthenticated, ClaudeAuthenticatedFooter } from "../../components/onboarding/claude/claude-authenticated";
import { StepRow, type StepState } from "../../components/onboarding/claude/step-row";
import { AuthStepProvider } from "../../components/onboarding/claude/use-auth-step";
import { FormAlert } from "../../components/onboarding/form-parts";
import { OnboardingCard } from "../../components/onboarding/onboarding-card";
import { onboardingPath } from "../../lib/onboarding-advance";
import { useAuthStore } from "../../stores/auth";
import { useClaudeSetupStore } from "../../stores/claude-setup";
import { getPreviousStep, selectCurrentStep, useOnboardingStore } from "../../stores/onboarding";

const versionText = (version: string | null | undefined) => `v${version || "?"} installed`;

/** Signs in, then reloads the onboarding state, which then counts the Claude step. */
async function signIn(): Promise<void> {
  await useClaudeSetupStore.getState().authenticate();
  await useOnboardingStore.getState().fetch();
}

function Frame({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <section data-screen="onboarding-claude" className="flex w-full justify-center">
      <OnboardingCard width={520} padding={40}>
        <h1 className="text-xl font-bold text-[#1A1A1A]">{title}</h1>
        <p className="mt-2 mb-6 text-sm text-[#6B6660]">{text}</p>
        {children}
      </OnboardingCard>
    </section>
  );
}

function ActionRow({ children }: { children: ReactNode }) {
  const navigate = useNavigate();
  return (
    <div className="mt-8 flex items-center justify-between gap-3">
      <Button
        type="button"
        variant="ghost"
        onClick={() => void navigate({ to: onboardingPath(getPreviousStep("claude")) })}
      >
        Back
      </Button>
      <div className="flex items-center gap-2">{children}</div>
    </div>
  );
}

function SignInCallout() {
  return (
    <div
      data-slot="sign-in-callout"
      className="mt-4 flex gap-3"
      style={{ background: "#FFFBEB", border: "1px solid #F3E8C0", borderRadius: 10, padding: 16 }}
    >
      <ArrowUpRight size={18} color="#E8A430" aria-hidden="true" className="mt-0.5 shrink-0" />
      <div className="flex flex-col gap-1">
        <p className="text-sm font-semibold text-[#1A1A1A]">Complete sign-in in your browser</p>
        <p className="text-[13px] text-[#6B6660]">
          A browser window has been opened for you to sign in with your Anthropic account. Come back here when
          you're done.
        </p>
        <button
          type="button"
          className="mt-1 self-start text-[13px] font-medium text-[#B7791F] underline underline-offset-2"
          onClick={() => void signIn()}
        >
          Closed the browser? Click to retry
        </button>
      </div>
    </div>
  );
}

export function ClaudeStep() {
  const navigate = useNavigate();
  const { localStatus, installing, authStatus, error } = useClaudeSetupStore();
  const claudeSatisfied = useOnboardingStore((s) => s.response?.steps?.claude?.satisfied === true);
  const hasToken = useAuthStore((s) => s.appUser?.hasClaudeToken === true);

  const detecting = localStatus === null;
  const installed = localStatus?.installed === true;
  const authenticated = claudeSatisfied || authStatus === "authenticated" || hasToken;
  const authenticating = authStatus === "started";

  const detectStarted = useRef(false);
  const installStarted = useRef(false);
  const signInStarted = useRef(false);

  useEffect(() => {
    if (detectStarted.current) return;
    detectStarted.current = true;
    void useClaudeSetupStore.getState().detectLocal();
  }, []);

  useEffect(() => {
    if (detecting || installed || installing || error !== null || installStarted.current) return;
    installStarted.current = true;
    void useClaudeSetupStore.getState().install();
  }, [detecting, installed, installing, error]);

  useEffect(() => {
    if (!installed || authenticated || authenticating || signInStarted.current) return;
    signInStarted.current = true;
    void signIn();
  }, [installed, authenticated, authenticating]);

  // A button starts its action itself and counts as its start, so the automatic rule never runs
  // a second one beside it.
  const retry = () => {
    if (installed) {
      signInStarted.current = true;
      void signIn();
    } else {
      installStarted.current = true;
      void useClaudeSetupStore.getState().install();
    }
  };
  const reauthenticate = () => {
    signInStarted.current = true;
    void signIn();
  };
  // A failed detection: start over, so its error neither stays on screen nor holds the installer back.
  const detectAgain = () => {
    useClaudeSetupStore.getState().reset();
    void useClaudeSetupStore.getState().detectLocal();
  };
  const skip = () => void navigate({ to: onboardingPath(selectCurrentStep(useOnboardingStore.getState())) });

  if (detecting) {
    return (
      <Frame title="Setting up Claude CLI" text="Checking if Claude CLI is installed on this device…">
        <div className="flex items-center gap-2 text-sm text-[#6B6660]">
          <LoaderCircle size={16} aria-hidden="true" className="animate-spin" />
          Detecting Claude CLI…
        </div>
        {error !== null && (
          <>
            <div className="mt-4">
              <FormAlert message={error} />
            </div>
            <div className="mt-4 flex justify-end">
              <Button type="button" variant="primary" onClick={detectAgain}>
                Retry
              </Button>
            </div>
          </>
        )}
      </Frame>
    );
  }

  const version = localStatus.version ?? undefined;
  const path = localStatus.path ?? undefined;

  if (installed && authenticated && !authenticating) {
    return (
      <Frame
        title="Claude is ready"
        text="Installed, authenticated, and connected to Quillbeck. Your API token has been stored securely."
      >
        <StepRow label="Install Claude CLI" subtitle={versionText(localStatus.version)} state="done" />
        <StepRow label="Authenticate with Anthropic" subtitle="OAuth completed" state="done" />
        <StepRow label="Store API token" subtitle="Saved to Quillbeck securely" state="done" last />
        <AuthStepProvider>
          <ClaudeAuthenticated version={version} path={path} />
          <ActionRow>
            <ClaudeAuthenticatedFooter />
          </ActionRow>
        </AuthStepProvider>
      </Frame>
    );
  }

  const installState: StepState = installed ? "done" : "active";
  const authState: StepState = authenticated ? "done" : installed ? "active" : "queued";
  return (
    <Frame
      title="Setting up Claude CLI"
      text="Quillbeck is automatically installing and configuring Claude for your workspaces. No action needed from you."
    >
      <StepRow
        label="Install Claude CLI"
        state={installState}
        subtitle={installed ? versionText(localStatus.version) : installing ? "Installing…" : "Waiting to install…"}
      />
      <StepRow
        label="Authenticate with Anthropic"
        state={authState}
        subtitle={authenticating ? "Waiting for browser sign-in…" : "Starting authentication…"}
      />
      <StepRow
        label="Store API token"
        state={authenticated ? "done" : "queued"}
        subtitle="Saves credentials to Quillbeck"
        last
      />
      {authenticating && <SignInCallout />}
      {error !== null && (
        <div className="mt-4">
          <FormAlert message={error} />
        </div>
      )}
      <ActionRow>
        <Button type="button" variant="outline" onClick={skip}>
          Skip for now
        </Button>
        {error !== null && (
          <Button type="button" variant="primary" onClick={retry}>
            Retry
          </Button>
        )}
        {authenticating && (
          <Button type="button" variant="outline" onClick={reauthenticate}>
            Re-authenticate
          </Button>
        )}
      </ActionRow>
    </Frame>
  );
}
