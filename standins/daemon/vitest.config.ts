import { defineConfig } from "vitest/config";
// @ts-expect-error plain ES module without types
import { buildInfo } from "./scripts/build-info.mjs";

export default defineConfig({
  define: { __QB_BUILD__: JSON.stringify(buildInfo()) },
  test: {
    include: ["test/**/*.test.ts"],
    globalSetup: ["test/global-setup.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
