// Build settings loader shared by the Vite build, the stand-ins and the test harnesses.
// QUILLBECK_SETTINGS names another settings file; the default is config/settings.json.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const configDir = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(configDir, "..");

export function settingsPath() {
  return process.env.QUILLBECK_SETTINGS
    ? resolve(process.env.QUILLBECK_SETTINGS)
    : resolve(configDir, "settings.json");
}

export function loadSettings() {
  return JSON.parse(readFileSync(settingsPath(), "utf8"));
}

/** The app's own origin inside the webview (scheme://host). */
export function appOrigin(settings = loadSettings()) {
  return `${settings.appScheme}://${settings.appHost}`;
}
