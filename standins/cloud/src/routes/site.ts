// The landing site ("landingUrl", served under /site): the pages a browser opens outside the app.
//
// The browser sign-in page (/site/desktop-signin) is in ../landing.ts.
import type { CloudRouter, Services } from "./common.ts";

const escape = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

function page(title: string, body: string) {
  return {
    headers: { "Content-Type": "text/html; charset=utf-8" },
    raw: `<!doctype html><html><head><meta charset="utf-8"><title>${escape(title)}</title></head><body>${body}</body></html>`,
  };
}

export function siteRoutes(r: CloudRouter, s: Services): void {
  r.get("/site", () => page("Quillbeck", "<h1>Quillbeck</h1><p>Local stand-in of the landing site.</p>"), { auth: false });

  r.get(
    "/site/support",
    () => page("Quillbeck support", "<h1>Quillbeck support</h1><p>Local stand-in of the support page.</p>"),
    { auth: false },
  );

  r.get(
    "/site/invite/:token",
    ({ params }) => {
      const token = params.token!;
      const invite = [...s.state.invites.values()].find((i) => i.token === token);
      const team = invite ? s.state.teams.get(invite.teamId) : undefined;
      if (!team) return { status: 404, ...page("Invitation", "<p>This invitation is invalid or has expired.</p>") };
      const link = `${s.options.deepLinkScheme}://invite/${encodeURIComponent(token)}`;
      return page(
        "Invitation",
        `<h1>Join ${escape(team.name)} on Quillbeck</h1><p><a href="${escape(link)}">Open in Quillbeck</a></p>`,
      );
    },
    { auth: false },
  );
}
