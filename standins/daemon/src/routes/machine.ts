// Health, the machine description and VM readiness.
import { json, text, type Router } from "../server/http.ts";
import type { Daemon } from "../daemon.ts";
import { systemInfo } from "../machine.ts";

export function machineRoutes(router: Router, d: Daemon): void {
  router.get("/status", () => json({ ok: true, version: d.version, mode: d.opts.client ? "client" : "full", uptimeSecs: Math.round(process.uptime()) }));
  router.get("/system-info", () => json(systemInfo(d.paths.root)));
  router.get("/vm/readiness", () => {
    const { httpStatus, hang, ...phase } = d.nextVmReadiness();
    if (hang) return new Promise(() => {});
    if (httpStatus !== undefined) return text("", httpStatus);
    return json(phase);
  });
}
