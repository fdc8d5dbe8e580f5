// The daemon's own update status, check and restart.
import { json, type Router } from "../server/http.ts";
import type { Daemon } from "../daemon.ts";

export function updateRoutes(router: Router, d: Daemon): void {
  router.get("/update-status", () => json(d.updates.current()));
  router.post("/update/check", () => {
    d.updates.check();
    return json(d.updates.current(), 202);
  });
  router.post("/update/restart", (ctx) => {
    ctx.res.once("finish", () => void d.restart("update"));
    return json({ ok: true, restarting: true }, 202);
  });
}
