// Route guards. The signed-in guard runs before each entry into the signed-in area and again after
// every revalidation of the router (the boot revalidates when the signed-in user changes).
import { redirect } from "@tanstack/react-router";
import { createLogger } from "../lib/logger";
import { withTimeout } from "../lib/timeout";
import type { RouterContext } from "./context";
import { onboardingStepPath } from "./onboarding-steps";

const log = createLogger("boot");

const AUTH_REJECTION = /(?<![A-Za-z0-9_])(?:401|403)(?![A-Za-z0-9_])/;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** True when a failure's message carries 401 or 403 as a word of its own. */
export function isAuthRejection(error: unknown): boolean {
  return AUTH_REJECTION.test(messageOf(error));
}

export async function signedInGuard({ session, onboarding, networkTimeoutMs }: RouterContext): Promise<void> {
  if (!session.currentUser()) throw redirect({ to: "/login" });

  if (!session.hasAppUser()) {
    try {
      await withTimeout(session.hydrateAppUser(), networkTimeoutMs, "loading the user record");
    } catch (e) {
      if (isAuthRejection(e)) {
        await session.signOut();
        throw redirect({ to: "/login" });
      }
      log.warn("user record not loaded, going on:", messageOf(e));
    }
  }

  if (onboarding.response() === null) {
    try {
      await withTimeout(onboarding.fetch(), networkTimeoutMs, "loading the onboarding state");
    } catch (e) {
      log.warn("onboarding state not loaded, going on:", messageOf(e));
    }
  } else {
    onboarding.fetch().catch(() => {});
  }

  const response = onboarding.response();
  if (!response?.completed) throw redirect({ to: onboardingStepPath(response?.nextStep) });
}

export function signedOutGuard({ session }: RouterContext): void {
  if (session.currentUser()) throw redirect({ to: "/" });
}

/** The onboarding route's segment: "team" for "/onboarding/team" (one trailing "/" dropped). */
export function onboardingSegment(pathname: string): string {
  const rest = pathname.startsWith("/onboarding/") ? pathname.slice("/onboarding/".length) : "";
  return rest.endsWith("/") ? rest.slice(0, -1) : rest;
}

/**
 * Guard of the onboarding area. Signed out: the login screen. The state is loaded once when there
 * is none (a cached one is used as it is). The team step with an invitation token is always let
 * in; a user who completed onboarding goes to the dashboard (the summary excepted). Any step's
 * route may be opened: the user is not forced onto the current step.
 */
export async function onboardingGuard(
  { session, onboarding, networkTimeoutMs }: RouterContext,
  location: { pathname: string; search: Record<string, unknown> },
): Promise<void> {
  if (!session.currentUser()) throw redirect({ to: "/login" });
  if (onboarding.response() === null) {
    try {
      await withTimeout(onboarding.fetch(), networkTimeoutMs, "loading the onboarding state");
    } catch (e) {
      log.warn("onboarding state not loaded, going on:", messageOf(e));
    }
  }
  const segment = onboardingSegment(location.pathname);
  const join = location.search.join;
  if (segment === "team" && typeof join === "string" && join !== "") return;
  if (onboarding.response()?.completed === true && segment !== "complete") throw redirect({ to: "/" });
}
