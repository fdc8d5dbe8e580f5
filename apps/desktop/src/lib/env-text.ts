// The environment-file text form of a project's variables ("KEY=value" lines) and the dirty-check
// key of a project configuration draft. The rules are this application's own, not a dotenv
// library's: no quote handling, no inline comments, values taken as they stand after a trim.
import type { SetupCommand } from "@quillbeck/protocol";
import type { EnvVar } from "@quillbeck/ui";

export type { EnvVar };

/** Reads "KEY=value" lines; never fails: lines it cannot read are skipped. */
export function parseDotenv(text: string): EnvVar[] {
  const vars: EnvVar[] = [];
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (!line || line.startsWith("#")) continue;
    const eq = line.indexOf("=");
    if (eq < 0) continue;
    const key = line.slice(0, eq).trim();
    if (!key) continue;
    vars.push({ key, value: line.slice(eq + 1).trim() });
  }
  return vars;
}

/** Writes the variables as "KEY=value" lines joined by "\n", no final line feed. */
export function serializeDotenv(vars: readonly EnvVar[]): string {
  return vars.map((v) => `${v.key}=${v.value}`).join("\n");
}

/** The text form of a wizard entry: variables without a key are left out first. */
export function envEntryText(vars: readonly EnvVar[]): string {
  return serializeDotenv(vars.filter((v) => v.key));
}

/** Variables as the environment-set body holds them: keyless ones dropped, a later key winning. */
export function envVarsRecord(vars: readonly EnvVar[]): Record<string, string> {
  const record: Record<string, string> = {};
  for (const v of vars) if (v.key) record[v.key] = v.value;
  return record;
}

export interface HashableDraft {
  setupCommands: readonly SetupCommand[];
  runtimes: readonly string[];
  services: readonly string[];
  devCommand: string;
  envVars: readonly EnvVar[];
}

/** The dirty-check key: the command texts (client ids left out), then the other fields, in order. */
export function hashDraft(draft: HashableDraft): string {
  return JSON.stringify({
    setupCommands: draft.setupCommands.map((c) => c.cmd),
    runtimes: draft.runtimes,
    services: draft.services,
    devCommand: draft.devCommand,
    envVars: draft.envVars.map((v) => ({ key: v.key, value: v.value })),
  });
}
