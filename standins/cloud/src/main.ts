// Runs the cloud stand-in: `tsx src/main.ts [--port N] [--host H] [--emulator-host H:P]
// [--allow-origin O]... [--test-controls | --no-test-controls] [--build-dir D] [--offer-update]`.
// Defaults come from the build settings (config/settings.json or $QUILLBECK_SETTINGS). The manifest
// offers no update unless `--offer-update` is given or `POST /__test/updates` turns it on, so that
// a dev session is not offered one.
import { parseArgs } from "node:util";
import { loadSettings } from "../../../config/load.mjs";
import { startCloud } from "./server.ts";

const settings = loadSettings();
const { values } = parseArgs({
  options: {
    port: { type: "string" },
    host: { type: "string" },
    "emulator-host": { type: "string" },
    "allow-origin": { type: "string", multiple: true },
    "test-controls": { type: "boolean" },
    "no-test-controls": { type: "boolean" },
    "build-dir": { type: "string" },
    "landing-url": { type: "string" },
    "offer-update": { type: "boolean" },
  },
});

const port = values.port !== undefined ? Number(values.port) : settings.ports.cloud;
const cloud = await startCloud({
  host: values.host ?? "127.0.0.1",
  port,
  emulatorHost: values["emulator-host"] ?? `127.0.0.1:${settings.ports.identityEmulator}`,
  allowedOrigins: values["allow-origin"],
  landingUrl: values["landing-url"] ?? (port === settings.ports.cloud ? settings.landingUrl : undefined),
  testControls: values["no-test-controls"] ? false : (values["test-controls"] ?? settings.testHooks === true),
  buildDir: values["build-dir"],
  packHost: true,
  offerUpdate: values["offer-update"] ?? false,
});

// A fault of the stand-in is logged, not fatal: the app under test keeps its service.
process.on("unhandledRejection", (e) => console.error("[cloud] unhandled rejection:", e));
process.on("uncaughtException", (e) => console.error("[cloud] uncaught exception:", e));

const stop = async () => {
  await cloud.close();
  process.exit(0);
};
process.once("SIGINT", stop);
process.once("SIGTERM", stop);
