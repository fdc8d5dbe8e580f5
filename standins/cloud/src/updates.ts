// The application update manifest "/updates/latest.json" and its artefact, a gzip-compressed tar
// signed at start-up with the dev updater key (build/keys/updater.key, made by CMake) through
// Debian's minisign.
import { execFile } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { HttpError } from "./http.ts";

const run = promisify(execFile);

export interface UpdatesOptions {
  /** Build folder holding keys/updater.key; the artefact also packs bin/quillbeck from it when present. */
  buildDir: string;
  appVersion: string;
  /** Pack the built host into the artefact (false: a small placeholder tree). */
  packHost: boolean;
}

export interface UpdateSettings {
  version: string;
  notes: string;
  /** false: the manifest answers 204 (no update). */
  available: boolean;
  /** false: the artefact goes out chunked, without a Content-Length. */
  contentLength: boolean;
  /** true: the artefact's bytes are altered after signing. */
  tamper: boolean;
}

interface Artefact {
  name: string;
  bytes: Buffer;
  signature: string; // Base64 of the minisign signature file
}

export function platformKey(): string {
  return `linux-${process.arch === "arm64" ? "aarch64" : "x86_64"}`;
}

export function nextPatch(version: string): string {
  const m = /^(\d+)\.(\d+)\.(\d+)/.exec(version);
  return m ? `${m[1]}.${m[2]}.${Number(m[3]) + 1}` : "0.0.1";
}

export class Updates {
  settings: UpdateSettings;
  private artefact: Promise<Artefact>;
  private pubDate = new Date().toISOString();

  constructor(private options: UpdatesOptions) {
    this.settings = {
      version: nextPatch(options.appVersion),
      notes: "Stand-in update",
      available: true,
      contentLength: true,
      tamper: false,
    };
    this.artefact = this.build(null);
    this.artefact.catch(() => {}); // reported when the manifest is asked for
  }

  get keyPath(): string {
    return join(this.options.buildDir, "keys", "updater.key");
  }

  /** Replaces the artefact's contents (a tar.gz given by a test) and signs it again. */
  async replaceArtefact(bytes: Buffer | null): Promise<void> {
    this.artefact = this.build(bytes);
    await this.artefact;
  }

  private async build(given: Buffer | null): Promise<Artefact> {
    if (!existsSync(this.keyPath)) {
      throw new Error(`sign update artefact: no updater key at ${this.keyPath} (run the build first)`);
    }
    const version = this.settings.version;
    const name = `quillbeck-${version}-${platformKey()}.tar.gz`;
    const dir = mkdtempSync(join(tmpdir(), "qb-cloud-update-"));
    try {
      const file = join(dir, name);
      if (given) {
        writeFileSync(file, given);
      } else {
        const tree = join(dir, "tree");
        mkdirSync(join(tree, "bin"), { recursive: true });
        writeFileSync(join(tree, "VERSION"), `${version}\n`);
        const host = join(this.options.buildDir, "bin", "quillbeck");
        if (this.options.packHost && existsSync(host)) copyFileSync(host, join(tree, "bin", "quillbeck"));
        else writeFileSync(join(tree, "bin", "README"), "Placeholder artefact of the cloud stand-in.\n");
        await run("tar", ["-czf", file, "-C", tree, "."]);
      }
      const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}\thashed`;
      await run("minisign", ["-S", "-s", this.keyPath, "-m", file, "-x", `${file}.minisig`, "-t", trusted], {
        timeout: 30_000,
      });
      return {
        name,
        bytes: readFileSync(file),
        signature: readFileSync(`${file}.minisig`).toString("base64"),
      };
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  /** The manifest, or null for "no update". */
  async manifest(publicUrl: string) {
    if (!this.settings.available) return null;
    const a = await this.signed();
    return {
      version: this.settings.version,
      notes: this.settings.notes,
      pub_date: this.pubDate,
      platforms: {
        [platformKey()]: { url: `${publicUrl}/updates/artefacts/${a.name}`, signature: a.signature },
      },
    };
  }

  private async signed(): Promise<Artefact> {
    try {
      return await this.artefact;
    } catch (e) {
      throw new HttpError(503, "update_unavailable", { message: (e as Error).message });
    }
  }

  async artefactBytes(name: string): Promise<Buffer | null> {
    const a = await this.signed();
    if (name !== a.name) return null;
    if (!this.settings.tamper) return a.bytes;
    const altered = Buffer.from(a.bytes);
    altered[altered.length >> 1]! ^= 0xff;
    return altered;
  }

  /** The artefact's name once signed (for tests). */
  async artefactName(): Promise<string> {
    return (await this.artefact).name;
  }
}
