// The SSH keys the cloud service holds for the user: each tested against its provider's host and
// removable; "Scan for Keys" and "Generate Key" upload the keys of this machine whose own test
// against a provider passed. Tests and uploads run strictly one at a time. Private keys go only
// into the upload request, never into a log line or a shown text.
import { useEffect, useRef, useState } from "react";
import { listSshKeys, removeSshKey, uploadSshKey, type StoredSshKey } from "../../../lib/api";
import {
  generateSshKey,
  KNOWN_HOSTS,
  scanSshKeys,
  testSshConnection,
  type SshKeyInfo,
  type SshTestResult,
} from "../../../lib/ssh";
import { failureText } from "../../../stores/user-scope";
import { ProviderIcon } from "./provider-icon";

export const capitalise = (word: string): string => word.charAt(0).toUpperCase() + word.slice(1);

export const errorBox = "rounded-[8px] border border-[#C94040] bg-[#FBE8E8] px-3 py-2.5 text-[13px] text-[#C94040]";

const outlined =
  "h-7 rounded-md border border-border bg-surface-elevated px-3 text-[12px] font-medium text-text-secondary enabled:hover:text-text-primary disabled:opacity-50";

/**
 * Tests `key` against each known host with the key itself, and uploads it for each host it opens.
 * Returns the text of the last refused upload, or null.
 */
async function uploadPassingKey(key: SshKeyInfo): Promise<string | null> {
  let refused: string | null = null;
  for (const { host, provider } of KNOWN_HOSTS) {
    let result: SshTestResult;
    try {
      result = await testSshConnection(host, key.path);
    } catch {
      continue;
    }
    if (!result.success) continue;
    const res = await uploadSshKey({
      provider,
      sshPrivateKey: key.private_key,
      sshPublicKey: key.public_key,
      sshKeyFingerprint: key.fingerprint,
      providerUsername: result.username,
    });
    if (!res.ok) {
      const text = await res.text().catch(() => res.statusText);
      refused = `Upload failed: ${text}`;
    }
  }
  return refused;
}

export function SshKeysSection() {
  const [keys, setKeys] = useState<StoredSshKey[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [testResults, setTestResults] = useState<Record<string, SshTestResult>>({});
  const [testing, setTesting] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
  }, []);

  async function load() {
    setLoading(true);
    setError(null);
    try {
      const list = await listSshKeys();
      if (mounted.current) setKeys(list);
    } catch (e) {
      if (mounted.current) setError(failureText(e, "Failed to load SSH keys"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }

  async function test(key: StoredSshKey) {
    const known = KNOWN_HOSTS.find((h) => h.provider === key.provider);
    if (!known) return;
    setTesting(key.id);
    let result: SshTestResult;
    try {
      // A stored key names no key file of this machine: ssh offers whatever it finds.
      result = await testSshConnection(known.host);
    } catch (e) {
      result = { success: false, username: null, error: failureText(e, "Test failed") };
    }
    if (!mounted.current) return;
    setTestResults((r) => ({ ...r, [key.id]: result }));
    setTesting(null);
  }

  async function remove(id: string) {
    if (!window.confirm("Remove this SSH key connection?")) return;
    setRemoving(id);
    try {
      await removeSshKey(id);
      if (mounted.current) setKeys((list) => list.filter((k) => k.id !== id));
    } catch (e) {
      if (mounted.current) setError(failureText(e, "Failed to remove key"));
    } finally {
      if (mounted.current) setRemoving(null);
    }
  }

  async function scan() {
    setScanning(true);
    setUploadError(null);
    try {
      const found = await scanSshKeys();
      if (found.length === 0) {
        setUploadError("No SSH keys found on this machine.");
        return;
      }
      for (const key of found) {
        const refused = await uploadPassingKey(key);
        if (refused !== null && mounted.current) setUploadError(refused);
      }
      await load();
    } catch (e) {
      if (mounted.current) setUploadError(failureText(e, "Scan failed"));
    } finally {
      if (mounted.current) setScanning(false);
    }
  }

  async function generate() {
    setGenerating(true);
    setUploadError(null);
    try {
      const key = await generateSshKey("quillbeck");
      // A new key opens a provider only once the user has added it there; until then nothing goes up.
      const refused = await uploadPassingKey(key);
      if (refused !== null && mounted.current) setUploadError(refused);
      if (key.public_key !== "" && mounted.current) {
        setUploadError(`Key generated. Add this public key to your Git provider:\n${key.public_key}`);
      }
      await load();
    } catch (e) {
      if (mounted.current) setUploadError(failureText(e, "Failed to generate key"));
    } finally {
      if (mounted.current) setGenerating(false);
    }
  }

  const busy = scanning || generating;

  return (
    <section data-section="ssh-keys" className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-3">
        <h3 className="text-[14px] font-semibold text-text-primary">SSH Keys</h3>
        <div className="flex gap-2">
          <button type="button" disabled={busy} onClick={() => void scan()} className={outlined}>
            {scanning ? "Scanning..." : "Scan for Keys"}
          </button>
          <button type="button" disabled={busy} onClick={() => void generate()} className={outlined}>
            {generating ? "Generating..." : "Generate Key"}
          </button>
        </div>
      </div>
      {loading ? (
        <p className="text-[13px] text-text-muted">Loading SSH keys...</p>
      ) : error !== null ? (
        <div role="alert" className={errorBox}>
          {error}
        </div>
      ) : keys.length === 0 ? (
        <p className="text-[13px] text-text-muted">No SSH keys connected. Scan for existing keys or generate a new one.</p>
      ) : (
        <ul className="divide-y divide-border rounded-[8px] border border-border">
          {keys.map((key) => {
            const result = testResults[key.id];
            return (
              <li key={key.id} data-key={key.id} className="flex items-center gap-2.5 px-3 py-2.5">
                <ProviderIcon provider={key.provider} />
                <div className="flex min-w-0 flex-1 flex-col">
                  <span className="text-[13px] font-medium text-text-primary">{capitalise(key.provider)}</span>
                  <span className="truncate font-mono text-[11px] text-text-muted">{key.sshKeyFingerprint}</span>
                  {result &&
                    (result.success ? (
                      <span data-test-result className="text-[12px] text-[#3A9E5C]">
                        {result.username ? `Connected as @${result.username}` : "Connected"}
                      </span>
                    ) : (
                      <span data-test-result className="text-[12px] text-[#C94040]">
                        {result.error ? `Not reachable: ${result.error}` : "Not reachable"}
                      </span>
                    ))}
                </div>
                <button
                  type="button"
                  disabled={testing === key.id}
                  onClick={() => void test(key)}
                  className={outlined}
                >
                  {testing === key.id ? "Testing..." : "Test"}
                </button>
                <button
                  type="button"
                  disabled={removing === key.id}
                  onClick={() => void remove(key.id)}
                  className="h-7 rounded-md px-2.5 text-[12px] font-medium text-[#C94040] disabled:opacity-50"
                >
                  {removing === key.id ? "Removing..." : "Remove"}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {uploadError !== null && (
        <pre className="whitespace-pre-wrap break-all rounded-[8px] bg-[#F0EEE9] px-3 py-2.5 font-mono text-[12px] text-text-secondary">
          {uploadError}
        </pre>
      )}
    </section>
  );
}
