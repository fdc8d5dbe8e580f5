import { expect } from "vitest";
import type { z } from "zod";

export const ID = "3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d";
export const ID2 = "0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d";
/** 8-4-4-4-12 hex without RFC version or variant bits, as some peers mint them. */
export const LOOSE_ID = "abcdefab-cdef-abcd-efab-cdefabcdefab";

export const str = (n: number) => "x".repeat(n);

/** Dotted paths of every issue a schema reports for `value`; empty when it validates. */
export function issuePaths(schema: z.ZodType, value: unknown): string[] {
  const result = schema.safeParse(value);
  return result.success ? [] : result.error.issues.map((i) => i.path.join("."));
}

/** Asserts `value` is refused, and that one of the issues names `path` (with `message` when given). */
export function expectRefused(schema: z.ZodType, value: unknown, path: string, message?: string) {
  const result = schema.safeParse(value);
  expect(result.success, `expected refusal at "${path}"`).toBe(false);
  const issues = result.error!.issues.map((i) => ({ path: i.path.join("."), message: i.message }));
  expect(issues).toContainEqual(message === undefined ? expect.objectContaining({ path }) : { path, message });
}

export function parsed<T extends z.ZodType>(schema: T, value: unknown): z.output<T> {
  const result = schema.safeParse(value);
  if (!result.success) throw new Error(`expected ${JSON.stringify(value)} to validate: ${result.error.message}`);
  return result.data;
}

/** `base` with `key` removed. */
export function without<T extends object>(base: T, key: keyof T): Partial<T> {
  const copy = { ...base };
  delete copy[key];
  return copy;
}

/** One row of a refusal table: a name, the value, the path that must be named, and optionally the message. */
export type Refusal = [name: string, value: unknown, path: string, message?: string];
