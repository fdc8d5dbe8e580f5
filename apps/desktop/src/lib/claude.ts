// The host's three commands for the Claude command-line tool of this machine. A failure rejects
// with the host's error text (a plain string), which callers show unchanged.
import { invoke } from "@quillbeck/framework";

/** The Claude command-line tool on this machine. */
export interface ClaudeLocalStatus {
  installed: boolean;
  /** Null when not installed or when `claude --version` failed. */
  version: string | null;
  /** Null when not installed. */
  path: string | null;
}

/** Finds `claude` through the user's login shell. */
export function detectClaudeLocal(): Promise<ClaudeLocalStatus> {
  return invoke<ClaudeLocalStatus>("claude_detect_local");
}

/** Runs the tool's published install script, then detects the tool again. */
export function installClaude(): Promise<ClaudeLocalStatus> {
  return invoke<ClaudeLocalStatus>("claude_install");
}

/** Runs the tool's sign-in (`setup-token`) and resolves with the long-lived token it printed. */
export function claudeAuthLogin(): Promise<string> {
  return invoke<string>("claude_auth_login");
}
