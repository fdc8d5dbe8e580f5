import { cn } from "../../lib/cn";
import type { ConnectionEntry, GitProvider } from "./types";

export type ConnectionsPanelProps = {
  connections: readonly ConnectionEntry[];
  onConnect: (provider: GitProvider) => void;
  onDisconnect: (connectionId: string) => void;
  /** When given (and there is a connection), offers "Sync repos". */
  onSyncRepos?: () => void;
  syncing?: boolean;
};

const headerCell = "px-3 py-2 text-left text-[11px] font-medium uppercase tracking-[.05em] text-text-muted";
const addButton =
  "h-8 rounded-md bg-text-primary px-3 text-[12px] font-medium text-surface-elevated hover:opacity-90";

export function ConnectionsPanel({
  connections,
  onConnect,
  onDisconnect,
  onSyncRepos,
  syncing = false,
}: ConnectionsPanelProps) {
  const any = connections.length > 0;
  return (
    <div className="flex flex-col">
      <div className="mb-4 flex items-center justify-between gap-4">
        <p className="text-[13px] text-text-muted">Manage your Git provider connections.</p>
        {onSyncRepos && any && (
          <button
            type="button"
            onClick={onSyncRepos}
            disabled={syncing}
            className={cn(
              "h-7 shrink-0 rounded-md border border-border bg-surface-elevated px-3 text-[12px] font-medium text-text-secondary",
              "enabled:hover:text-text-primary disabled:opacity-50",
            )}
          >
            {syncing ? "Syncing…" : "Sync repos"}
          </button>
        )}
      </div>

      {any && (
        <div className="mb-4 overflow-hidden rounded-[8px] border border-border">
          <table className="w-full border-collapse">
            <thead>
              <tr className="border-b border-border bg-surface-elevated/50">
                <th scope="col" className={headerCell}>
                  Provider
                </th>
                <th scope="col" className={cn(headerCell, "w-full")}>
                  Account
                </th>
                <th scope="col" className="w-[100px] min-w-[100px]">
                  <span className="sr-only">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody className="divide-y divide-border">
              {connections.map((connection) => (
                <tr key={connection.id}>
                  <td className="whitespace-nowrap px-3 py-2.5">
                    <div className="flex items-center gap-2.5">
                      <span
                        aria-hidden="true"
                        data-slot="provider-tile"
                        className="flex size-7 shrink-0 items-center justify-center rounded-md text-surface-elevated [&_svg]:size-4"
                        style={connection.iconBg ? { backgroundColor: connection.iconBg } : undefined}
                      >
                        {connection.icon}
                      </span>
                      <span className="truncate text-[13px] font-medium text-text-primary">{connection.name}</span>
                    </div>
                  </td>
                  {/* Takes the width left over and never more: a long address ends in an ellipsis. */}
                  <td className="w-full max-w-0 px-3 py-2.5">
                    <div className="flex min-w-0 items-baseline gap-1 text-[13px]">
                      <span className="min-w-0 truncate text-text-primary">{connection.email}</span>
                      {connection.displayName && (
                        <span className="min-w-0 shrink-[2] truncate text-text-muted">({connection.displayName})</span>
                      )}
                    </div>
                  </td>
                  <td className="whitespace-nowrap px-3 py-2.5 text-right">
                    <button
                      type="button"
                      onClick={() => onDisconnect(connection.id)}
                      className={cn(
                        "h-7 rounded-md border border-border px-3 text-[12px] font-medium text-[oklch(57.7%_.245_27.325)]",
                        "hover:border-[oklch(88.5%_.062_18.334)] hover:bg-[oklch(97.1%_.013_17.38)]",
                      )}
                    >
                      Disconnect
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      <div className="flex flex-wrap gap-2">
        <button type="button" onClick={() => onConnect("github")} className={addButton}>
          Add GitHub account
        </button>
        <button type="button" onClick={() => onConnect("gitlab")} className={addButton}>
          Add GitLab account
        </button>
      </div>
    </div>
  );
}
