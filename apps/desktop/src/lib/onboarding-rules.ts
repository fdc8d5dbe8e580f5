// The onboarding flow's text rules: team slugs, the solo team's name, invitation tokens typed or
// pasted by the user, the invite-failure toast and the team web-address prefix.
import { endpoints } from "./cloud-endpoints";

/** Lower-case ASCII letters and digits in runs joined by single hyphens (and 2+ characters). */
export const SLUG_PATTERN = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
export const SLUG_MAX = 40;
export const TEAM_NAME_MAX = 60;

/** A team name turned into a slug: it may end in "-" after the cut at 40, which the pattern rejects. */
export function slugify(name: string): string {
  return name
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, SLUG_MAX);
}

export const SLUG_INVALID_MESSAGE = "Use kebab-case (2+ chars)";

/** What a slug is before the service is asked: nothing, invalid, or worth an availability check. */
export type SlugVerdict = { kind: "idle" } | { kind: "invalid"; message: string } | { kind: "check" };

export function slugVerdict(slug: string): SlugVerdict {
  if (slug === "") return { kind: "idle" };
  if (slug.length < 2 || !SLUG_PATTERN.test(slug)) return { kind: "invalid", message: SLUG_INVALID_MESSAGE };
  return { kind: "check" };
}

/** The first white-space-separated word of a text, or "" for none. */
const firstWord = (text: string | null | undefined) => (text ?? "").trim().split(/\s+/)[0] ?? "";

export interface NamedUser {
  displayName?: string | null;
  email?: string | null;
}

/**
 * The name of the team made for a user who skips the team step: "<first name>'s Team", cut to 60
 * characters (counted as code points, so a cut never splits a surrogate pair).
 */
export function soloTeamName(appUser: NamedUser | null, identityUser: NamedUser | null): string {
  const first =
    firstWord(appUser?.displayName) ||
    firstWord(identityUser?.displayName) ||
    ((appUser?.email ?? identityUser?.email) ?? "").split("@")[0] ||
    "My";
  return [...`${first}'s Team`].slice(0, TEAM_NAME_MAX).join("");
}

/**
 * The invitation token of a typed value: a link's segment after its first "/invite/", or the
 * trimmed text itself when it is not a URL; null for none.
 */
export function extractInviteToken(value: string): string | null {
  const text = value.trim();
  if (text === "") return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return text;
  }
  const at = url.pathname.indexOf("/invite/");
  if (at < 0) return null;
  const segment = url.pathname.slice(at + "/invite/".length).split("/")[0] ?? "";
  if (segment === "") return null;
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** The warning shown when some invitations of a new team did not go out. */
export function inviteFailureToast(failed: string[]): { title: string; description: string } {
  const k = failed.length;
  const shown = failed.slice(0, 3).join(", ");
  const more = k > 3 ? `, +${k - 3} more` : "";
  return {
    title: `Team created, but ${k} invite${k > 1 ? "s" : ""} didn't send`,
    description: `We couldn't email ${shown}${more}. You can resend them from Team Settings.`,
  };
}

/** The landing site's host and "/", shown before a team's slug (display text only). */
export function teamUrlPrefix(landingUrl: string = endpoints.landingUrl): string {
  try {
    return `${new URL(landingUrl).host}/`;
  } catch {
    return "";
  }
}
