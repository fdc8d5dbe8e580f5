// The wait for the local daemon's VM runtime: GET "/vm/readiness" every two seconds until the
// daemon reports it ready or failed, for five minutes at most. A request that hangs is abandoned
// after five seconds and counts as no answer; any other failure ends the wait at once.
import { getVmReadiness } from "./daemon-local";

export type VmReadinessPhase = "pulling" | "verifying" | "ready" | "error";

/** The answer of GET "/vm/readiness". */
export interface VmReadinessResponse {
  status: VmReadinessPhase;
  /** The failure text, for "error". */
  message?: string;
  /** The download's percentage, while "pulling". */
  progress?: number;
}

export const POLL_INTERVAL = 2_000;
export const REQUEST_TIMEOUT = 5_000;
export const TIMEOUT = 300_000;

export type ReadinessProgress = (phase: VmReadinessPhase, subtitle: string) => void;

export interface ReadinessClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface PollOptions {
  clock?: ReadinessClock;
  /** Ends the wait early (a newer run took over): it then fails with the signal's reason. */
  signal?: AbortSignal;
  request?: (port: number, signal: AbortSignal) => Promise<Response>;
}

const realClock: ReadinessClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

class Stopped extends Error {
  constructor() {
    super("VM readiness wait stopped");
    this.name = "AbortError";
  }
}

function sleep(clock: ReadinessClock, ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new Stopped());
    const onAbort = () => {
      clock.clearTimeout(handle);
      reject(new Stopped());
    };
    const handle = clock.setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/** One readiness request, abandoned after `REQUEST_TIMEOUT`: null when it timed out. */
async function askOnce(
  port: number,
  clock: ReadinessClock,
  request: NonNullable<PollOptions["request"]>,
  outer?: AbortSignal,
): Promise<VmReadinessResponse | null> {
  const abort = new AbortController();
  let timedOut = false;
  const timer = clock.setTimeout(() => {
    timedOut = true;
    abort.abort();
  }, REQUEST_TIMEOUT);
  const onOuter = () => abort.abort();
  outer?.addEventListener("abort", onOuter, { once: true });
  try {
    const res = await request(port, abort.signal);
    if (!res.ok) {
      await res.body?.cancel().catch(() => {});
      throw new Error(`VM readiness check failed: ${res.status}`);
    }
    return (await res.json()) as VmReadinessResponse;
  } catch (e) {
    if (outer?.aborted) throw new Stopped();
    if (timedOut) return null;
    throw e;
  } finally {
    clock.clearTimeout(timer);
    outer?.removeEventListener("abort", onOuter);
  }
}

const pullingSubtitle = (progress: unknown) =>
  typeof progress === "number" && Number.isFinite(progress)
    ? `Downloading VM runtime\u2026 ${Math.round(progress)}%`
    : "Downloading VM runtime\u2026";

/** Resolves once the daemon reports "ready"; fails with the failure's text otherwise. */
export async function pollVmReadiness(port: number, onProgress: ReadinessProgress, options: PollOptions = {}): Promise<void> {
  const clock = options.clock ?? realClock;
  const request = options.request ?? getVmReadiness;
  const started = clock.now();
  while (clock.now() - started < TIMEOUT) {
    if (options.signal?.aborted) throw new Stopped();
    const body = await askOnce(port, clock, request, options.signal);
    if (body !== null) {
      const status = (body as { status?: unknown } | null)?.status;
      if (status === "ready") {
        onProgress("ready", "VM is ready");
        return;
      }
      if (status === "error") {
        const message = typeof body.message === "string" && body.message ? body.message : "VM readiness check failed";
        throw new Error(message);
      }
      if (status === "pulling") onProgress("pulling", pullingSubtitle(body.progress));
      else if (status === "verifying") onProgress("verifying", "Verifying VM can boot\u2026");
    }
    await sleep(clock, POLL_INTERVAL, options.signal);
  }
  throw new Error("VM readiness timed out after 5 minutes");
}
