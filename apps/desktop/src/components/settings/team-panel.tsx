// The settings dialog's team panel: a fresh member invitation link for each showing, the team's
// members (removal behind the platform's confirmation) and its pending invitations.
import { TeamPanel as KitTeamPanel, toast } from "@quillbeck/ui";
import { useEffect, useRef, useState } from "react";
import type { CreateInviteResponse } from "../../lib/api";
import { copyToClipboard } from "../../lib/clipboard";
import { computeInitials } from "../../lib/compute-initials";
import { useTeamStore } from "../../stores/team";
import { failureText } from "../../stores/user-scope";

export const COPIED_MS = 2000;

/** The warning under the link for the team's size after an invitation; none without a capacity. */
export function capacityWarning(capacity: CreateInviteResponse["capacity"] | undefined): string | null {
  if (!capacity) return null;
  const { current, max } = capacity;
  if (current >= max) {
    return `Team is at capacity (${current}/${max}). New members won't be able to join until you upgrade or remove a member.`;
  }
  if (current >= max - 1) return `Team is nearly full (${current}/${max}).`;
  return null;
}

export function TeamPanel() {
  const teamId = useTeamStore((s) => s.team?.teamId ?? null);
  const members = useTeamStore((s) => s.members);
  const invites = useTeamStore((s) => s.invites);
  const [link, setLink] = useState("");
  const [inviteError, setInviteError] = useState<string | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  // One invitation per showing: set at the first attempt, so neither a second effect run nor a
  // reloaded team starts another while (or after) the first runs.
  const attempted = useRef(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    void useTeamStore.getState().hydrate();
  }, []);

  useEffect(
    () => () => {
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    },
    [],
  );

  useEffect(() => {
    if (!teamId || attempted.current) return;
    attempted.current = true;
    useTeamStore
      .getState()
      .createInvite("member")
      .then(
        (created) => {
          setLink(created.url);
          setWarning(capacityWarning(created.capacity as CreateInviteResponse["capacity"] | undefined));
        },
        (e: unknown) => {
          const text = failureText(e, "Failed to create invite");
          setInviteError(text);
          toast.error(text);
        },
      );
  }, [teamId]);

  const copyLink = async () => {
    if (!(await copyToClipboard(link))) {
      toast.error("Copy failed");
      return;
    }
    setCopied(true);
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setCopied(false);
    }, COPIED_MS);
  };

  const copyError = async () => {
    if (inviteError === null) return;
    if (await copyToClipboard(inviteError)) toast.success("Error copied");
    else toast.error("Copy failed");
  };

  const entries = members.map((m) => {
    const name = m.displayName || m.email;
    return { id: m.userId, name, email: m.email, role: m.permission, avatarInitials: computeInitials(name) };
  });

  const removeMember = async (userId: string) => {
    const entry = entries.find((m) => m.id === userId);
    if (!entry || !window.confirm(`Remove ${entry.name}?`)) return;
    try {
      await useTeamStore.getState().removeMember(userId);
      toast.success("Member removed");
    } catch (e) {
      toast.error(failureText(e, "Failed to remove member"));
    }
  };

  const revoke = async (inviteId: string) => {
    try {
      await useTeamStore.getState().cancelInvite(inviteId);
      toast.success("Invite revoked");
    } catch (e) {
      toast.error(failureText(e, "Failed to revoke invite"));
    }
  };

  return (
    <KitTeamPanel
      inviteLink={link}
      inviteError={inviteError}
      inviteCopied={copied}
      capacityWarning={warning}
      onCopyInvite={() => void copyLink()}
      onCopyError={() => void copyError()}
      members={entries}
      onMemberMenu={(id) => void removeMember(id)}
      pending={invites.map((i) => ({ id: i.id, email: i.email || "—" }))}
      onRevoke={(id) => void revoke(id)}
    />
  );
}
