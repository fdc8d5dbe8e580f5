// Named loggers. Every web module creates its logger once (`createLogger("auth")`) and logs through
// it; all loggers write through one sink, which by default writes one console entry per call with
// a "HH:MM:SS.mmm [namespace]" prefix. Every level is always written.

export type LogLevel = "debug" | "info" | "warn" | "error";

export interface Logger {
  debug(...values: unknown[]): void;
  info(...values: unknown[]): void;
  warn(...values: unknown[]): void;
  error(...values: unknown[]): void;
}

/** The one sink every logger writes through. */
export type LogAdapter = (level: LogLevel, namespace: string, time: Date, values: unknown[]) => void;

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** Local time as "HH:MM:SS.mmm". */
export function formatLogTime(time: Date): string {
  return `${pad(time.getHours())}:${pad(time.getMinutes())}:${pad(time.getSeconds())}.${pad(time.getMilliseconds(), 3)}`;
}

const consoleMethod = { debug: "debug", info: "log", warn: "warn", error: "error" } as const;

export const consoleLogAdapter: LogAdapter = (level, namespace, time, values) => {
  // Looked up per call, so whatever wraps the console later (crash-report breadcrumbs) sees it.
  console[consoleMethod[level]](`${formatLogTime(time)} [${namespace}]`, ...values);
};

let sink: LogAdapter = consoleLogAdapter;

/** Replaces the sink; returns a function that puts the previous one back. */
export function setLogAdapter(adapter: LogAdapter): () => void {
  const previous = sink;
  sink = adapter;
  return () => {
    sink = previous;
  };
}

export function createLogger(namespace: string): Logger {
  const write = (level: LogLevel) => (...values: unknown[]) => sink(level, namespace, new Date(), values);
  return { debug: write("debug"), info: write("info"), warn: write("warn"), error: write("error") };
}
