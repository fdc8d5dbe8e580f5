// The team step's join tab: an invitation link or token, accepted only when the user presses
// "Join Team". The token reaches the service only through `acceptInvite`, which URL-encodes it.
import { Button, CardActions, Input, Label } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useState, type FormEvent } from "react";
import { acceptInvite, AlreadyMemberError, InviteNotFoundError } from "../../lib/api";
import { advance } from "../../lib/onboarding-advance";
import { extractInviteToken, teamUrlPrefix } from "../../lib/onboarding-rules";
import { BackToWelcome, FormAlert, useMounted } from "./form-parts";

function acceptFailureText(e: unknown): string {
  if (e instanceof InviteNotFoundError) return "This invitation is invalid or has expired.";
  if (e instanceof AlreadyMemberError) return "You're already a member of this team.";
  return "Unable to accept the invitation. Please check the link and try again.";
}

export function JoinTeamForm({ initialToken }: { initialToken?: string }) {
  const navigate = useNavigate();
  const [value, setValue] = useState(initialToken ?? "");
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useMounted();

  async function onSubmit(e?: FormEvent) {
    e?.preventDefault();
    if (submitting || value.trim() === "") return;
    const token = extractInviteToken(value);
    if (token === null) return;
    setError(null);
    setSubmitting(true);
    try {
      await acceptInvite(token);
      await advance((to) => navigate({ to }));
    } catch (err) {
      if (mounted.current) setError(acceptFailureText(err));
    } finally {
      if (mounted.current) setSubmitting(false);
    }
  }

  return (
    <form noValidate data-form="join-team" onSubmit={(e) => void onSubmit(e)} className="flex flex-col gap-5">
      <FormAlert message={error} />
      <div className="flex flex-col gap-2">
        <Label htmlFor="invite-link">Invite Link or Team URL</Label>
        <Input
          id="invite-link"
          placeholder={`${teamUrlPrefix()}invite/abc123`}
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
      </div>
      <CardActions
        border
        sub={
          <>
            <BackToWelcome />
            <button
              type="button"
              className="text-xs text-[#9C9792] hover:text-[#1A1A1A]"
              onClick={() => void advance((to) => navigate({ to }))}
            >
              Skip for now
            </button>
          </>
        }
        main={
          <Button type="submit" disabled={value.trim() === "" || submitting}>
            {submitting ? "Working…" : "Join Team"}
          </Button>
        }
      />
    </form>
  );
}
