// Log lines on standard error (the service's log file). Secrets never go in; at most a length.
export interface Logger {
  info(msg: string): void;
  warn(msg: string): void;
}

export function createLogger(name: string): Logger {
  const line = (level: string, msg: string) =>
    process.stderr.write(`${new Date().toISOString()} ${level} [${name}] ${msg}\n`);
  return { info: (m) => line("info", m), warn: (m) => line("warn", m) };
}
