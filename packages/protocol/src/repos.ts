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
