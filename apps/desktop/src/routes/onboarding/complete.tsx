// "/onboarding/complete": what the flow set up, and on to the dashboard. The summary loads what
// it shows itself, so it is complete after a cold start or skipped steps.
import { Button, PulseOrnament } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useEffect } from "react";
import { OnboardingCard } from "../../components/onboarding/onboarding-card";
import { SummaryItem } from "../../components/onboarding/summary-item";
import { summaryRows } from "../../components/onboarding/summary-rows";
import { teamUrlPrefix } from "../../lib/onboarding-rules";
import { useAuthStore } from "../../stores/auth";
import { useClaudeSetupStore } from "../../stores/claude-setup";
import { useDevicesStore } from "../../stores/devices";
import { useConnectionsStore } from "../../stores/git-connections";
import { useOnboardingStore } from "../../stores/onboarding";
import { useTeamStore } from "../../stores/team";

export function CompleteStep() {
  const navigate = useNavigate();
  const response = useOnboardingStore((s) => s.response);
  const team = useTeamStore((s) => s.team);
  const memberCount = useTeamStore((s) => s.members.length);
  const devices = useDevicesStore((s) => s.devices);
  const connections = useConnectionsStore((s) => s.connections);
  const localStatus = useClaudeSetupStore((s) => s.localStatus);
  const authStatus = useClaudeSetupStore((s) => s.authStatus);
  const appUser = useAuthStore((s) => s.appUser);

  useEffect(() => {
    void useTeamStore.getState().hydrate();
    void useDevicesStore.getState().hydrate();
    void useConnectionsStore.getState().hydrate();
    void useClaudeSetupStore.getState().detectLocal();
  }, []);

  const rows = summaryRows({
    response,
    team,
    memberCount,
    devices,
    localStatus,
    authStatus,
    appUser,
    connections,
    urlPrefix: teamUrlPrefix(),
  });

  return (
    <section data-screen="onboarding-complete" className="flex w-full flex-col items-center text-center">
      <PulseOrnament size={48} />
      <h1 className="mt-6 font-bold text-[#1A1A1A]" style={{ fontSize: 24 }}>
        You're all set
      </h1>
      <p className="mt-3 mb-8 max-w-[420px] text-sm text-[#6B6660]">
        Your Quillbeck environment is ready. Create your first workspace to start building.
      </p>
      <OnboardingCard>
        <ul className="flex flex-col text-left">
          {rows.map((row, i) => (
            <SummaryItem key={row.key} primary={row.primary} secondary={row.secondary} last={i === rows.length - 1} />
          ))}
        </ul>
        <Button size="lg" className="mt-6 w-full" onClick={() => void navigate({ to: "/" })}>
          Go to Dashboard
        </Button>
      </OnboardingCard>
    </section>
  );
}
