export {
  AT_LEAST_ONE_FIELD,
  ClaudeSourceSchema,
  JsonMapSchema,
  PermissionSchema,
  ProviderSchema,
  SessionKindSchema,
  StringMapSchema,
} from "./common.ts";
export type { ClaudeSource, JsonMap, Permission, Provider, SessionKind, StringMap } from "./common.ts";
export * from "./auth.ts";
export * from "./users.ts";
export * from "./teams.ts";
export * from "./repos.ts";
export * from "./devices.ts";
export * from "./workspaces.ts";
export * from "./projects.ts";
export * from "./files.ts";
export * from "./messages.ts";
export * from "./mesh.ts";
export * from "./models.ts";
