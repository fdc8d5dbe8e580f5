import { Check, Copy, Ellipsis, TriangleAlert } from "lucide-react";
import { Avatar } from "../../primitives/avatar";
import { SectionHeader } from "../../primitives/labeled-field";
import { Chip } from "../../primitives/marks";
import { cn } from "../../lib/cn";
import type { PendingInviteEntry, TeamMemberEntry } from "./types";

export type TeamPanelProps = {
  /** The invitation link; empty until it is known. */
  inviteLink: string;
  inviteError: string | null;
  inviteCopied: boolean;
  capacityWarning: string | null;
  onCopyInvite: () => void;
  /** When given, the error notice offers to copy its text. */
  onCopyError?: () => void;
  members: readonly TeamMemberEntry[];
  onMemberMenu: (memberId: string) => void;
  pending: readonly PendingInviteEntry[];
  onRevoke: (inviteId: string) => void;
};

const noticeClass = "mb-4 flex items-center gap-2 rounded-[8px] border px-3 py-2.5 text-[13px]";
const rowClass = "flex items-center gap-2.5 rounded-[8px] bg-surface px-3 py-2.5";

export function TeamPanel({
  inviteLink,
  inviteError,
  inviteCopied,
  capacityWarning,
  onCopyInvite,
  onCopyError,
  members,
  onMemberMenu,
  pending,
  onRevoke,
}: TeamPanelProps) {
  return (
    <div className="flex flex-col">
      <div className="relative mb-3">
        <input
          readOnly
          aria-label="Invite link"
          value={inviteLink}
          placeholder="Generating invite link..."
          className={cn(
            "h-9 w-full truncate rounded-[8px] border border-border bg-surface pl-3 pr-[84px] font-mono text-[12px] text-text-secondary",
            "outline-none placeholder:text-text-muted focus:border-text-muted",
          )}
        />
        <button
          type="button"
          disabled={inviteLink === ""}
          onClick={onCopyInvite}
          className={cn(
            "absolute right-1 top-1 flex h-7 items-center gap-1.5 rounded-md bg-text-primary px-2.5 text-[12px] font-medium text-surface-elevated",
            "disabled:opacity-40",
          )}
        >
          {inviteCopied ? <Check aria-hidden="true" className="size-3" /> : <Copy aria-hidden="true" className="size-3" />}
          {inviteCopied ? "Copied" : "Copy"}
        </button>
      </div>

      {capacityWarning && (
        <div role="status" className={cn(noticeClass, "border-[#D4930D]/20 bg-[#D4930D]/10 text-[#D4930D]")}>
          <TriangleAlert aria-hidden="true" className="size-3.5 shrink-0" />
          <span className="min-w-0 break-words">{capacityWarning}</span>
        </div>
      )}
      {inviteError && (
        <div role="alert" className={cn(noticeClass, "border-danger/20 bg-danger/10 text-danger")}>
          <span className="min-w-0 flex-1 break-words [overflow-wrap:anywhere]">{inviteError}</span>
          {onCopyError && (
            <button
              type="button"
              title="Copy error"
              aria-label="Copy error"
              onClick={onCopyError}
              className="shrink-0 text-danger hover:opacity-70"
            >
              <Copy aria-hidden="true" className="size-3" />
            </button>
          )}
        </div>
      )}

      <SectionHeader count={members.length}>Members</SectionHeader>
      <ul className="mt-2.5 flex flex-col gap-1.5">
        {members.map((member) => (
          <li key={member.id} className={rowClass}>
            <Avatar initials={member.avatarInitials} size={28} />
            <div className="flex min-w-0 flex-1 flex-col">
              <div className="flex min-w-0 items-center gap-1.5">
                <span className="truncate text-[13px] font-medium text-text-primary">{member.name}</span>
                <Chip className="shrink-0">{member.role}</Chip>
              </div>
              <span className="truncate text-[11px] text-text-muted">{member.email}</span>
            </div>
            <button
              type="button"
              aria-label={`Menu for ${member.name}`}
              onClick={() => onMemberMenu(member.id)}
              className="shrink-0 text-text-muted hover:text-text-primary"
            >
              <Ellipsis aria-hidden="true" className="size-3.5" />
            </button>
          </li>
        ))}
      </ul>

      {pending.length > 0 && (
        <>
          <SectionHeader count={pending.length} className="mt-4">
            Pending Invites
          </SectionHeader>
          <ul className="mt-2.5 flex flex-col gap-1.5">
            {pending.map((invite) => (
              <li key={invite.id} className={cn(rowClass, "border border-dashed border-border")}>
                <span
                  aria-hidden="true"
                  className="flex size-7 shrink-0 items-center justify-center rounded-full bg-border text-[10px] font-semibold text-text-muted"
                >
                  ?
                </span>
                <span className="min-w-0 flex-1 truncate text-[13px] text-text-muted">{invite.email}</span>
                <button
                  type="button"
                  onClick={() => onRevoke(invite.id)}
                  className="shrink-0 text-[11px] font-medium text-danger hover:opacity-80"
                >
                  Revoke
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
