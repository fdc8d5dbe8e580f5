import { defineConfig } from "vitest/config";

// Journeys start real programs (Xvfb, D-Bus, WebKitWebDriver, the host, the stand-ins, Chromium).
// Each journey file gets its own display, bus and ports, so files may run side by side.
export default defineConfig({
  test: {
    include: ["native/**/*.test.ts", "browser/**/*.test.ts"],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    maxWorkers: 4,
    fileParallelism: true,
  },
});
