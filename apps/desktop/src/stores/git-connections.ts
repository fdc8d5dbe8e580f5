// The signed-in user's Git provider connections. Every successful load replaces the list with a
// new one (even with the same content): the OAuth flow waits for exactly that.
import type { GitConnection } from "@quillbeck/protocol";
import { create } from "zustand";
import { disconnectConnection, getConnections } from "../lib/api";
import { setGitConnectionStores } from "../lib/auth-git-oauth";
import { useReposStore } from "./repositories";
import { failureText, onUserChange, sameUser, userScope } from "./user-scope";

export interface ConnectionsState {
  connections: GitConnection[];
  loading: boolean;
  error: string | null;
  hydrate(): Promise<void>;
  refresh(): Promise<void>;
  disconnect(connectionId: string): Promise<void>;
}

const initial = () => ({ connections: [] as GitConnection[], loading: false, error: null as string | null });

export const useConnectionsStore = create<ConnectionsState>()((set) => ({
  ...initial(),

  async hydrate() {
    const scope = userScope();
    set({ loading: true, error: null });
    try {
      const connections = await getConnections();
      if (sameUser(scope)) set({ connections: [...connections], loading: false });
    } catch (e) {
      if (sameUser(scope)) set({ loading: false, error: failureText(e, "load failed") });
    }
  },

  async refresh() {
    const scope = userScope();
    set({ error: null });
    try {
      const connections = await getConnections();
      if (sameUser(scope)) set({ connections: [...connections] });
    } catch (e) {
      if (sameUser(scope)) set({ error: failureText(e, "refresh failed") });
    }
  },

  async disconnect(connectionId) {
    const scope = userScope();
    await disconnectConnection(connectionId);
    const connections = await getConnections();
    if (sameUser(scope)) set({ connections: [...connections] });
  },
}));

onUserChange(() => useConnectionsStore.setState(initial()));

setGitConnectionStores({
  hydrateConnections: () => useConnectionsStore.getState().hydrate(),
  refreshConnections: () => useConnectionsStore.getState().refresh(),
  hydrateRepos: () => useReposStore.getState().hydrate(),
});
