import { defineConfig } from "vitest/config";

// The global set-up starts one identity emulator (on a free port) for all suites; each suite
// starts its own cloud stand-in on a free port.
export default defineConfig({
  test: {
    include: ["test/**/*.test.ts"],
    globalSetup: ["test/global-setup.ts"],
    testTimeout: 30_000,
    hookTimeout: 90_000,
  },
});
