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
