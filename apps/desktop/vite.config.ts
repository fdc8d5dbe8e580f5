import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { loadSettings } from "../../config/load.mjs";

const settings = loadSettings();

// The web UI is served from resources compiled into the native host, so every asset path is
// relative to index.html and nothing is fetched from a dev server at run time.
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss()],
  define: {
    __APP_VERSION__: JSON.stringify(settings.appVersion),
    __QB_SETTINGS__: JSON.stringify(settings),
    __QB_TEST_HOOKS_BUILD__: JSON.stringify(settings.testHooks === true),
    __QB_DEV_DB_PASSWORD__: JSON.stringify(settings.devDatabasePassword),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "safari16",
    sourcemap: false,
    // One script for the whole UI: it is read from the host's own resources, not a network.
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./test/setup.ts"],
    include: ["test/**/*.test.{ts,tsx}"],
  },
});
