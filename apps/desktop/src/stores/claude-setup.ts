// The Claude command-line tool of this machine, for every screen that prepares it: detection,
// installation, and the sign-in whose token goes to the cloud service. No action throws; a failure
// lands in `error` as its message, so the host's own texts are shown unchanged.
//
// The sign-in token lives only inside the running `authenticate` call: it is never kept in the
// store, and log lines give its length only.
import { create } from "zustand";
import { ClaudeTokenSyncError, syncClaudeToken } from "../lib/api";
import { claudeAuthLogin, detectClaudeLocal, installClaude, type ClaudeLocalStatus } from "../lib/claude";
import { createLogger } from "../lib/logger";
import { hydrateAppUser } from "./auth";

export type { ClaudeLocalStatus } from "../lib/claude";

export type ClaudeAuthStatus = "idle" | "started" | "authenticated";

export interface ClaudeSetupState {
  /** The last detection or installation result; null until detected. */
  localStatus: ClaudeLocalStatus | null;
  installing: boolean;
  authStatus: ClaudeAuthStatus;
  /** The last failure's message. */
  error: string | null;
  detectLocal(): Promise<void>;
  install(): Promise<void>;
  authenticate(): Promise<void>;
  /** Back to the start, except `installing`. */
  reset(): void;
}

const log = createLogger("claude-setup");

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

// Sign-ins may overlap (a retry while an abandoned one runs on to its time-out). Each one is
// numbered; a failure counts only for the latest sign-in when none has succeeded since it began,
// so a late time-out never undoes a sign-in whose token the cloud service already holds.
let signInsStarted = 0;
let signInsSucceeded = 0;

export const useClaudeSetupStore = create<ClaudeSetupState>()((set) => ({
  localStatus: null,
  installing: false,
  authStatus: "idle",
  error: null,

  async detectLocal() {
    try {
      set({ localStatus: await detectClaudeLocal() });
    } catch (e) {
      set({ error: messageOf(e) });
    }
  },

  async install() {
    set({ installing: true, error: null });
    try {
      const status = await installClaude();
      log.info("install complete:", status.version);
      set({ localStatus: status, installing: false });
    } catch (e) {
      log.error("install failed:", messageOf(e));
      set({ installing: false, error: messageOf(e) });
    }
  },

  async authenticate() {
    const attempt = ++signInsStarted;
    const succeededBefore = signInsSucceeded;
    set({ authStatus: "started", error: null });
    log.info("starting setup-token flow…");
    try {
      const token = await claudeAuthLogin();
      log.info("got token:", token.length);
      let status: number;
      try {
        status = await syncClaudeToken(token);
      } catch (e) {
        if (e instanceof ClaudeTokenSyncError) log.info("PATCH /users/@me →", e.status);
        throw e;
      }
      log.info("PATCH /users/@me →", status);
      signInsSucceeded += 1;
      try {
        await hydrateAppUser();
      } catch (e) {
        log.warn("hydrate after auth failed:", messageOf(e));
      }
      set({ authStatus: "authenticated", error: null });
      log.info("auth complete, token synced");
    } catch (e) {
      log.error("auth failed:", messageOf(e));
      if (attempt === signInsStarted && signInsSucceeded === succeededBefore) {
        set({ authStatus: "idle", error: messageOf(e) });
      }
    }
  },

  reset() {
    set({ localStatus: null, authStatus: "idle", error: null });
  },
}));
