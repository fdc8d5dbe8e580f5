import { defineConfig } from "vitest/config";

// Figures printed by `make bench`: they assert nothing and are not part of `make test`.
export default defineConfig({
  test: { include: ["bench/**/*.figures.ts"], testTimeout: 600_000, hookTimeout: 120_000, fileParallelism: false },
});
