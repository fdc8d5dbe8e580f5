import { z } from "zod";
import { ProviderSchema, SessionKindSchema, uuid } from "./common.ts";

export const UnifiedRepoSchema = z.object({
  id: z.string(),
  name: z.string(),
  fullName: z.string(),
  provider: ProviderSchema,
  cloneUrl: z.string(),
  defaultBranch: z.string(),
});
export type UnifiedRepo = z.infer<typeof UnifiedRepoSchema>;

export const ReposResponseSchema = z.object({
  repos: z.array(UnifiedRepoSchema),
});
export type ReposResponse = z.infer<typeof ReposResponseSchema>;

export const SessionLogSchema = z.object({
  id: uuid(),
  deviceId: uuid(),
  userId: z.string(),
  worktreeId: z.string(),
  projectName: z.string(),
  branch: z.string(),
  kind: SessionKindSchema,
  startedAt: z.string(),
  endedAt: z.string().nullable(),
  /** Text, not a number: the cloud service reports the duration as a decimal string. */
  durationSecs: z.string().nullable(),
});
export type SessionLog = z.infer<typeof SessionLogSchema>;

export const StatsSessionsResponseSchema = z.object({
  totalSessions: z.number(),
  totalHours: z.number(),
  recent: z.array(SessionLogSchema),
});
export type StatsSessionsResponse = z.infer<typeof StatsSessionsResponseSchema>;

/** A repository address "git@<host>:<path>" taken apart. */
export interface ManualSshAddress {
  host: string;
  path: string;
  /** The last path segment without ".git". */
  name: string;
}

const SSH_HOST = /^[A-Za-z0-9][A-Za-z0-9.-]*$/;
const SSH_PATH_SEGMENT = /^[A-Za-z0-9._-]+$/;

/**
 * Reads an SSH clone address of the one accepted form, "git@<host>:<path>[.git]": a DNS host
 * name, a path of "/"-separated segments of letters, digits, ".", "_" and "-" (none empty, "."
 * or "..", the first not starting with "-"), and a non-empty name. Anything else gives null, as
 * the address ends up as a clone address on a daemon's command line.
 */
export function parseManualSshAddress(text: string): ManualSshAddress | null {
  const match = /^git@([^:/@\s]+):(.+)$/.exec(text);
  if (!match) return null;
  const host = match[1]!;
  const path = match[2]!;
  if (!SSH_HOST.test(host)) return null;
  const segments = path.split("/");
  if (segments[0]!.startsWith("-")) return null;
  for (const segment of segments) {
    if (!SSH_PATH_SEGMENT.test(segment) || segment === "." || segment === "..") return null;
  }
  const name = segments[segments.length - 1]!.replace(/\.git$/, "");
  if (!name || name === "." || name === "..") return null;
  return { host, path, name };
}
