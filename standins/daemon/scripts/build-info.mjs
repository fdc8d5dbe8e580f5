// The values the daemon is built with, from the shared build settings.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { appOrigin, loadSettings, repoRoot } from "../../../config/load.mjs";

export { repoRoot };

export function buildInfo() {
  const settings = loadSettings();
  const pkg = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../package.json"), "utf8"));
  return {
    version: process.env.QB_DAEMON_VERSION || pkg.version,
    appOrigin: appOrigin(settings),
    defaultPort: settings.ports.daemon,
    identityProjectId: settings.identity.projectId,
    identityEmulatorHost: settings.identity.emulatorHost,
    testHooks: settings.testHooks === true,
  };
}
