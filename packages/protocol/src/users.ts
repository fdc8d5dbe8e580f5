import { z } from "zod";
import { AT_LEAST_ONE_FIELD, hasAnyField, ProviderSchema, StringMapSchema, uuid } from "./common.ts";

export const GitConnectionStatusSchema = z.object({
  provider: ProviderSchema,
  email: z.string().nullable(),
  connected: z.boolean(),
});
export type GitConnectionStatus = z.infer<typeof GitConnectionStatusSchema>;

export const UserPreferencesResponseSchema = z.object({
  email: z.string().nullable(),
  displayName: z.string().nullable(),
  defaultClaudeModel: z.string(),
  gitConnections: z.array(GitConnectionStatusSchema),
});
export type UserPreferencesResponse = z.infer<typeof UserPreferencesResponseSchema>;

export const UpdatePreferencesRequestSchema = z
  .object({
    defaultClaudeModel: z.string().optional(),
    displayName: z.string().optional(),
    claudeSetupToken: z.string().optional(),
  })
  .refine(hasAnyField, { error: AT_LEAST_ONE_FIELD });
export type UpdatePreferencesRequest = z.infer<typeof UpdatePreferencesRequestSchema>;

export const UserCredentialsResponseSchema = z.object({
  userId: z.string(),
  email: z.string(),
  displayName: z.string(),
  sshKeys: StringMapSchema,
  claudeSetupToken: z.string().nullable(),
});
export type UserCredentialsResponse = z.infer<typeof UserCredentialsResponseSchema>;

/** Stored per-user preferences; unknown keys are refused. */
export const UserPreferencesSchema = z.strictObject({
  defaultClaudeModel: z.string().min(1).max(64).optional(),
  defaultDeviceId: uuid().optional(),
  defaultGitBranch: z.string().min(1).max(120).optional(),
  desktopNotifications: z.boolean().optional(),
  shareClaudeWithTeam: z.boolean().optional(),
  terminalChime: z.boolean().optional(),
});
export type UserPreferences = z.infer<typeof UserPreferencesSchema>;
