// The onboarding area's frame: a sign-out button in the corner, the numbered progress (not on the
// welcome screen) and the step's screen.
import { ProgressNumbered } from "@quillbeck/ui";
import { Outlet, useLocation } from "@tanstack/react-router";
import { LogOut } from "lucide-react";
import { progressIndex, STEP_LABELS } from "../../components/onboarding/progress";
import { signOut } from "../../stores/auth";
import { onboardingSegment } from "../guards";

export function OnboardingLayout() {
  const segment = useLocation({ select: (l) => onboardingSegment(l.pathname) });
  return (
    <main
      data-layout="onboarding"
      className="relative flex min-h-screen flex-col items-center"
      style={{ background: "#F8F7F5", padding: "48px 24px" }}
    >
      <button
        type="button"
        aria-label="Sign out"
        title="Sign out"
        onClick={() => void signOut()}
        className="absolute flex items-center justify-center rounded-md text-[#9C9792] transition-colors hover:text-[#C94040]"
        style={{ top: 16, right: 16, width: 32, height: 32 }}
      >
        <LogOut size={16} aria-hidden="true" />
      </button>
      <div className="flex w-full flex-1 flex-col items-center justify-center">
        {segment !== "welcome" && (
          <ProgressNumbered steps={STEP_LABELS} current={progressIndex(segment)} className="mb-12" />
        )}
        <Outlet />
      </div>
    </main>
  );
}
