// Daemon release archives, their minisign signatures (made by the minisign tool) and digests.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { tarGz, type TarEntry } from "./tar.ts";

const run = promisify(execFile);

export interface SignedArchive {
  bytes: Buffer;
  /** Text of the minisign signature file. */
  signature: string;
  /** Lower-case hex SHA-256 of `bytes`. */
  sha256: string;
}

export interface Signer {
  /** Signs with the publisher's key; `legacy` makes a signature over the raw bytes. */
  sign(bytes: Buffer, trustedComment: string, legacy?: boolean): Promise<string>;
  /** Signs with a throwaway key that nobody trusts. */
  signWithStrangerKey(bytes: Buffer, trustedComment: string): Promise<string>;
  close(): Promise<void>;
}

export function sha256Hex(bytes: Buffer): string {
  return createHash("sha256").update(bytes).digest("hex");
}

/** A signer over the minisign tool and a secret key file made without a password (-W). */
export async function createSigner(minisign: string, secretKeyFile: string): Promise<Signer> {
  const work = await mkdtemp(join(tmpdir(), "qb-update-server-"));
  let counter = 0;
  let strangerKey: Promise<string> | undefined;

  const signWith = async (key: string, bytes: Buffer, comment: string, legacy: boolean) => {
    const n = counter++;
    const file = join(work, `artefact-${n}`);
    const sig = `${file}.minisig`;
    await writeFile(file, bytes);
    const args = ["-S", "-s", key, "-m", file, "-x", sig, "-t", comment];
    if (legacy) args.push("-l");
    try {
      await run(minisign, args, { timeout: 30_000 });
    } catch (e) {
      const err = e as { stderr?: string; message: string };
      throw new Error(`minisign -S failed: ${err.stderr?.trim() || err.message}`);
    }
    const text = await readFile(sig, "utf8");
    await rm(file, { force: true });
    await rm(sig, { force: true });
    return text;
  };

  return {
    sign: (bytes, comment, legacy = false) => signWith(secretKeyFile, bytes, comment, legacy),
    signWithStrangerKey: async (bytes, comment) => {
      strangerKey ??= (async () => {
        const pub = join(work, "stranger.pub");
        const sec = join(work, "stranger.key");
        await run(minisign, ["-G", "-f", "-W", "-p", pub, "-s", sec], { timeout: 30_000 });
        return sec;
      })();
      return signWith(await strangerKey, bytes, comment, false);
    },
    close: () => rm(work, { recursive: true, force: true }),
  };
}

export interface ReleaseContent {
  /** The daemon executable's bytes. */
  daemon: Buffer;
  /** Companion programs: name -> content. */
  sidecar: Record<string, Buffer | string>;
}

/** The regular layout: `quillbeck-daemon` at the top, then `sidecar/` with its programs. */
export function regularEntries(content: ReleaseContent): TarEntry[] {
  const entries: TarEntry[] = [
    { type: "file", path: "quillbeck-daemon", content: content.daemon, mode: 0o755 },
  ];
  const names = Object.keys(content.sidecar).sort();
  if (names.length > 0) entries.push({ type: "dir", path: "sidecar/" });
  for (const name of names) {
    entries.push({ type: "file", path: `sidecar/${name}`, content: content.sidecar[name], mode: 0o755 });
  }
  return entries;
}

export function archive(entries: TarEntry[]): Buffer {
  return tarGz(entries);
}

/** Companion programs of the stand-in release: small scripts that say who they are. */
export function standinSidecar(version: string): Record<string, string> {
  const script = (name: string) =>
    `#!/bin/sh\n# Companion program of the stand-in daemon release.\necho "${name} ${version}"\n`;
  return { "vm-helper": script("vm-helper"), "tunnel-helper": script("tunnel-helper") };
}

/** Used when no built daemon stand-in is given: answers --version and exits. */
export function dummyDaemon(version: string): Buffer {
  return Buffer.from(
    `#!/bin/sh\n# Placeholder daemon of the update-server stand-in.\n` +
      `if [ "$1" = "--version" ]; then echo "${version}"; exit 0; fi\n` +
      `echo "placeholder daemon: $*" >&2\nexit 0\n`,
  );
}
