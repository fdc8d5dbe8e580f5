// Entry point of the single-file `quillbeck-daemon`.
import { buildInfo } from "./build-info.ts";
import { install, parseServeArgs, uninstall, UsageError } from "./cli.ts";
import { runService } from "./daemon.ts";
import { fakeClaude } from "./sessions/fake-claude.ts";

const USAGE = `usage: quillbeck-daemon install [--port <n>] [--client]
       quillbeck-daemon uninstall
       quillbeck-daemon serve [--port <n>] [--client] [--state-dir <folder>]
       quillbeck-daemon --version`;

async function main(argv: string[]): Promise<number> {
  const [command, ...rest] = argv;
  switch (command) {
    case "--version":
    case "version":
      process.stdout.write(`${buildInfo.version}\n`);
      return 0;
    case "install":
      await install(rest);
      return 0;
    case "uninstall":
      await uninstall(rest);
      return 0;
    case "serve":
      await runService(parseServeArgs(rest));
      return -1; // keeps running until a signal ends it
    case "fake-claude":
      return fakeClaude(rest);
    case "--help":
    case "help":
      process.stdout.write(`${USAGE}\n`);
      return 0;
    default:
      throw new UsageError(command === undefined ? "no command given" : `unknown command ${JSON.stringify(command)}`);
  }
}

main(process.argv.slice(2)).then(
  (code) => {
    if (code >= 0) process.exit(code);
  },
  (err: unknown) => {
    const message = err instanceof Error ? err.message : String(err);
    process.stderr.write(`quillbeck-daemon: ${message}\n`);
    if (err instanceof UsageError) process.stderr.write(`${USAGE}\n`);
    process.exit(err instanceof UsageError ? 2 : 1);
  },
);
