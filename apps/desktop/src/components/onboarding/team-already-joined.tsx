// The team step for a user who already has a team: its name and web address, and on.
import { Button, CardActions, Input, InputPrefixed, Label } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { CircleCheck } from "lucide-react";
import { useEffect } from "react";
import { onboardingPath } from "../../lib/onboarding-advance";
import { teamUrlPrefix } from "../../lib/onboarding-rules";
import { selectCurrentStep, useOnboardingStore } from "../../stores/onboarding";
import { useTeamStore } from "../../stores/team";
import { BackToWelcome } from "./form-parts";

export function TeamAlreadyJoined() {
  const navigate = useNavigate();
  const team = useTeamStore((s) => s.team);
  const loading = useTeamStore((s) => s.loading);
  useEffect(() => {
    void useTeamStore.getState().hydrate();
  }, []);

  if (loading && !team) return <p className="text-sm text-[#9C9792]">Loading team info…</p>;
  return (
    <div data-part="team-already-joined" className="flex flex-col gap-5">
      <p className="flex items-center gap-2 text-sm font-medium text-[#1A1A1A]">
        <CircleCheck size={18} color="#3A9E5C" aria-hidden="true" />
        You're already part of a team
      </p>
      <div className="flex flex-col gap-2">
        <Label htmlFor="joined-team-name">Team Name</Label>
        <Input id="joined-team-name" disabled readOnly value={team?.name ?? ""} />
      </div>
      {team?.slug && (
        <div className="flex flex-col gap-2">
          <Label htmlFor="joined-team-url">Team URL</Label>
          <InputPrefixed id="joined-team-url" disabled readOnly prefix={teamUrlPrefix()} value={team.slug} />
        </div>
      )}
      <CardActions
        border
        sub={
          <BackToWelcome />
        }
        main={
          <Button
            type="button"
            onClick={() => void navigate({ to: onboardingPath(selectCurrentStep(useOnboardingStore.getState())) })}
          >
            Continue
          </Button>
        }
      />
    </div>
  );
}
