import { defineConfig } from "vitest/config";
import { loadSettings } from "../../config/load.mjs";

export default defineConfig({
  define: {
    __QB_DEV_DB_PASSWORD__: JSON.stringify(loadSettings().devDatabasePassword),
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./test/setup.ts"],
    include: ["test/**/*.test.{ts,tsx}"],
  },
});
