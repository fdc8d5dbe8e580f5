// `npm run start:remote` (for `make stack`): a second daemon stand-in on the remote-daemon port, standing in for another
// device of the team (mesh address 100.64.0.1 by the mapping rule: 19284 + 1). Its state lives in
// build/stack/remote-daemon; it answers mesh requests once provisioned (identity.toml there, or
// POST /internal/provision with its local secret).
import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { loadSettings } from "../../../config/load.mjs";
import { repoRoot } from "./build-info.mjs";

const exe = join(repoRoot, "build/standins/quillbeck-daemon");
if (!existsSync(exe)) {
  await import("./build.mjs");
}
const settings = loadSettings();
const stateDir = join(repoRoot, "build/stack/remote-daemon");
mkdirSync(stateDir, { recursive: true });
const child = spawn(exe, ["serve", "--port", String(settings.ports.remoteDaemon), "--state-dir", stateDir], {
  stdio: "inherit",
  env: { ...process.env, FIREBASE_AUTH_EMULATOR_HOST: process.env.FIREBASE_AUTH_EMULATOR_HOST ?? settings.identity.emulatorHost },
});
const stop = () => child.kill("SIGTERM");
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
child.on("exit", (code, signal) => process.exit(code ?? (signal ? 0 : 1)));
