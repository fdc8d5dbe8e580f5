// Teams, members, invitations and the team's activity feed.
import { randomUUID } from "node:crypto";
import { z } from "zod";
import { CreateInviteRequestSchema } from "@quillbeck/protocol";
import { HttpError, validate } from "../http.ts";
import { newSecret, now } from "../state.ts";
import { intParam, requireMemberTeam, requireTeamAdmin, type CloudRouter, type Services } from "./common.ts";

export const SLUG = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

const CreateTeamSchema = z.object({
  name: z.string().trim().min(1).max(60),
  slug: z.string().min(2).max(40).regex(SLUG, "slug must be lower-case words joined by hyphens").optional(),
});

const INVITE_DAYS = 7;

/** Invitations mailed by the stand-in (it sends no mail; tests read them here). */
export interface OutboxEntry {
  to: string;
  teamId: string;
  url: string;
  sentAt: string;
}

export function teamRoutes(r: CloudRouter, s: Services, outbox: OutboxEntry[]): void {
  const st = s.state;

  r.get("/teams/@me", ({ user }) => {
    const team = st.teamOf(user.id);
    if (!team) return { body: { teamId: null, name: null, slug: null, isOwner: false } };
    return { body: { teamId: team.id, name: team.name, slug: team.slug, isOwner: team.ownerId === user.id } };
  });

  r.post("/teams", ({ user, body }) => {
    const input = validate(CreateTeamSchema, body);
    const existing = st.teamOf(user.id);
    // A user belongs to one team: asking again answers with that team.
    if (existing) return { body: { teamId: existing.id, slug: existing.slug, created: false } };
    if (input.slug && st.slugTaken(input.slug)) throw new HttpError(409, "slug_taken");
    const team = st.createTeam(user, input.name, input.slug ?? null);
    return { status: 201, body: { teamId: team.id, slug: team.slug, created: true } };
  });

  r.get("/teams/@me/slug-available", ({ query }) => {
    const slug = query.get("slug") ?? "";
    if (slug.length < 2 || slug.length > 40 || !SLUG.test(slug)) {
      return { body: { available: false, reason: "invalid" } };
    }
    return { body: st.slugTaken(slug) ? { available: false, reason: "taken" } : { available: true } };
  });

  r.get("/teams/@me/activity", ({ user, query }) => {
    const limit = intParam(query.get("limit"), 50, 1, 200);
    const team = st.teamOf(user.id);
    if (!team) return { body: { events: [] } };
    const events = st.activity
      .filter((a) => a.teamId === team.id)
      .filter((a) => {
        const w = st.workspaces.get(a.workspaceId);
        return !w || st.canSeeWorkspace(user, w);
      })
      .slice(-limit)
      .reverse()
      .map((a) => st.activityEntry(a));
    return { body: { events } };
  });

  r.get("/teams/:teamId/members", ({ user, params }) => {
    const team = requireMemberTeam(s, user, params.teamId!);
    const members = st.members(team.id).map((m) => {
      const u = st.users.get(m.userId);
      return {
        userId: m.userId,
        email: u?.email ?? "",
        displayName: u?.displayName ?? null,
        permission: m.permission,
        joinedAt: m.joinedAt,
      };
    });
    return { body: { members } };
  });

  r.delete("/teams/:teamId/members/:userId", ({ user, params }) => {
    const team = requireMemberTeam(s, user, params.teamId!);
    const target = params.userId!;
    if (target !== user.id) requireTeamAdmin(s, user, team);
    if (!st.isMember(target, team.id)) throw new HttpError(404, "member_not_found");
    if (target === team.ownerId) throw new HttpError(409, "cannot_remove_owner");
    st.memberships.delete(target);
  });

  r.get("/teams/:teamId/invites", ({ user, params }) => {
    const team = requireMemberTeam(s, user, params.teamId!);
    const invites = [...st.invites.values()]
      .filter((i) => i.teamId === team.id && !expired(i.expiresAt))
      .map((i) => ({ id: i.id, email: i.email, createdAt: i.createdAt, expiresAt: i.expiresAt }));
    return { body: { invites } };
  });

  r.post("/teams/:teamId/invites", ({ user, params, body }) => {
    const team = requireMemberTeam(s, user, params.teamId!);
    const input = validate(CreateInviteRequestSchema, body);
    if (input.permission === "admin") requireTeamAdmin(s, user, team);
    // A full team still gets its link (the panel warns "at capacity"); joining is what is refused.
    const current = st.members(team.id).length;
    const token = newSecret(18);
    const invite = {
      id: randomUUID(),
      token,
      teamId: team.id,
      email: input.email ?? null,
      permission: input.permission,
      createdBy: user.id,
      createdAt: now(),
      expiresAt: new Date(Date.now() + INVITE_DAYS * 86_400_000).toISOString(),
    };
    st.invites.set(invite.id, invite);
    const url = `${s.options.landingUrl}/invite/${token}`;
    if (invite.email) outbox.push({ to: invite.email, teamId: team.id, url, sentAt: now() });
    return {
      status: 201,
      body: {
        token,
        url,
        expiresAt: invite.expiresAt,
        emailed: invite.email !== null,
        capacity: { current, max: team.capacity },
      },
    };
  });

  r.delete("/teams/:teamId/invites/:inviteId", ({ user, params }) => {
    const team = requireMemberTeam(s, user, params.teamId!);
    const invite = st.invites.get(params.inviteId!);
    if (!invite || invite.teamId !== team.id) throw new HttpError(404, "invite_not_found");
    if (invite.createdBy !== user.id) requireTeamAdmin(s, user, team);
    st.invites.delete(invite.id);
  });

  r.post("/invites/:token/accept", ({ user, params }) => {
    const invite = [...st.invites.values()].find((i) => i.token === params.token);
    if (!invite || expired(invite.expiresAt)) throw new HttpError(404, "invite_not_found");
    const team = st.teams.get(invite.teamId);
    if (!team) throw new HttpError(404, "invite_not_found");
    if (st.isMember(user.id, team.id)) throw new HttpError(409, "already_member");
    if (st.teamOf(user.id)) throw new HttpError(409, "already_in_team");
    if (st.members(team.id).length >= team.capacity) throw new HttpError(403, "team_at_capacity");
    st.memberships.set(user.id, { teamId: team.id, userId: user.id, permission: invite.permission, joinedAt: now() });
    // Link invitations (no e-mail) may be used by several people; addressed ones are used up.
    if (invite.email) st.invites.delete(invite.id);
    return { body: { joined: true, teamId: team.id } };
  });
}

function expired(at: string | null): boolean {
  return at !== null && Date.parse(at) <= Date.now();
}
