// The activity feed of the signed-in user's team (newest first, the latest 50). The cloud service
// joins workspace and device names into each entry, so an "activity:new" frame reloads the feed.
import { create } from "zustand";
import { getTeamActivity } from "../lib/api";
import { useCloudWsStore } from "./cloud-ws";
import { failureText, onUserChange, sameUser, userScope } from "./user-scope";

export interface ActivityEntry {
  id: string;
  workspaceId: string;
  workspaceSessionId: string | null;
  actorUserId: string;
  eventType: string;
  projectRepoId: string | null;
  worktreeBranch: string | null;
  detail: Record<string, unknown> | null;
  createdAt: string;
  workspaceName: string;
  deviceId: string;
  deviceName: string;
}

export interface ActivityState {
  events: ActivityEntry[];
  loading: boolean;
  error: string | null;
  loadedAt: number | null;
  hydrate(): Promise<void>;
  /** Reloads the feed; does nothing before the first successful `hydrate`. */
  refresh(): Promise<void>;
}

const initial = () => ({
  events: [] as ActivityEntry[],
  loading: false,
  error: null as string | null,
  loadedAt: null as number | null,
});

export const useActivityStore = create<ActivityState>()((set, get) => {
  async function load(fallback: string): Promise<void> {
    const scope = userScope();
    set({ loading: true, error: null });
    try {
      const events = (await getTeamActivity()) as unknown as ActivityEntry[];
      if (sameUser(scope)) set({ events, loading: false, loadedAt: Date.now() });
    } catch (e) {
      if (sameUser(scope)) set({ loading: false, error: failureText(e, fallback) });
    }
  }

  return {
    ...initial(),

    async hydrate() {
      const { loading, loadedAt } = get();
      if (loading || loadedAt !== null) return;
      await load("load failed");
    },

    async refresh() {
      if (get().loadedAt === null) return;
      await load("refresh failed");
    },
  };
});

onUserChange(() => useActivityStore.setState(initial()));

useCloudWsStore.getState().addListener((frame) => {
  if (frame.type === "activity:new") void useActivityStore.getState().refresh();
});
