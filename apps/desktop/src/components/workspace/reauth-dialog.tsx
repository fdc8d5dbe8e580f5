// The dialog shown when a Claude session stops on its subscription: re-authentication for the
// user whose token expired, an explanation for everyone else.
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "@quillbeck/ui";
import { useAuthStore } from "../../stores/auth";
import { useClaudeSetupStore } from "../../stores/claude-setup";
import { WaitingForAuthentication } from "../auth/waiting-for-authentication";

export type ReauthReason = "expired" | "limited" | "unavailable";

export interface ReauthDialogProps {
  reason: ReauthReason;
  isOwnerToken: boolean;
  failedUserId: string | null;
  onClose(): void;
}

const TITLES: Record<ReauthReason, string> = {
  expired: "Claude session expired",
  limited: "Usage limit reached",
  unavailable: "Claude unavailable",
};

const TEXTS: Record<ReauthReason, string> = {
  expired: "The workspace owner's Claude subscription needs re-authentication. Contact the workspace owner to resolve this.",
  limited: "You have reached your Claude usage limit. Wait for it to reset or upgrade your plan.",
  unavailable: "Claude is temporarily unavailable. Try again later.",
};

const CAN_REAUTH_TEXT = "Your Anthropic session has expired. Re-authenticate to resume your Claude sessions.";

/** Whether the failed token is the signed-in user's (`uid`: their identity-service id). */
export function isOwnToken(failedUserId: string | null, isOwnerToken: boolean, uid: string | undefined): boolean {
  return failedUserId !== null ? uid !== undefined && failedUserId === uid : !isOwnerToken;
}

export function ReauthDialog({ reason, isOwnerToken, failedUserId, onClose }: ReauthDialogProps) {
  const uid = useAuthStore((s) => s.user?.uid);
  const authStatus = useClaudeSetupStore((s) => s.authStatus);
  const authenticate = useClaudeSetupStore((s) => s.authenticate);
  const canReauth = reason === "expired" && isOwnToken(failedUserId, isOwnerToken, uid);
  const waiting = canReauth && authStatus === "started";
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent hideClose className="max-w-[420px]">
        <DialogTitle>{TITLES[reason]}</DialogTitle>
        <DialogDescription>{canReauth ? CAN_REAUTH_TEXT : TEXTS[reason]}</DialogDescription>
        {waiting && <WaitingForAuthentication />}
        <DialogFooter>
          <Button variant="secondary" onClick={onClose}>
            {canReauth ? "Dismiss" : "OK"}
          </Button>
          {canReauth && !waiting && <Button onClick={() => void authenticate()}>Re-authenticate</Button>}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
