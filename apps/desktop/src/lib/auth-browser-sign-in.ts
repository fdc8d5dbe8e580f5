// Browser sign-in through the landing site: a random state is kept in session storage and the
// landing site comes back through the deep link "quillbeck://auth/callback?state=…&customToken=…".
import { shell } from "@quillbeck/framework";
import { endpoints } from "./cloud-endpoints";

export const OAUTH_STATE_KEY = "qb_oauth_state";

/** The landing site's base address (no trailing slash). */
export const LANDING_URL: string = endpoints.landingUrl.replace(/\/+$/, "");

/** Opens the landing site's sign-in page in the system browser; the deep link finishes it. */
export async function signInWithGoogle(): Promise<void> {
  const state = crypto.randomUUID();
  sessionStorage.setItem(OAUTH_STATE_KEY, state);
  await shell.open(`${LANDING_URL}/desktop-signin?state=${encodeURIComponent(state)}&callback=deep-link`);
}
