// Starts the crash sink. The key and project it accepts come from the build setting
// `crashReportDsn`; the port from `--port <n>` (0 picks a free one), else `ports.crashSink`.
// Once listening it prints one line: "crash-sink listening on http://127.0.0.1:<port>".
import { loadSettings } from "../../../config/load.mjs";
import { startCrashSink } from "./index.ts";

function argValue(name: string): string | undefined {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

const settings = loadSettings();
const portArg = argValue("--port");
const port = portArg !== undefined ? Number(portArg) : Number(settings.ports.crashSink);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`crash-sink: invalid port ${portArg}`);
  process.exit(2);
}

const sink = await startCrashSink({ dsn: settings.crashReportDsn, port });
console.log(`crash-sink listening on ${sink.url}`);

const stop = () => {
  sink.close().finally(() => process.exit(0));
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
// A parent that started the sink over a pipe (a test) ends it by closing stdin.
if (process.argv.includes("--exit-on-stdin-close")) {
  process.stdin.on("end", stop);
  process.stdin.on("close", stop);
  process.stdin.resume();
}
