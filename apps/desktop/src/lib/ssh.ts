// The host's SSH key commands, and the Git hosts the keys are tested against. A failure rejects with
// the host's error text (a plain string, never an `Error`), so that callers show their own fixed
// text for it. `SshKeyInfo.private_key` is a secret: it goes to the step's state and the upload
// request only, never to a log line or an error text.
import { invoke } from "@quillbeck/framework";
import { GitHubMark, GitLabTanuki } from "@quillbeck/ui";
import type { ComponentType } from "react";
import type { GitProvider } from "./api";
import { settings } from "./config";

/** One key pair of the user's ~/.ssh (the host's record, snake_case keys). */
export interface SshKeyInfo {
  /** The private key file. */
  path: string;
  key_type: "ed25519" | "rsa" | "ecdsa" | "unknown";
  /** As `ssh-keygen -lf` prints it; empty when it could not tell. */
  fingerprint: string;
  public_key: string;
  /** The whole private key file: a secret. */
  private_key: string;
  /** Host values of ~/.ssh/config naming this key. */
  hosts: string[];
}

/** The answer of an SSH connection test. */
export interface SshTestResult {
  success: boolean;
  username: string | null;
  /** ssh's standard error when not successful. */
  error: string | null;
}

export interface KnownHost {
  /** The SSH host name, a build setting. */
  host: string;
  provider: GitProvider;
  label: string;
  icon: ComponentType<{ size?: number; className?: string }>;
  iconBackground: string;
}

function sshHost(word: string): string {
  const host = settings.gitSshHosts.find((h) => h.includes(word));
  // The build settings check refuses a list without one; this only keeps the type honest.
  if (host === undefined) throw new Error(`gitSshHosts: no host containing "${word}"`);
  return host;
}

/** The Git hosts whose SSH access the app tests, GitHub first. */
export const KNOWN_HOSTS: readonly KnownHost[] = [
  { host: sshHost("github"), provider: "github", label: "GitHub", icon: GitHubMark, iconBackground: "#1A1A1A" },
  { host: sshHost("gitlab"), provider: "gitlab", label: "GitLab", icon: GitLabTanuki, iconBackground: "#FC6D26" },
];

/** id_ed25519, id_rsa, id_ecdsa and id_ed25519_quillbeck of ~/.ssh, those that have their ".pub". */
export function scanSshKeys(): Promise<SshKeyInfo[]> {
  return invoke<SshKeyInfo[]>("scan_ssh_keys");
}

/** Creates ~/.ssh/id_ed25519_quillbeck with `comment`; refuses when it exists. */
export function generateSshKey(comment: string): Promise<SshKeyInfo> {
  return invoke<SshKeyInfo>("generate_ssh_key", { comment });
}

/**
 * Asks `host` over ssh whether a key authenticates, and as whom. With `privateKeyPath` (a scanned
 * key's `path`) only that key is offered; without, whatever ssh finds on its own.
 */
export function testSshConnection(host: string, privateKeyPath?: string): Promise<SshTestResult> {
  return invoke<SshTestResult>(
    "test_ssh_connection",
    privateKeyPath === undefined ? { host } : { host, privateKeyPath },
  );
}
