import type { ReactNode } from "react";
import { cn } from "../../lib/cn";

export type ClaudeAuthStatus = "auth" | "not-auth";

export type ClaudeStatusCardProps = {
  version?: string;
  path?: string;
  status: ClaudeAuthStatus;
  account?: string;
};

function Row({ label, children, className }: { label: string; children: ReactNode; className?: string }) {
  return (
    <div className="flex min-w-0 flex-col gap-0.5">
      <dt className="text-[12px] text-text-secondary">{label}</dt>
      <dd className={cn("text-[13px] font-medium text-text-primary", className)}>{children}</dd>
    </div>
  );
}

/** The Claude command-line tool on a device: sign-in state, version, install path and account. */
export function ClaudeStatusCard({ version, path, status, account }: ClaudeStatusCardProps) {
  return (
    <dl data-slot="claude-status-card" className="flex flex-col gap-2.5 rounded-[10px] border border-border bg-surface p-4">
      <Row label="Status">
        {status === "auth" ? (
          <span className="inline-flex items-center gap-1.5 text-success">
            <span aria-hidden="true" className="size-1.5 rounded-full bg-success" />
            Authenticated
          </span>
        ) : (
          <span className="text-warning">Not authenticated</span>
        )}
      </Row>
      <Row label="Version" className="font-mono">
        {version || "—"}
      </Row>
      <Row label="Path" className="font-mono break-all">
        {path || "—"}
      </Row>
      {account && (
        <Row label="Account" className="break-all">
          {account}
        </Row>
      )}
    </dl>
  );
}
