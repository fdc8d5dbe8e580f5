// Search parameters of the routes. Every value in the address is a plain string.
import { z } from "zod";

export const SETTINGS_PANELS = [
  "account",
  "team",
  "connections",
  "git-ssh",
  "claude",
  "preferences",
  "appearance",
] as const;
export type SettingsPanel = (typeof SETTINGS_PANELS)[number];

/** Search of the signed-in area; keys not listed stay in the address and are ignored. */
export const appSearchSchema = z.looseObject({
  settings: z.enum(SETTINGS_PANELS).optional(),
  dialog: z.enum(["create-workspace"]).optional(),
  repo: z.string().optional(),
  duplicate: z.string().optional(),
  project: z.string().optional(),
  "workspace-settings": z.string().optional(),
});
export type AppSearch = z.infer<typeof appSearchSchema>;

export const workspaceSearchSchema = z.looseObject({ action: z.string().optional() });
export const onboardingTeamSearchSchema = z.looseObject({ join: z.string().optional() });

/** Reads a query string into plain string values (the last of repeated keys wins). */
export function parseSearch(search: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(search.startsWith("?") ? search.slice(1) : search));
}

/** Writes plain values back; absent values are left out. */
export function stringifySearch(search: Record<string, unknown>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(search)) {
    if (value !== undefined && value !== null) params.set(key, String(value));
  }
  const text = params.toString();
  return text ? `?${text}` : "";
}
