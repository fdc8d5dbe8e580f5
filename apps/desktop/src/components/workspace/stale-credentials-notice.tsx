// The notice above the workspace page when the daemon reports credentials it could not use.
import { Alert } from "@quillbeck/ui";
import type { SessionsSlice } from "../../stores/workspace-view/sessions-slice";

export interface StaleCredentialsNoticeProps {
  credentials: NonNullable<SessionsSlice["staleCredentials"]>;
  onDismiss(): void;
}

export function staleCredentialsText(credentials: StaleCredentialsNoticeProps["credentials"]): string {
  if (credentials.reason === "claude_token_expired") return "Your Claude token has expired. Re-authenticate in Settings → Claude.";
  return `Git authentication failed for ${credentials.repoKey || "a repository"}. Reconnect your provider in Settings → Connections.`;
}

export function StaleCredentialsNotice({ credentials, onDismiss }: StaleCredentialsNoticeProps) {
  return (
    <Alert variant="warning" className="flex items-center gap-3">
      <span className="min-w-0 flex-1">{staleCredentialsText(credentials)}</span>
      <button type="button" className="shrink-0 text-[11px] font-medium text-text-muted hover:text-text-primary" onClick={onDismiss}>
        Dismiss
      </button>
    </Alert>
  );
}
