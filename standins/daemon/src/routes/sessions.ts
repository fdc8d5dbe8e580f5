// Session lists and scroll-back buffers (the sessions themselves run over /ws).
import { HttpError, json, type Router } from "../server/http.ts";
import type { Daemon } from "../daemon.ts";
import { mayView } from "../workspaces.ts";

export function sessionRoutes(router: Router, d: Daemon): void {
  router.get("/sessions/active", () => json(d.sessions.active()));
  router.get("/sessions/:id/buffer", async (ctx) => {
    // A delay set by the test control holds the next reply; its snapshot is taken when it is sent.
    const delay = d.sessions.nextBufferDelayMs;
    d.sessions.nextBufferDelayMs = 0;
    if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
    const buffer = d.sessions.buffer(ctx.params.id);
    if (!buffer) throw new HttpError(404, `session ${ctx.params.id} not found`);
    return json(buffer);
  });
  // Every tunnel of this device, whatever workspace it belongs to (those the caller may see).
  router.get("/tunnels", (ctx) =>
    json(
      d.tunnels.all().filter((t) => {
        const rec = d.workspaces.get(t.workspaceId);
        return !rec || mayView(rec, ctx.caller);
      }),
    ),
  );
}
