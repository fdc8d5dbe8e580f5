// The signed-in user's team with its members and pending invitations. The lists change only
// after the cloud service accepted a change; failures go to the caller.
import type { PendingInvite, TeamMember } from "@quillbeck/protocol";
import { create } from "zustand";
import {
  cancelTeamInvite,
  createTeamInvite,
  getTeam,
  listPendingInvites,
  listTeamMembers,
  removeTeamMember,
  type CreateInviteResponse,
  type TeamSummary,
} from "../lib/api";
import { failureText, onUserChange, sameUser, userScope } from "./user-scope";

export interface TeamState {
  team: TeamSummary | null;
  members: TeamMember[];
  invites: PendingInvite[];
  loading: boolean;
  error: string | null;
  hydrate(): Promise<void>;
  createInvite(permission: "member" | "admin", email?: string): Promise<CreateInviteResponse>;
  cancelInvite(inviteId: string): Promise<void>;
  removeMember(userId: string): Promise<void>;
}

const initial = () => ({
  team: null as TeamSummary | null,
  members: [] as TeamMember[],
  invites: [] as PendingInvite[],
  loading: false,
  error: null as string | null,
});

export const useTeamStore = create<TeamState>()((set, get) => ({
  ...initial(),

  async hydrate() {
    const scope = userScope();
    set({ loading: true, error: null });
    try {
      const team = await getTeam();
      if (!team.teamId) {
        if (sameUser(scope)) set({ team, members: [], invites: [], loading: false });
        return;
      }
      const [members, invites] = await Promise.all([listTeamMembers(team.teamId), listPendingInvites(team.teamId)]);
      if (sameUser(scope)) set({ team, members, invites, loading: false });
    } catch (e) {
      if (sameUser(scope)) set({ loading: false, error: failureText(e, "load failed") });
    }
  },

  async createInvite(permission, email) {
    const teamId = get().team?.teamId;
    if (!teamId) throw new Error("no_team");
    const scope = userScope();
    const created = await createTeamInvite(teamId, permission, email);
    const invites = await listPendingInvites(teamId);
    if (sameUser(scope) && get().team?.teamId === teamId) set({ invites });
    return created;
  },

  async cancelInvite(inviteId) {
    const teamId = get().team?.teamId;
    if (!teamId) return;
    const scope = userScope();
    await cancelTeamInvite(teamId, inviteId);
    if (sameUser(scope)) set({ invites: get().invites.filter((i) => i.id !== inviteId) });
  },

  async removeMember(userId) {
    const teamId = get().team?.teamId;
    if (!teamId) return;
    const scope = userScope();
    await removeTeamMember(teamId, userId);
    if (sameUser(scope)) set({ members: get().members.filter((m) => m.userId !== userId) });
  },
}));

onUserChange(() => useTeamStore.setState(initial()));
