// The fake Claude command-line tool of the native journeys. The built host fetches its install
// script from the https address of the build settings with `curl`, so a fake `curl` first on the
// login shell's PATH records its arguments and answers with a script that copies a fake `claude`
// next to it. The fake's `setup-token` prints the token in "claude-token" of HOME. With `gated`,
// the install waits for the journey's `allowInstall()` and each sign-in for its `allowSignIn()`.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startCrashSink, type CrashSink } from "@quillbeck/standin-crash-sink";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import type { Host } from "./harness.ts";

export const CLAUDE_VERSION = "2.4.1 (Claude Code)";

export interface FakeClaude {
  bin: string;
  /** The path the install script puts the fake tool at. */
  claudePath: string;
  /** What the fake `curl` was called with, one call a line. */
  curlCalls(): string;
  /** The token the next sign-in prints. */
  setToken(token: string): void;
  allowInstall(): void;
  allowSignIn(): void;
}

// Waits for a go-ahead file and takes it, so each go-ahead lets one run through.
const gate = (name: string) =>
  `while [ ! -e "$HOME/${name}" ]; do sleep 0.05; done; rm -f "$HOME/${name}"\n`;

export function installFakeClaude(home: string, { gated = false }: { gated?: boolean } = {}): FakeClaude {
  const bin = join(home, "bin");
  mkdirSync(bin, { recursive: true });
  // The login shell's profile puts the journey's bin folder first, as a user's set-up would.
  writeFileSync(join(home, ".bash_profile"), `export PATH="${bin}:$PATH"\n`);
  writeFileSync(
    join(home, "claude.fake"),
    `#!/bin/bash
case "$1" in
  --version) echo '${CLAUDE_VERSION}' ;;
  setup-token)
    ${gated ? gate("sign-in-go") : ""}    printf 'Open the browser to sign in…\\r\\nYour token:\\r\\n%s\\r\\n' "$(cat "$HOME/claude-token")" ;;
  *) exit 2 ;;
esac
`,
  );
  writeFileSync(join(home, "install.sh"), `cp "$HOME/claude.fake" "${bin}/claude" && chmod 755 "${bin}/claude"\n`);
  writeFileSync(
    join(bin, "curl"),
    `#!/bin/sh\necho "$*" >> "$HOME/curl.log"\n${gated ? gate("install-go") : ""}cat "$HOME/install.sh"\n`,
  );
  chmodSync(join(bin, "curl"), 0o755);
  const curlLog = join(home, "curl.log");
  return {
    bin,
    claudePath: join(bin, "claude"),
    curlCalls: () => (existsSync(curlLog) ? readFileSync(curlLog, "utf8") : ""),
    setToken: (token) => writeFileSync(join(home, "claude-token"), token),
    allowInstall: () => writeFileSync(join(home, "install-go"), ""),
    allowSignIn: () => writeFileSync(join(home, "sign-in-go"), ""),
  };
}

/** The six-character pieces of the token past its fixed prefix that appear in `written`. */
export function tokenLeaks(token: string, prefix: string, written: string): string[] {
  const secret = token.slice(prefix.length);
  const leaks: string[] = [];
  for (let i = 0; i + 6 <= secret.length; i += 3) if (written.includes(secret.slice(i, i + 6))) leaks.push(secret.slice(i, i + 6));
  return leaks;
}

export interface ClaudeStack {
  emulator: RunningEmulator;
  cloud: RunningCloud;
  sink: CrashSink;
  /** The host's environment for these stand-ins: the login shell and the crash sink's address. */
  hostEnv: NodeJS.ProcessEnv;
  close(): Promise<void>;
}

const DSN_KEY = "0123456789abcdef0123456789abcdef";

/** The identity emulator, the cloud stand-in and the crash sink of a Claude journey, on free ports. */
export async function startClaudeStack(home: string): Promise<ClaudeStack> {
  const emulator = await startIdentityEmulator({ port: 0 });
  const cloud = await startCloud({
    port: 0,
    emulatorHost: emulator.hostPort,
    testControls: true,
    buildDir: join(home, "no-build"),
    log: () => {},
  });
  const sink = await startCrashSink({ dsn: `http://${DSN_KEY}@127.0.0.1:1/7`, port: 0 });
  return {
    emulator,
    cloud,
    sink,
    hostEnv: { SHELL: "/bin/bash", QUILLBECK_TEST_CRASH_REPORT_DSN: `http://${DSN_KEY}@127.0.0.1:${sink.port}/7` },
    async close() {
      await sink.close();
      await cloud.close();
      await emulator.stop();
    },
  };
}

/** From now on keeps every console entry of the page (the logger looks the console up per call). */
export async function captureConsole(host: Host): Promise<void> {
  await host.session.execute(`
    window.__consoleSeen = [];
    for (const m of ["debug", "log", "info", "warn", "error"]) {
      const real = console[m].bind(console);
      console[m] = (...args) => { window.__consoleSeen.push(args.map(String).join(" ")); real(...args); };
    }`);
}

export const consoleSeen = (host: Host) => host.session.execute<string[]>("return window.__consoleSeen");
