import { z } from "zod";
import { StringMapSchema, uuid } from "./common.ts";

export const SetupStepSchema = z.object({
  action: z.enum(["copy", "run", "info"]),
  from: z.string().optional(),
  to: z.string().optional(),
  command: z.string().optional(),
  message: z.string().optional(),
  auto: z.boolean(),
  label: z.string().optional(),
});
export type SetupStep = z.infer<typeof SetupStepSchema>;

export const ProjectSetupConfigSchema = z.object({
  repoId: z.string(),
  setupCommands: z.array(z.string()).optional(),
  devCommand: z.string().optional(),
  /** The older form of set-up instructions. */
  steps: z.array(SetupStepSchema).optional(),
});
export type ProjectSetupConfig = z.infer<typeof ProjectSetupConfigSchema>;
/** The cloud service's answer for one project configuration. */
export const ProjectConfigResponseSchema = ProjectSetupConfigSchema;
export type ProjectConfigResponse = ProjectSetupConfig;

/** A saved project configuration as the cloud service lists, reads and creates it. */
export const ProjectConfigSchema = z.object({
  id: uuid(),
  /** The repository id; free text, as it may carry a provider prefix ("github:12345"). */
  projectId: z.string(),
  /** The same value under its older name. */
  repoId: z.string(),
  envSetId: uuid().nullable(),
  setupCommands: z.array(z.string()),
  runtimes: z.array(z.string()).optional(),
  services: z.array(z.string()).optional(),
  devCommand: z.string().nullish(),
  createdAt: z.string(),
  updatedAt: z.string(),
});
export type ProjectConfig = z.infer<typeof ProjectConfigSchema>;

/**
 * A set-up command with a stable identity while a list is edited in the
 * desktop; on the wire set-up commands are plain strings.
 */
export const SetupCommandSchema = z.object({
  id: z.string(),
  cmd: z.string(),
});
export type SetupCommand = z.infer<typeof SetupCommandSchema>;

export const SaveProjectConfigRequestSchema = z.object({
  setupCommands: z.array(z.string()).optional(),
  runtimes: z.array(z.string()).optional(),
  services: z.array(z.string()).optional(),
  devCommand: z.string().optional(),
  envSetId: uuid().nullish(),
  /** Accepted and ignored. */
  steps: z.array(SetupStepSchema).optional(),
});
export type SaveProjectConfigRequest = z.infer<typeof SaveProjectConfigRequestSchema>;

/** The daemon's answer to a request to analyse a repository. */
export const AnalyzeResponseSchema = z.object({
  steps: z.array(SetupStepSchema),
  devCommand: z.string().nullish(),
});
export type AnalyzeResponse = z.infer<typeof AnalyzeResponseSchema>;

export const EnvSetSchema = z.object({
  id: uuid(),
  name: z.string(),
  repoId: z.string(),
  teamId: uuid(),
  isDefault: z.boolean(),
  vars: StringMapSchema,
  createdAt: z.string(),
  updatedAt: z.string(),
});
export type EnvSet = z.infer<typeof EnvSetSchema>;

export const CreateEnvSetRequestSchema = z.object({
  name: z.string().min(1),
  repoId: z.string().min(1),
  teamId: uuid(),
  vars: StringMapSchema,
  isDefault: z.boolean().optional(),
});
export type CreateEnvSetRequest = z.infer<typeof CreateEnvSetRequestSchema>;

/** No refinement: an empty update is valid. */
export const UpdateEnvSetRequestSchema = z.object({
  name: z.string().min(1).optional(),
  vars: StringMapSchema.optional(),
  isDefault: z.boolean().optional(),
});
export type UpdateEnvSetRequest = z.infer<typeof UpdateEnvSetRequestSchema>;

export const EnvSetsResponseSchema = z.object({
  envSets: z.array(EnvSetSchema),
});
export type EnvSetsResponse = z.infer<typeof EnvSetsResponseSchema>;
