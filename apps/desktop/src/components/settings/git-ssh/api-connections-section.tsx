// The OAuth connections to Git providers, for browsing repositories from the app: connecting one
// through the provider's page in the browser, and disconnecting one.
import { useEffect, useState } from "react";
import type { GitProvider } from "../../../lib/api";
import { openGitOAuth } from "../../../lib/auth-git-oauth";
import { useConnectionsStore } from "../../../stores/git-connections";
import { failureText } from "../../../stores/user-scope";
import { ProviderIcon } from "./provider-icon";
import { capitalise, errorBox } from "./ssh-keys-section";

const CONNECT: readonly { provider: GitProvider; label: string }[] = [
  { provider: "github", label: "Connect GitHub" },
  { provider: "gitlab", label: "Connect GitLab" },
];

export function ApiConnectionsSection() {
  const connections = useConnectionsStore((s) => s.connections);
  const loading = useConnectionsStore((s) => s.loading);
  const [starting, setStarting] = useState<GitProvider | null>(null);
  const [disconnecting, setDisconnecting] = useState<string | null>(null);
  const [oauthError, setOauthError] = useState<string | null>(null);

  useEffect(() => {
    void useConnectionsStore.getState().hydrate();
    const onFocus = () => void useConnectionsStore.getState().hydrate();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  const connect = async (provider: GitProvider) => {
    if (starting !== null) return;
    setOauthError(null);
    setStarting(provider);
    try {
      await openGitOAuth(provider);
    } catch (e) {
      setOauthError(failureText(e, `Failed to connect ${provider}`));
    } finally {
      setStarting(null);
    }
  };

  const disconnect = async (id: string) => {
    if (!window.confirm("Disconnect this account?")) return;
    setDisconnecting(id);
    try {
      await useConnectionsStore.getState().disconnect(id);
    } catch {
      // The row simply stays.
    } finally {
      setDisconnecting(null);
    }
  };

  return (
    <section data-section="api-connections" className="flex flex-col gap-3">
      <h3 className="text-[14px] font-semibold text-text-primary">API Connections</h3>
      <p className="text-[13px] text-text-muted">
        OAuth connections enable browsing repos from the app. SSH keys are required for push/pull.
      </p>
      {loading && connections.length === 0 ? (
        <p className="text-[13px] text-text-muted">Loading connections...</p>
      ) : connections.length > 0 ? (
        <ul className="divide-y divide-border rounded-[8px] border border-border">
          {connections.map((c) => (
            <li key={c.id} data-connection={c.provider} className="flex items-center gap-2.5 px-3 py-2.5">
              <ProviderIcon provider={c.provider} />
              <span className="text-[13px] font-medium text-text-primary">{capitalise(c.provider)}</span>
              <span className="min-w-0 flex-1 truncate text-[12px] text-text-muted">{c.displayName || c.email}</span>
              <button
                type="button"
                disabled={disconnecting === c.id}
                onClick={() => void disconnect(c.id)}
                className="h-7 rounded-md px-2.5 text-[12px] font-medium text-[#C94040] disabled:opacity-50"
              >
                {disconnecting === c.id ? "Disconnecting..." : "Disconnect"}
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="text-[13px] text-text-muted">No OAuth connections. Connect a provider below.</p>
      )}
      <div className="flex flex-wrap gap-2">
        {CONNECT.filter(({ provider }) => !connections.some((c) => c.provider === provider)).map(({ provider, label }) => (
          <button
            key={provider}
            type="button"
            disabled={starting === provider}
            onClick={() => void connect(provider)}
            className="h-8 rounded-md bg-text-primary px-3 text-[12px] font-medium text-surface-elevated enabled:hover:opacity-90 disabled:opacity-50"
          >
            {starting === provider ? "Opening..." : label}
          </button>
        ))}
      </div>
      {oauthError !== null && (
        <div role="alert" className={errorBox}>
          {oauthError}
        </div>
      )}
    </section>
  );
}
