// The team step's create tab: a name, a slug that follows the name until the user edits it (its
// availability checked 400 ms after the last change), optional invitations, and "Skip for now",
// which makes a solo team.
import { Button, CardActions, Input, InputPrefixed, Label, toast, useDebouncedCallback } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { Check } from "lucide-react";
import { useRef, useState, type FormEvent } from "react";
import { checkSlugAvailable, createInvite, createTeam, SlugTakenError } from "../../lib/api";
import { advance } from "../../lib/onboarding-advance";
import {
  inviteFailureToast,
  SLUG_MAX,
  slugify,
  slugVerdict,
  soloTeamName,
  TEAM_NAME_MAX,
  teamUrlPrefix,
} from "../../lib/onboarding-rules";
import { useAuthStore } from "../../stores/auth";
import { BackToWelcome, FormAlert, useMounted } from "./form-parts";
import { InviteMembersField, inviteRow, type InviteRow } from "./invite-members-field";

/** "unchecked": the availability check failed, so the service's answer to the creation decides. */
export type SlugState =
  | { kind: "idle" | "checking" | "ok" | "taken" | "unchecked" }
  | { kind: "invalid"; message: string };

export const SLUG_CHECK_DELAY_MS = 400;

const CREATE_FAILED = "Something went wrong creating your team. Please try again.";
const SKIP_FAILED = "Could not create your team. Please try again.";

function SlugStatus({ state }: { state: SlugState }) {
  switch (state.kind) {
    case "checking":
      return <span style={{ color: "#9C9792" }}>Checking availability…</span>;
    case "ok":
      return (
        <span className="flex items-center gap-1" style={{ color: "#3A9E5C" }}>
          <span className="flex size-3 items-center justify-center rounded-full" style={{ background: "#3A9E5C" }}>
            <Check size={8} strokeWidth={3} color="#FFFFFF" aria-hidden="true" />
          </span>
          Available
        </span>
      );
    case "taken":
      return <span style={{ color: "#C94040" }}>This URL is already taken</span>;
    case "invalid":
      return <span style={{ color: "#C94040" }}>{state.message}</span>;
    default:
      return null;
  }
}

export function CreateTeamForm() {
  const navigate = useNavigate();
  const [name, setName] = useState("");
  const [slug, setSlugValue] = useState("");
  const [slugEdited, setSlugEdited] = useState(false);
  const [slugState, setSlugState] = useState<SlugState>({ kind: "idle" });
  const [invites, setInvites] = useState<InviteRow[]>([inviteRow()]);
  const [submitting, setSubmitting] = useState(false);
  const [skipping, setSkipping] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const slugInput = useRef<HTMLInputElement>(null);
  // The slug in the field now: a reply for any other slug is ignored.
  const currentSlug = useRef("");
  const mounted = useMounted();

  const check = useDebouncedCallback((candidate: string) => {
    checkSlugAvailable(candidate).then(
      ({ available }) => {
        if (mounted.current && currentSlug.current === candidate) setSlugState({ kind: available ? "ok" : "taken" });
      },
      () => {
        if (mounted.current && currentSlug.current === candidate) setSlugState({ kind: "unchecked" });
      },
    );
  }, SLUG_CHECK_DELAY_MS);

  function setSlug(next: string) {
    setSlugValue(next);
    if (next === currentSlug.current) return;
    currentSlug.current = next;
    const verdict = slugVerdict(next);
    if (verdict.kind === "check") {
      setSlugState({ kind: "checking" });
      check.call(next);
    } else {
      check.cancel();
      setSlugState(verdict);
    }
  }

  const onName = (value: string) => {
    setName(value);
    if (!slugEdited) setSlug(slugify(value));
  };
  const onSlug = (value: string) => {
    setSlugEdited(true);
    setSlug(value.toLowerCase());
  };

  const canSubmit =
    name.trim().length > 1 &&
    slug.length > 1 &&
    (slugState.kind === "ok" || slugState.kind === "unchecked") &&
    invites.every((row) => row.valid);

  async function onSubmit(e?: FormEvent) {
    e?.preventDefault();
    if (submitting || skipping || !canSubmit) return;
    setError(null);
    setSubmitting(true);
    try {
      const { teamId } = await createTeam(name.trim(), slug);
      const emails = invites.filter((row) => row.valid && row.email !== "").map((row) => row.email);
      const outcomes = await Promise.allSettled(emails.map((email) => createInvite(teamId, "member", email)));
      const failed = emails.filter((_, i) => {
        const o = outcomes[i]!;
        return o.status === "rejected" || o.value.emailed === false;
      });
      if (failed.length > 0) {
        const { title, description } = inviteFailureToast(failed);
        toast.warning(title, { description, duration: 8_000 });
      }
      await advance((to) => navigate({ to }));
    } catch (err) {
      if (!mounted.current) return;
      if (err instanceof SlugTakenError) {
        setSlugState({ kind: "taken" });
        slugInput.current?.focus();
      } else {
        setError(CREATE_FAILED);
      }
    } finally {
      if (mounted.current) setSubmitting(false);
    }
  }

  async function onSkip() {
    if (submitting || skipping) return;
    setError(null);
    setSkipping(true);
    try {
      const { appUser, user } = useAuthStore.getState();
      await createTeam(soloTeamName(appUser, user));
      await advance((to) => navigate({ to }));
    } catch {
      if (mounted.current) setError(SKIP_FAILED);
    } finally {
      if (mounted.current) setSkipping(false);
    }
  }

  return (
    <form noValidate data-form="create-team" onSubmit={(e) => void onSubmit(e)} className="flex flex-col gap-5">
      <FormAlert message={error} />
      <div className="flex flex-col gap-2">
        <Label htmlFor="team-name">Team Name</Label>
        <Input
          id="team-name"
          placeholder="Acme Engineering"
          maxLength={TEAM_NAME_MAX}
          value={name}
          onChange={(e) => onName(e.target.value)}
        />
      </div>
      <div className="flex flex-col gap-2">
        <div className="flex items-center justify-between text-xs">
          <Label htmlFor="team-slug">Team URL</Label>
          <span data-slot="slug-status">
            <SlugStatus state={slugState} />
          </span>
        </div>
        <InputPrefixed
          id="team-slug"
          ref={slugInput}
          prefix={teamUrlPrefix()}
          placeholder="acme-eng"
          maxLength={SLUG_MAX}
          value={slug}
          onChange={(e) => onSlug(e.target.value)}
        />
      </div>
      <InviteMembersField value={invites} onChange={setInvites} />
      <CardActions
        border
        sub={
          <>
            <BackToWelcome />
            <button
              type="button"
              className="text-xs text-[#9C9792] hover:text-[#1A1A1A] disabled:opacity-50"
              disabled={submitting || skipping}
              onClick={() => void onSkip()}
            >
              {skipping ? "Setting up…" : "Skip for now"}
            </button>
          </>
        }
        main={
          <Button type="submit" disabled={!canSubmit || submitting || skipping}>
            {submitting ? "Working…" : "Create Team"}
          </Button>
        }
      />
    </form>
  );
}
