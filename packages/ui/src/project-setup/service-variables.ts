import { SERVICE_CATALOG } from "./catalog";
import type { EnvVar } from "./types";

const service = (id: string) => SERVICE_CATALOG.find((entry) => entry.id === id);

/**
 * The variables after the services changed from `previous` to `next`: a removed service takes away
 * its variable only while it still holds the default value; an added one appends its variable
 * unless that key is already set, whatever its value.
 */
export function applyServiceChange(envVars: readonly EnvVar[], previous: readonly string[], next: readonly string[]): EnvVar[] {
  let vars = [...envVars];
  for (const id of previous) {
    if (next.includes(id)) continue;
    const known = service(id);
    if (known) vars = vars.filter((v) => !(v.key === known.envKey && v.value === known.envDefault));
  }
  for (const id of next) {
    if (previous.includes(id)) continue;
    const known = service(id);
    if (known && !vars.some((v) => v.key === known.envKey)) vars.push({ key: known.envKey, value: known.envDefault });
  }
  return vars;
}
