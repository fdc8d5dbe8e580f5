// The readiness wait: polls the local daemon until it answers GET "/status", starting an
// installed daemon that is not running at most once per wait.
import { useDaemonStore } from "../stores/daemon";
import type { DaemonStatus } from "./daemon-commands";
import { DaemonNotReadyError } from "./daemon";
import { getDaemonHealth } from "./daemon-local";

const sleep = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

/**
 * Resolves once the local daemon answers GET "/status" with a 2xx status; rejects with
 * `DaemonNotReadyError` when `timeoutMs` has passed. A probe still pending at the deadline is
 * aborted, so a daemon that accepts the connection and never answers cannot hold the wait.
 */
export async function waitForDaemonReady(timeoutMs = 15000, intervalMs = 500): Promise<void> {
  const start = Date.now();
  const deadline = new AbortController();
  const deadlineTimer = setTimeout(() => deadline.abort(), timeoutMs);
  let restartTried = false;
  try {
    while (Date.now() - start < timeoutMs) {
      const store = useDaemonStore.getState();
      let status: DaemonStatus | null = store.status;
      if (!status) status = await store.refresh().catch(() => null);
      if (status?.installed && !status.running && !restartTried) {
        restartTried = true;
        await useDaemonStore.getState().restart().catch(() => {});
      }
      if (status?.port) {
        try {
          const res = await getDaemonHealth(status.port, deadline.signal);
          await res.body?.cancel().catch(() => {});
          if (res.ok) return;
        } catch {
          // Not serving yet (or the deadline aborted the probe).
        }
      }
      if (Date.now() - start >= timeoutMs) break;
      await sleep(intervalMs);
    }
  } finally {
    clearTimeout(deadlineTimer);
  }
  throw new DaemonNotReadyError();
}
