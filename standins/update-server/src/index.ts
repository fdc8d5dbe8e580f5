// Stand-in of the update server: the daemon release manifest at /daemon/latest.json and the
// archives it names, one per platform, signed with the daemon publisher's minisign key.
//
// With `testControls` on, /control/<name>/daemon/latest.json serves a release with one fault
// (see CONTROLS); its archive addresses stay under the same prefix. Off by default.
import { randomBytes } from "node:crypto";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import {
  archive,
  createSigner,
  regularEntries,
  sha256Hex,
  type ReleaseContent,
  type Signer,
} from "./release.ts";
import type { TarEntry } from "./tar.ts";

export const PLATFORMS = ["darwin-aarch64", "linux-x86_64", "linux-aarch64"] as const;

export interface UpdateServerOptions {
  /** 0 picks a free port. */
  port: number;
  host?: string;
  /** Secret key file of the daemon publisher (made without a password). */
  secretKeyFile: string;
  /** The minisign program; found on PATH by default. */
  minisign?: string;
  /** The release version written into the manifest. */
  version: string;
  content: ReleaseContent;
  testControls?: boolean;
}

export interface UpdateServer {
  url: string;
  port: number;
  close(): Promise<void>;
}

interface Variant {
  /** The archive's entries; the regular layout when absent. */
  entries?: (content: ReleaseContent) => TarEntry[];
  signer?: "publisher" | "legacy" | "stranger";
  /** Serve other bytes than the ones signed and digested. */
  tamper?: boolean;
  /** Cut the archive short before signing it: the checks pass, unpacking fails. */
  truncate?: boolean;
  digest?: "lower" | "upper" | "empty";
  manifestStatus?: number;
  archiveStatus?: number;
  /** Leave every real platform out of the manifest. */
  noPlatform?: boolean;
  /** Send the headers and part of the body, then nothing more. */
  stall?: "manifest" | "archive";
}

const daemonFile = (c: ReleaseContent): TarEntry => ({
  type: "file",
  path: "quillbeck-daemon",
  content: c.daemon,
  mode: 0o755,
});
const sidecarFiles = (c: ReleaseContent, prefix = "sidecar/"): TarEntry[] =>
  Object.keys(c.sidecar)
    .sort()
    .map((name) => ({ type: "file", path: prefix + name, content: c.sidecar[name], mode: 0o755 }));

/** The faults and layouts a test can ask for. */
export const CONTROLS: Record<string, Variant> = {
  "tampered-archive": { tamper: true },
  "legacy-signature": { signer: "legacy" },
  "wrong-key": { signer: "stranger" },
  "archive-404": { archiveStatus: 404 },
  "error-status": { manifestStatus: 500 },
  "uppercase-digest": { digest: "upper" },
  "no-platform": { noPlatform: true },
  "empty-digest": { digest: "empty" },
  "stalled-manifest": { stall: "manifest" },
  "stalled-archive": { stall: "archive" },
  // Large enough that the cut falls inside the daemon's content, past the archive's first blocks.
  "corrupt-archive": {
    truncate: true,
    entries: (c) => [
      { ...daemonFile(c), content: Buffer.concat([c.daemon, randomBytes(512 * 1024)]) },
      ...sidecarFiles(c),
    ],
  },
  // Layouts of the archive's entries.
  "nested-daemon": {
    entries: (c) => [{ ...daemonFile(c), path: "dist/quillbeck-daemon" }, ...sidecarFiles(c)],
  },
  "two-daemons": {
    entries: (c) => [
      { type: "file", path: "old/quillbeck-daemon", content: "#!/bin/sh\necho superseded\n" },
      ...sidecarFiles(c),
      { ...daemonFile(c), path: "bin/quillbeck-daemon" },
    ],
  },
  "nested-sidecar": {
    entries: (c) => [daemonFile(c), { type: "dir", path: "sidecar/tools/" }, ...sidecarFiles(c, "sidecar/tools/")],
  },
  "hostile-entries": {
    entries: (c) => [
      daemonFile(c),
      { type: "file", path: "../x", content: "escaped\n" },
      { type: "file", path: "/tmp/qb-absolute-x", content: "escaped\n" },
      { type: "symlink", path: "sidecar/link", target: "/etc/passwd" },
      { type: "symlink", path: "sidecar/dangling", target: "../../x" },
      { type: "hardlink", path: "sidecar/hard", target: "quillbeck-daemon" },
      { type: "dir", path: "sidecar/dir/" },
      { type: "file", path: "sidecar/../../escape", content: "last component only\n", mode: 0o755 },
      ...sidecarFiles(c),
    ],
  },
  "no-sidecar": { entries: (c) => [daemonFile(c)] },
  "no-daemon": { entries: (c) => sidecarFiles(c) },
  "bad-sidecar-name": {
    entries: (c) => [daemonFile(c), { type: "file", path: "sidecar/tools/..", content: "x" }],
  },
};

interface Built {
  stall?: Variant["stall"];
  manifestStatus: number;
  manifest: string;
  archives: Map<string, { status: number; bytes: Buffer; signature: string }>;
}

export function archiveName(platform: string): string {
  return `quillbeck-daemon-${platform}.tar.gz`;
}

async function buildRelease(
  variant: Variant,
  options: UpdateServerOptions,
  signer: Signer,
  base: string,
): Promise<Built> {
  const archives: Built["archives"] = new Map();
  const platforms: Record<string, { url: string; signature: string; sha256: string }> = {};
  const entries = (variant.entries ?? regularEntries)(options.content);
  let good = archive(entries);
  if (variant.truncate) good = good.subarray(0, Math.max(32, Math.floor(good.length / 2)));
  const served = Buffer.from(good);
  if (variant.tamper) served[Math.floor(served.length / 2)] ^= 0x01;
  const digest = sha256Hex(good);

  for (const platform of PLATFORMS) {
    const name = archiveName(platform);
    const comment = `quillbeck-daemon ${options.version} ${platform} file:${name}`;
    const signature =
      variant.signer === "stranger"
        ? await signer.signWithStrangerKey(good, comment)
        : await signer.sign(good, comment, variant.signer === "legacy");
    const path = `/daemon/${encodeURIComponent(options.version)}/${name}`;
    archives.set(path, { status: variant.archiveStatus ?? 200, bytes: served, signature });
    platforms[platform] = {
      url: base + path,
      signature,
      sha256: variant.digest === "upper" ? digest.toUpperCase() : variant.digest === "empty" ? "" : digest,
    };
  }
  const listed = variant.noPlatform ? { "windows-x86_64": platforms["linux-x86_64"] } : platforms;
  const manifest = JSON.stringify(
    { version: options.version, pub_date: new Date(0).toISOString(), platforms: listed },
    null,
    2,
  );
  return { stall: variant.stall, manifestStatus: variant.manifestStatus ?? 200, manifest, archives };
}

// Headers and the first part of the body; the rest never comes.
function stall(res: ServerResponse, type: string, body: string | Buffer) {
  const bytes = Buffer.from(body);
  res.writeHead(200, { "content-type": type, "content-length": bytes.length });
  res.write(bytes.subarray(0, Math.min(1024, Math.floor(bytes.length / 2))));
}

function send(res: ServerResponse, status: number, type: string, body: string | Buffer, head: boolean) {
  res.writeHead(status, { "content-type": type, "content-length": Buffer.byteLength(body) });
  res.end(head ? undefined : body);
}

export async function startUpdateServer(options: UpdateServerOptions): Promise<UpdateServer> {
  const host = options.host ?? "127.0.0.1";
  const signer = await createSigner(options.minisign ?? "minisign", options.secretKeyFile);
  const built = new Map<string, Promise<Built>>();
  let origin = "";

  const release = (control: string) => {
    let p = built.get(control);
    if (!p) {
      const variant = control === "" ? {} : CONTROLS[control];
      const base = origin + (control === "" ? "" : `/control/${control}`);
      p = buildRelease(variant, options, signer, base);
      // A failed build (minisign missing, say) is retried on the next request.
      p.catch(() => built.delete(control));
      built.set(control, p);
    }
    return p;
  };

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const head = req.method === "HEAD";
    if (req.method !== "GET" && !head) {
      res.setHeader("allow", "GET, HEAD");
      return send(res, 405, "text/plain", "method not allowed\n", false);
    }
    let path = new URL(req.url ?? "/", "http://x").pathname;
    let control = "";
    const m = /^\/control\/([a-z0-9-]+)(\/.*)$/.exec(path);
    if (m && options.testControls && m[1] in CONTROLS) {
      control = m[1];
      path = m[2];
    } else if (m) {
      return send(res, 404, "text/plain", "not found\n", head);
    }
    if (path === "/health") return send(res, 200, "text/plain", "ok\n", head);
    if (!path.startsWith("/daemon/")) return send(res, 404, "text/plain", "not found\n", head);
    const r = await release(control);
    if (path === "/daemon/latest.json") {
      if (r.stall === "manifest") return stall(res, "application/json", r.manifest);
      return send(res, r.manifestStatus, "application/json", r.manifest, head);
    }
    const sigPath = path.endsWith(".minisig") ? path.slice(0, -".minisig".length) : undefined;
    const a = r.archives.get(sigPath ?? path);
    if (!a) return send(res, 404, "text/plain", "not found\n", head);
    if (a.status !== 200) return send(res, a.status, "text/plain", "no such release\n", head);
    if (sigPath) return send(res, 200, "text/plain", a.signature, head);
    if (r.stall === "archive") return stall(res, "application/gzip", a.bytes);
    return send(res, 200, "application/gzip", a.bytes, head);
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((e: Error) => {
      if (!res.headersSent) send(res, 500, "text/plain", `update-server: ${e.message}\n`, false);
      else res.destroy();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port, host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  origin = `http://${host}:${port}`;
  return {
    url: origin,
    port,
    close: async () => {
      const closed = new Promise<void>((resolve) => server.close(() => resolve()));
      server.closeAllConnections(); // stalled answers would hold the server open
      await closed;
      await signer.close();
    },
  };
}
