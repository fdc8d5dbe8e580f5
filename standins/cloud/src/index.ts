// The cloud stand-in and the identity emulator, for test harnesses.
export { startCloud, type RunningCloud, type StartCloudOptions } from "./server.ts";
export { startIdentityEmulator, emulatorAnswers, freePort, type RunningEmulator, type EmulatorOptions } from "./emulator.ts";
export { CLOSE_UNAUTHENTICATED, CLOSE_REPLACED, CLOSE_DEVICE_REMOVED, type Frame } from "./hub.ts";
export type { PlantedFailure } from "./routes/testControls.ts";
