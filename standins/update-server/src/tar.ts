// A small writer of gzip-compressed tar archives (POSIX ustar). Written here rather than taken
// from a package because the test controls need entries a well-behaved archiver refuses to make
// ("../x", links under sidecar/).
import { gzipSync } from "node:zlib";

export type TarEntry =
  | { type: "file"; path: string; content: Buffer | string; mode?: number }
  | { type: "dir"; path: string; mode?: number }
  | { type: "symlink"; path: string; target: string }
  | { type: "hardlink"; path: string; target: string };

const BLOCK = 512;
// A fixed time keeps archives byte-identical between runs.
const MTIME = 1_700_000_000;

function octal(value: number, width: number): string {
  // width includes the terminating NUL
  return value.toString(8).padStart(width - 1, "0") + "\0";
}

function header(entry: TarEntry, size: number): Buffer {
  const h = Buffer.alloc(BLOCK, 0);
  const put = (text: string, offset: number, width: number) => {
    const bytes = Buffer.from(text, "utf8");
    if (bytes.length > width) throw new Error(`tar: field too long: ${text}`);
    bytes.copy(h, offset);
  };
  const typeflag = { file: "0", hardlink: "1", symlink: "2", dir: "5" }[entry.type];
  const defaultMode = entry.type === "dir" ? 0o755 : entry.type === "file" ? 0o644 : 0o777;
  const mode = "mode" in entry && entry.mode !== undefined ? entry.mode : defaultMode;
  put(entry.path, 0, 100);
  put(octal(mode, 8), 100, 8);
  put(octal(0, 8), 108, 8);
  put(octal(0, 8), 116, 8);
  put(octal(size, 12), 124, 12);
  put(octal(MTIME, 12), 136, 12);
  put("        ", 148, 8); // checksum placeholder: eight spaces
  put(typeflag, 156, 1);
  if (entry.type === "symlink" || entry.type === "hardlink") put(entry.target, 157, 100);
  put("ustar\0", 257, 6);
  put("00", 263, 2);
  put("root", 265, 32);
  put("root", 297, 32);
  let sum = 0;
  for (const b of h) sum += b;
  put(sum.toString(8).padStart(6, "0") + "\0 ", 148, 8);
  return h;
}

/** The tar stream of `entries`, in order, uncompressed. */
export function tarBytes(entries: TarEntry[]): Buffer {
  const parts: Buffer[] = [];
  for (const entry of entries) {
    const content =
      entry.type === "file"
        ? Buffer.isBuffer(entry.content)
          ? entry.content
          : Buffer.from(entry.content, "utf8")
        : Buffer.alloc(0);
    parts.push(header(entry, content.length), content);
    const pad = (BLOCK - (content.length % BLOCK)) % BLOCK;
    if (pad) parts.push(Buffer.alloc(pad, 0));
  }
  parts.push(Buffer.alloc(BLOCK * 2, 0));
  return Buffer.concat(parts);
}

/** A gzip-compressed tar archive of `entries`. */
export function tarGz(entries: TarEntry[]): Buffer {
  return gzipSync(tarBytes(entries), { level: 9 });
}
