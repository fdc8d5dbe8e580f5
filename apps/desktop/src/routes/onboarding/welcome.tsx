// "/onboarding/welcome": what the steps ahead are, and "Get Started" to the current one.
import { Button, QuillbeckMark } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { ChevronRight, GitBranch, Monitor, Users, type LucideIcon } from "lucide-react";
import { OnboardingCard } from "../../components/onboarding/onboarding-card";
import { onboardingPath } from "../../lib/onboarding-advance";
import { selectCurrentStep, useOnboardingStore } from "../../stores/onboarding";

const ROWS: { Icon: LucideIcon; title: string; subtitle: string }[] = [
  { Icon: Users, title: "Create or join a team", subtitle: "Collaborate with your team" },
  { Icon: Monitor, title: "Connect a device", subtitle: "Link your development machine" },
  { Icon: ChevronRight, title: "Set up Claude CLI", subtitle: "AI-assisted development" },
  { Icon: GitBranch, title: "Connect Git", subtitle: "Import your repositories" },
];

export function Welcome() {
  const navigate = useNavigate();
  const current = useOnboardingStore(selectCurrentStep);
  return (
    <section data-screen="onboarding-welcome" className="flex w-full flex-col items-center text-center">
      <QuillbeckMark size={48} />
      <h1 className="mt-6 font-bold text-[#1A1A1A]" style={{ fontSize: 28 }}>
        Welcome to Quillbeck
      </h1>
      <p className="mt-3 mb-8 max-w-[420px] text-sm text-[#6B6660]">
        Your development environment, orchestrated. Let's get you set up in a few quick steps.
      </p>
      <OnboardingCard>
        <ul className="flex flex-col gap-5 text-left">
          {ROWS.map(({ Icon, title, subtitle }) => (
            <li key={title} className="flex items-center gap-3.5">
              <span className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-[#F3F1EE] text-[#1A1A1A]">
                <Icon size={16} aria-hidden="true" />
              </span>
              <span className="flex flex-col">
                <span className="text-[13px] font-medium text-[#1A1A1A]">{title}</span>
                <span className="text-xs text-[#9C9792]">{subtitle}</span>
              </span>
            </li>
          ))}
        </ul>
        <Button size="lg" className="mt-8 w-full" onClick={() => void navigate({ to: onboardingPath(current) })}>
          Get Started
        </Button>
      </OnboardingCard>
    </section>
  );
}
