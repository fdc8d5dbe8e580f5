// Shown when creating a workspace failed because a project's Git connection has expired: the user
// reconnects the provider and the creation is sent again, or cancels.
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "@quillbeck/ui";
import { Loader2 } from "lucide-react";
import type { GitAuthErrorInfo } from "../../stores/create-workspace";

export const providerLabel = (provider: string): string => (provider === "github" ? "GitHub" : "GitLab");

export function GitReauthDialog({
  error,
  reauthenticating,
  onCancel,
  onReconnect,
}: {
  error: GitAuthErrorInfo | null;
  reauthenticating: boolean;
  onCancel(): void;
  onReconnect(): void;
}) {
  if (!error) return null;
  const label = providerLabel(error.provider);
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) onCancel();
      }}
    >
      <DialogContent hideClose className="max-w-[420px]">
        <DialogTitle>Git authentication expired</DialogTitle>
        <DialogDescription>
          Authentication failed for <strong>{error.repoFullName}</strong> ({label}
          {error.connectionName ? ` — ${error.connectionName}` : ""}). Reconnect your account to continue.
        </DialogDescription>
        {reauthenticating && (
          <div role="status" className="flex items-center gap-2 text-[13px] text-[#6B6560]">
            <Loader2 aria-hidden="true" className="size-3.5 animate-spin" />
            Waiting for authentication...
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          {!reauthenticating && <Button onClick={onReconnect}>Reconnect {label}</Button>}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
