/// <reference path="./build-constants.d.ts" />
import type { Platform } from "@quillbeck/protocol";

export type RuntimeOption = { id: string; label: string };
export type ServiceOption = { id: string; label: string; envKey: string; envDefault: string };

/** Runtimes in display order; "ios" is offered only on macOS machines. */
export const RUNTIME_CATALOG: readonly RuntimeOption[] = [
  { id: "node", label: "Node.js" },
  { id: "python", label: "Python" },
  { id: "go", label: "Go" },
  { id: "rust", label: "Rust" },
  { id: "pnpm", label: "pnpm" },
  { id: "bun", label: "Bun" },
  { id: "java", label: "Java" },
  { id: "ruby", label: "Ruby" },
  { id: "ios", label: "iOS SDK" },
];

const devDatabasePassword = typeof __QB_DEV_DB_PASSWORD__ === "string" ? __QB_DEV_DB_PASSWORD__ : "";

/** Services in display order, each with the variable that choosing it adds. */
export const SERVICE_CATALOG: readonly ServiceOption[] = [
  {
    id: "postgres",
    label: "PostgreSQL",
    envKey: "DATABASE_URL",
    envDefault: `postgres://quillbeck:${encodeURIComponent(devDatabasePassword)}@localhost:5432/dev`,
  },
  { id: "redis", label: "Redis", envKey: "REDIS_URL", envDefault: "redis://localhost:6379" },
  { id: "mongo", label: "MongoDB", envKey: "MONGO_URL", envDefault: "mongodb://localhost:27017/dev" },
];

/** The runtimes offered for a platform. */
export function offeredRuntimes(platform?: Platform): readonly RuntimeOption[] {
  return platform === "darwin" ? RUNTIME_CATALOG : RUNTIME_CATALOG.filter((runtime) => runtime.id !== "ios");
}

/** The stored runtime selection as it applies on a platform: "ios" counts only on macOS. */
export function effectiveRuntimes(selected: readonly string[], platform?: Platform): string[] {
  return platform === "darwin" ? [...selected] : selected.filter((id) => id !== "ios");
}
