// Journey hooks of the list stores, present only in builds whose `testHooks` setting is on: a
// script loads every list the way the screens do and reads what each store holds.
import { useActivityStore } from "../stores/activity";
import { useDevicesStore } from "../stores/devices";
import { useConnectionsStore } from "../stores/git-connections";
import { useOnboardingStore } from "../stores/onboarding";
import { useReposStore } from "../stores/repositories";
import { useTeamStore } from "../stores/team";
import { useWorkspacesStore } from "../stores/workspaces";

export interface ListsSnapshot {
  workspaces: string[];
  repos: string[];
  teamId: string | null;
  members: string[];
  connections: string[];
  activity: string[];
  devices: string[];
  localDeviceId: string | null;
  onboardingUserId: string | null;
}

export interface ListTestHooks {
  /** Loads every list (first loads, as the screens' `hydrate` calls) and the onboarding state. */
  loadLists(): Promise<void>;
  lists(): ListsSnapshot;
  setLocalDeviceId(id: string | null): void;
}

export function listTestHooks(): ListTestHooks {
  return {
    async loadLists() {
      await Promise.all([
        useWorkspacesStore.getState().hydrate(),
        useReposStore.getState().hydrate(),
        useTeamStore.getState().hydrate(),
        useConnectionsStore.getState().hydrate(),
        useActivityStore.getState().hydrate(),
        useDevicesStore.getState().hydrate(),
        useOnboardingStore.getState().fetch(),
      ]);
    },
    lists: () => ({
      workspaces: useWorkspacesStore.getState().workspaces.map((w) => w.name),
      repos: useReposStore.getState().repos.map((r) => r.fullName),
      teamId: useTeamStore.getState().team?.teamId ?? null,
      members: useTeamStore.getState().members.map((m) => m.userId),
      connections: useConnectionsStore.getState().connections.map((c) => c.provider),
      activity: useActivityStore.getState().events.map((e) => e.workspaceName),
      devices: useDevicesStore.getState().devices.map((d) => d.name),
      localDeviceId: useDevicesStore.getState().localDeviceId,
      onboardingUserId: useOnboardingStore.getState().userId,
    }),
    setLocalDeviceId: (id) => useDevicesStore.getState().setLocalDeviceId(id),
  };
}
