// Starts the identity emulator and makes a dev updater key pair (as CMake does) in a temporary
// build folder.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";
import { startIdentityEmulator } from "../src/emulator.ts";

declare module "vitest" {
  export interface ProvidedContext {
    emulatorHost: string;
    buildDir: string;
  }
}

export default async function setup(project: TestProject) {
  const buildDir = mkdtempSync(join(tmpdir(), "qb-cloud-build-"));
  mkdirSync(join(buildDir, "keys"));
  execFileSync("minisign", ["-G", "-W", "-p", join(buildDir, "keys/updater.pub"), "-s", join(buildDir, "keys/updater.key")], {
    stdio: "ignore",
  });
  const emulator = await startIdentityEmulator({ port: 0 });
  project.provide("emulatorHost", emulator.hostPort);
  project.provide("buildDir", buildDir);
  return async () => {
    await emulator.stop();
    rmSync(buildDir, { recursive: true, force: true });
  };
}
