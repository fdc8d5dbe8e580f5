// What every route module gets, and the access checks they share.
import type { Hub } from "../hub.ts";
import { HttpError, type Router } from "../http.ts";
import type { IdentityVerifier } from "../identity.ts";
import type { CloudState, Team, User } from "../state.ts";
import type { Updates } from "../updates.ts";

export interface CloudOptions {
  /** Address the stand-in is reached at (for the links it hands out), no trailing slash. */
  publicUrl: string;
  landingUrl: string;
  deepLinkScheme: string;
  testControls: boolean;
}

export interface Services {
  state: CloudState;
  hub: Hub;
  identity: IdentityVerifier;
  updates: Updates;
  options: CloudOptions;
  log(line: string): void;
  logActivity: Hub["hooks"]["logActivity"];
}

export type CloudRouter = Router<User>;

/** The caller's team; 409 "no_team" when they have none. */
export function requireOwnTeam(s: Services, user: User): Team {
  const team = s.state.teamOf(user.id);
  if (!team) throw new HttpError(409, "no_team", { message: "Create or join a team first" });
  return team;
}

/** A team named in the path: 404 when unknown, 403 when the caller is not a member. */
export function requireMemberTeam(s: Services, user: User, teamId: string): Team {
  const team = s.state.teams.get(teamId);
  if (!team) throw new HttpError(404, "team_not_found");
  if (!s.state.isMember(user.id, teamId)) throw new HttpError(403, "not_a_member");
  return team;
}

/** Owners and admins manage a team's members and invitations. */
export function requireTeamAdmin(s: Services, user: User, team: Team): void {
  const m = s.state.memberships.get(user.id);
  if (team.ownerId !== user.id && m?.permission !== "admin") throw new HttpError(403, "not_a_team_admin");
}

export function intParam(value: string | null, fallback: number, min: number, max: number): number {
  if (value === null || value === "") return fallback;
  if (!/^\d+$/.test(value)) throw new HttpError(400, "invalid_query", { message: `not a whole number: ${value}` });
  return Math.min(max, Math.max(min, Number(value)));
}
