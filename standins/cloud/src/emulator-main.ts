// Runs the identity emulator: `tsx src/emulator-main.ts [--port N] [--state-dir D]`; the port
// defaults to the build settings' `ports.identityEmulator`. Stops the emulator on SIGINT/SIGTERM.
import { parseArgs } from "node:util";
import { loadSettings } from "../../../config/load.mjs";
import { startIdentityEmulator } from "./emulator.ts";

const settings = loadSettings();
const { values } = parseArgs({ options: { port: { type: "string" }, "state-dir": { type: "string" } } });

const emulator = await startIdentityEmulator({
  port: values.port !== undefined ? Number(values.port) : settings.ports.identityEmulator,
  projectId: settings.identity.projectId,
  stateDir: values["state-dir"],
  onOutput: (text) => process.stdout.write(text),
});
console.log(`[identity] emulator ready on ${emulator.url} (project ${emulator.projectId})`);

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await emulator.stop();
  process.exit(0);
};
process.once("SIGINT", stop);
process.once("SIGTERM", stop);
emulator.child.once("exit", (code) => {
  if (!stopping) {
    console.error(`[identity] emulator exited (${code})`);
    process.exit(1);
  }
});
