import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { loadSettings } from "../../config/load.mjs";

const settings = loadSettings();

/**
 * WebKit reads woff2: the font faces keep only their woff2 sources, and the woff copies are not
 * written (so they are not embedded in the host either).
 */
function woff2Only(): Plugin {
  const woffSource = /,\s*url\(([^)]+\.woff)\)\s*format\((["'])woff\2\)/g;
  return {
    name: "quillbeck:woff2-only",
    apply: "build",
    generateBundle(_, bundle) {
      for (const [name, file] of Object.entries(bundle)) {
        if (file.type === "asset" && name.endsWith(".css") && typeof file.source === "string") {
          file.source = file.source.replace(woffSource, "");
        }
      }
      for (const name of Object.keys(bundle)) {
        if (name.endsWith(".woff")) delete bundle[name];
      }
    },
  };
}

// The web UI is served from resources compiled into the native host, so every asset path is
// relative to index.html and nothing is fetched from a dev server at run time. The entry script
// holds the boot and what the first route needs; each screen, the global dialogs and the heavy
// views are chunks loaded with `import()` from the same resources.
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss(), woff2Only()],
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
    // The host serves chunks from memory: module preloads are listed in index.html, and no
    // preload helper is needed to fetch them early.
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./test/setup.ts"],
    include: ["test/**/*.test.{ts,tsx}"],
  },
});
