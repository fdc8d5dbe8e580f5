// "/onboarding/git": finds the user's SSH keys, tests each key on its own against GitHub and
// GitLab, uploads every key for each host it opened, generates the application's own key, and
// offers the OAuth connection of each host a key reached. Private keys live only in this screen's
// state and in the upload request.
import { Alert, Button } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { GitDivider } from "../../components/onboarding/git-divider";
import { GitGenerateKey } from "../../components/onboarding/git-generate-key";
import { GitHostCard } from "../../components/onboarding/git-host-card";
import { useMounted } from "../../components/onboarding/form-parts";
import { OnboardingCard } from "../../components/onboarding/onboarding-card";
import { uploadSshKey, type GitProvider } from "../../lib/api";
import { openGitOAuth, refreshAfterOAuth } from "../../lib/auth-git-oauth";
import { advance, onboardingPath } from "../../lib/onboarding-advance";
import {
  generateSshKey,
  KNOWN_HOSTS,
  scanSshKeys,
  testSshConnection,
  type SshKeyInfo,
  type SshTestResult,
} from "../../lib/ssh";
import { useConnectionsStore } from "../../stores/git-connections";
import { getPreviousStep, useOnboardingStore } from "../../stores/onboarding";

/** A scanned key and its own test against each known host (empty until both have ended). */
export interface DetectedKey {
  info: SshKeyInfo;
  tests: Record<string, SshTestResult>;
  testing: boolean;
}

const FAILED_TEST: SshTestResult = { success: false, username: null, error: "Test failed" };

const messageOr = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

class UploadRefused extends Error {
  constructor(status: number) {
    super(`SSH key upload failed: ${status}`);
  }
}

/** Tests `key` against every known host at once; a failed call counts as a failed test. */
async function testKey(key: SshKeyInfo): Promise<Record<string, SshTestResult>> {
  const results = await Promise.all(
    KNOWN_HOSTS.map(({ host }) => testSshConnection(host, key.path).catch(() => FAILED_TEST)),
  );
  return Object.fromEntries(KNOWN_HOSTS.map(({ host }, i) => [host, results[i]!]));
}

export function GitStep() {
  const navigate = useNavigate();
  const mounted = useMounted();
  const connections = useConnectionsStore((s) => s.connections);
  const gitError = useOnboardingStore((s) => s.gitError);
  const setGitError = useOnboardingStore((s) => s.setGitError);

  const [keys, setKeys] = useState<DetectedKey[]>([]);
  const [scanning, setScanning] = useState(true);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [generating, setGenerating] = useState(false);
  const [starting, setStarting] = useState<GitProvider | null>(null);
  // Only the latest scan writes its results; a state flag alone would let a second click through.
  const scanRun = useRef(0);
  const startingRef = useRef<GitProvider | null>(null);

  const go = useCallback((to: string) => navigate({ to }), [navigate]);

  const scan = useCallback(async () => {
    const run = ++scanRun.current;
    const current = () => mounted.current && scanRun.current === run;
    setScanning(true);
    let found: SshKeyInfo[];
    try {
      found = await scanSshKeys();
    } catch (e) {
      if (current()) {
        setError(messageOr(e, "Failed to scan SSH keys"));
        setScanning(false);
      }
      return;
    }
    if (!current()) return;
    setKeys(found.map((info) => ({ info, tests: {}, testing: true })));
    await Promise.all(
      found.map(async (info, index) => {
        const tests = await testKey(info);
        if (!current()) return;
        setKeys((list) => list.map((k, i) => (i === index ? { ...k, tests, testing: false } : k)));
      }),
    );
    if (current()) setScanning(false);
  }, [mounted]);

  useEffect(() => {
    void refreshAfterOAuth();
    void useConnectionsStore.getState().hydrate();
    void scan();
  }, [scan]);

  const passes = (k: DetectedKey) => Object.values(k.tests).some((t) => t.success);
  const somePasses = keys.some(passes);
  const oauthOf = (provider: string) => connections.find((c) => c.provider === provider);
  const hasOAuth = KNOWN_HOSTS.some((h) => oauthOf(h.provider) !== undefined);

  async function upload() {
    setUploading(true);
    setGitError(null);
    try {
      for (const key of keys) {
        for (const { host, provider } of KNOWN_HOSTS) {
          const test = key.tests[host];
          if (!test?.success) continue;
          const res = await uploadSshKey({
            host,
            provider,
            sshPrivateKey: key.info.private_key,
            sshPublicKey: key.info.public_key,
            sshKeyFingerprint: key.info.fingerprint,
            providerUsername: test.username,
          });
          if (!res.ok) throw new UploadRefused(res.status);
        }
      }
      await advance(go);
    } catch (e) {
      setGitError(messageOr(e, "Failed to upload SSH keys"));
    } finally {
      if (mounted.current) setUploading(false);
    }
  }

  async function generate() {
    setGenerating(true);
    try {
      await generateSshKey("quillbeck");
      await scan();
    } catch (e) {
      if (mounted.current) setError(messageOr(e, "Failed to generate key"));
    } finally {
      if (mounted.current) setGenerating(false);
    }
  }

  async function authorize(provider: GitProvider) {
    if (startingRef.current !== null) return;
    setGitError(null);
    startingRef.current = provider;
    setStarting(provider);
    try {
      await openGitOAuth(provider);
    } catch (e) {
      // A failed sign-in's callback carries the same message the deep-link handler shows.
      setGitError(messageOr(e, "Failed to start OAuth"));
    } finally {
      startingRef.current = null;
      if (mounted.current) setStarting(null);
    }
  }

  const alert = gitError ?? error;
  const text = scanning
    ? "Scanning for SSH keys on this device…"
    : keys.length > 0
      ? "We detected SSH keys on this device. You can optionally authorize OAuth for richer integration."
      : "No SSH keys found. Generate one below, or skip this step.";

  return (
    <section data-screen="onboarding-git" className="flex w-full justify-center">
      <OnboardingCard width={520} padding={40}>
        <h1 className="text-xl font-bold text-[#1A1A1A]">Connect Git</h1>
        <p className="mt-2 mb-2 text-sm text-[#6B6660]">{text}</p>

        {!scanning && keys.length > 0 && (
          <>
            <GitDivider label="Detected SSH keys" />
            <div className="flex flex-col gap-3">
              {KNOWN_HOSTS.map((host) => {
                const match = keys.find((k) => k.tests[host.host]?.success);
                if (!match) return null;
                return (
                  <GitHostCard
                    key={host.host}
                    host={host}
                    keyInfo={match.info}
                    test={match.tests[host.host]!}
                    authorized={oauthOf(host.provider) !== undefined}
                    starting={starting === host.provider}
                    onAuthorize={() => void authorize(host.provider)}
                  />
                );
              })}
            </div>
          </>
        )}

        {scanning ? (
          <div data-slot="scanning" className="my-6 flex items-center justify-center gap-2 text-sm text-[#6B6660]">
            <LoaderCircle size={16} aria-hidden="true" className="animate-spin" />
            Scanning for SSH keys…
          </div>
        ) : (
          <>
            <GitDivider label="Add another" />
            <GitGenerateKey generating={generating} onGenerate={() => void generate()} />
          </>
        )}

        {alert && (
          <div className="mt-4">
            <Alert variant="danger" role="alert">
              {alert}
            </Alert>
          </div>
        )}

        <div className="mt-8 flex items-center justify-between gap-3">
          <Button type="button" variant="ghost" onClick={() => void go(onboardingPath(getPreviousStep("git")))}>
            Back
          </Button>
          <div className="flex items-center gap-2">
            <Button type="button" variant="ghost" onClick={() => void advance(go)}>
              Skip for now
            </Button>
            <Button type="button" disabled={!somePasses || uploading} onClick={() => void upload()}>
              {uploading ? "Uploading…" : hasOAuth ? "Continue" : "Continue with SSH only"}
            </Button>
          </div>
        </div>
      </OnboardingCard>
    </section>
  );
}
