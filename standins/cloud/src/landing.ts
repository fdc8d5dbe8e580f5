// The landing site's browser sign-in (/site/desktop-signin): the page the app opens in the system
// browser for "Continue with Google". The stand-in signs in with e-mail and password against the
// identity emulator in place of the real site's Google sign-in, mints a custom token for that
// account and hands both back to the app through its deep link
// "<scheme>://auth/callback?state=<the app's state>&customToken=<custom token>".
//
//   GET  /site/desktop-signin?state=<state>&callback=deep-link   the page (a form)
//   POST /site/desktop-signin {email, password, state}           → {deepLink}; 401 invalid_credentials
//
// The page shows the deep link as the link "Open Quillbeck" (id "open-app") and also navigates to
// it, as the real site does; a browser journey reads the link and hands it to the app.
import { z } from "zod";
import { HttpError, validate } from "./http.ts";
import type { CloudRouter, Services } from "./routes/common.ts";

const escapeHtml = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

/** A JSON text that is safe inside a <script> element. */
const scriptJson = (v: unknown) => JSON.stringify(v).replace(/</g, "\\u003c");

// The app's state is a version-4 UUID; anything of another form is refused before any sign-in.
const STATE = /^[0-9a-fA-F-]{8,64}$/;

const SignInBody = z.object({
  email: z.string().min(1).max(320),
  password: z.string().min(1).max(4096),
  state: z.string().regex(STATE),
});

function page(title: string, body: string, status = 200) {
  return {
    status,
    headers: { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" },
    raw: `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head><body>${body}</body></html>`,
  };
}

function signInPage(state: string): string {
  return `
<h1>Sign in to Quillbeck</h1>
<form id="signin">
  <label>Email <input id="email" name="email" type="email" autocomplete="email" required></label>
  <label>Password <input id="password" name="password" type="password" autocomplete="current-password" required></label>
  <button type="submit">Sign in</button>
</form>
<p id="error" role="alert"></p>
<p id="done" hidden>Signed in. <a id="open-app" href="#">Open Quillbeck</a></p>
<script>
const state = ${scriptJson(state)};
document.getElementById("signin").addEventListener("submit", async (e) => {
  e.preventDefault();
  document.getElementById("error").textContent = "";
  const res = await fetch("desktop-signin", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: document.getElementById("email").value, password: document.getElementById("password").value, state }),
  });
  const body = await res.json().catch(() => ({}));
  if (!res.ok) {
    document.getElementById("error").textContent = body.message || body.error || ("sign-in failed: " + res.status);
    return;
  }
  const link = document.getElementById("open-app");
  link.href = body.deepLink;
  document.getElementById("done").hidden = false;
  location.href = body.deepLink;
});
</script>`;
}

/** Signs in at the emulator's REST endpoint; the account's uid, or null for wrong credentials. */
async function emulatorSignIn(emulatorHost: string, apiKey: string, email: string, password: string): Promise<string | null> {
  let res: Response;
  try {
    res = await fetch(
      `http://${emulatorHost}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=${encodeURIComponent(apiKey)}`,
      {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, password, returnSecureToken: true }),
      },
    );
  } catch {
    throw new HttpError(503, "identity_unavailable");
  }
  if (res.status === 400) return null;
  if (!res.ok) throw new HttpError(503, "identity_unavailable");
  const body = (await res.json()) as { localId?: string };
  return typeof body.localId === "string" ? body.localId : null;
}

export function landingRoutes(r: CloudRouter, s: Services, emulatorHost: string, apiKey = "demo-api-key"): void {
  r.get(
    "/site/desktop-signin",
    ({ query }) => {
      const state = query.get("state") ?? "";
      if (!STATE.test(state) || query.get("callback") !== "deep-link") {
        return page("Sign in", "<p>This sign-in link is not valid. Start the sign-in from the app again.</p>", 400);
      }
      return page("Sign in to Quillbeck", signInPage(state));
    },
    { auth: false },
  );

  r.post(
    "/site/desktop-signin",
    async ({ body }) => {
      const input = validate(SignInBody, body);
      const uid = await emulatorSignIn(emulatorHost, apiKey, input.email, input.password);
      if (!uid) throw new HttpError(401, "invalid_credentials", { message: "Wrong e-mail address or password." });
      const customToken = await s.identity.createCustomToken(uid);
      const deepLink =
        `${s.options.deepLinkScheme}://auth/callback?state=${encodeURIComponent(input.state)}` +
        `&customToken=${encodeURIComponent(customToken)}`;
      s.log("landing: browser sign-in handed over (custom token ***)");
      return { body: { deepLink } };
    },
    { auth: false },
  );
}
