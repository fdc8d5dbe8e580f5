// VM configurations of this device. Every change goes to the cloud, which tells the apps
// ("device:vm-configs:updated"); the app never reads the list from these replies.
import { randomUUID } from "node:crypto";
import { HttpError, intField, json, noContent, objectBody, stringField, type Router } from "../server/http.ts";
import type { Daemon } from "../daemon.ts";
import type { VmConfig } from "../state/snapshot.ts";
import { vmHost } from "../machine.ts";

function readConfig(d: Daemon, raw: unknown): Pick<VmConfig, "name" | "vcpus" | "memoryMb" | "diskGb"> {
  const body = objectBody(raw);
  const host = vmHost(d.paths.root);
  const name = stringField(body, "name", { nonEmpty: true }).trim();
  if (name.length > 100) throw new HttpError(400, "name: at most 100 characters");
  const vcpus = intField(body, "vcpus", 1, host.cpuCores);
  const memoryMb = intField(body, "memoryMb", 256, Math.max(256, host.ramMb - 512));
  const diskGb = intField(body, "diskGb", 1, 100_000);
  return { name, vcpus, memoryMb, diskGb };
}

export function vmConfigRoutes(router: Router, d: Daemon): void {
  const find = (id: string) => {
    const c = d.snapshot.data.vmConfigs.find((x) => x.id === id);
    if (!c) throw new HttpError(404, `VM configuration ${id} not found`);
    return c;
  };

  router.get("/vm-configs", () => json({ configs: d.snapshot.data.vmConfigs, host: vmHost(d.paths.root) }));
  router.post("/vm-configs", async (ctx) => {
    const data = readConfig(d, await ctx.body());
    const config: VmConfig = { id: randomUUID(), ...data, isDefault: false, isSystem: false };
    d.snapshot.data.vmConfigs.push(config);
    d.vmConfigsChanged();
    return json(config, 201);
  });
  router.put("/vm-configs/:id", async (ctx) => {
    const config = find(ctx.params.id);
    Object.assign(config, readConfig(d, await ctx.body()));
    d.vmConfigsChanged();
    return json(config);
  });
  router.put("/vm-configs/:id/default", (ctx) => {
    const config = find(ctx.params.id);
    for (const c of d.snapshot.data.vmConfigs) c.isDefault = c === config;
    d.vmConfigsChanged();
    return noContent();
  });
  router.delete("/vm-configs/:id", (ctx) => {
    const config = find(ctx.params.id);
    if (config.isSystem) throw new HttpError(409, "System configurations cannot be deleted");
    d.snapshot.data.vmConfigs = d.snapshot.data.vmConfigs.filter((c) => c !== config);
    if (config.isDefault) {
      const system = d.snapshot.data.vmConfigs.find((c) => c.isSystem) ?? d.snapshot.data.vmConfigs[0];
      if (system) system.isDefault = true;
    }
    d.vmConfigsChanged();
    return noContent();
  });
}
