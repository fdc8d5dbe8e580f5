import { z } from "zod";

/**
 * Ids in 8-4-4-4-12 hexadecimal form. Peers mint ids that do not always carry
 * RFC 4122 version and variant bits, so only the textual form is checked.
 */
export const uuid = () => z.guid({ error: "Invalid UUID" });

/** Message of the "at least one field" refinement of the patch records. */
export const AT_LEAST_ONE_FIELD = "At least one field required";

/** True when the validated object holds at least one field. */
export const hasAnyField = (value: object): boolean =>
  Object.values(value).some((field) => field !== undefined);

/**
 * An object record that keeps keys it does not list. Used for frames that the
 * cloud service passes on between a daemon and its clients, so that a field a
 * newer peer adds survives the hop. The inferred type is that of the listed
 * fields only (a plain object record), which keeps excess-property checks on
 * values that our own code builds.
 */
export function relayed<const Shape extends z.ZodRawShape>(shape: Shape): z.ZodObject<Shape, z.core.$strip> {
  return z.looseObject(shape) as unknown as z.ZodObject<Shape, z.core.$strip>;
}

export const PermissionSchema = z.enum(["member", "admin"]);
export type Permission = z.infer<typeof PermissionSchema>;

export const ProviderSchema = z.enum(["github", "gitlab"]);
export type Provider = z.infer<typeof ProviderSchema>;

export const ClaudeSourceSchema = z.enum(["owner", "own"]);
export type ClaudeSource = z.infer<typeof ClaudeSourceSchema>;

export const SessionKindSchema = z.enum(["terminal", "claude"]);
export type SessionKind = z.infer<typeof SessionKindSchema>;

/** A JSON object with arbitrary keys and values (`detail` of activity events). */
export const JsonMapSchema = z.record(z.string(), z.unknown());
export type JsonMap = z.infer<typeof JsonMapSchema>;

/** Map of key name to key text (SSH keys by host, environment variables). */
export const StringMapSchema = z.record(z.string(), z.string());
export type StringMap = z.infer<typeof StringMapSchema>;
