// The settings dialog's connections panel: the user's GitHub and GitLab accounts, adding one
// through the provider's sign-in in the browser, disconnecting one, and a re-sync of repositories.
import type { GitConnection } from "@quillbeck/protocol";
import { ConnectionsPanel as KitConnectionsPanel, GitHubMark, GitLabTanuki, toast, type GitProvider } from "@quillbeck/ui";
import { useEffect, type ReactNode } from "react";
import { openGitOAuth } from "../../lib/auth-git-oauth";
import { useConnectionsStore } from "../../stores/git-connections";
import { useReposStore } from "../../stores/repositories";
import { failureText } from "../../stores/user-scope";

const PROVIDERS: Record<GitProvider, { name: string; iconBg: string; icon: () => ReactNode }> = {
  github: { name: "GitHub", iconBg: "#1A1A1A", icon: () => <GitHubMark size={16} className="text-white" /> },
  gitlab: { name: "GitLab", iconBg: "#E24329", icon: () => <GitLabTanuki size={16} className="[&_path]:fill-white" /> },
};

function entry(c: GitConnection) {
  const provider = PROVIDERS[c.provider];
  return {
    id: c.id,
    provider: c.provider,
    name: provider.name,
    icon: provider.icon(),
    iconBg: provider.iconBg,
    email: c.email,
    displayName: c.displayName,
  };
}

export function ConnectionsPanel() {
  const connections = useConnectionsStore((s) => s.connections);
  const syncing = useReposStore((s) => s.loading);

  useEffect(() => {
    void useConnectionsStore.getState().hydrate();
    const onFocus = () => {
      void useConnectionsStore.getState().hydrate();
      void useReposStore.getState().refresh();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  const sync = async () => {
    await useReposStore.getState().refresh();
    const { error } = useReposStore.getState();
    if (error === null) toast.success("Repos synced");
    else toast.error(error);
  };

  const connect = async (provider: GitProvider) => {
    try {
      await openGitOAuth(provider);
    } catch (e) {
      toast.error(failureText(e, `Failed to connect ${provider}`));
      return;
    }
    toast.success(`${PROVIDERS[provider].name} connected`);
  };

  const disconnect = async (connectionId: string) => {
    if (!window.confirm("Disconnect this account?")) return;
    try {
      await useConnectionsStore.getState().disconnect(connectionId);
    } catch (e) {
      toast.error(failureText(e, "Failed to disconnect"));
      return;
    }
    toast.success("Account disconnected");
  };

  return (
    <KitConnectionsPanel
      connections={connections.map(entry)}
      onConnect={(provider) => void connect(provider)}
      onDisconnect={(id) => void disconnect(id)}
      onSyncRepos={() => void sync()}
      syncing={syncing}
    />
  );
}
