// Small file helpers: files that hold secrets are written 0600 under a temporary name and renamed
// into place, so a reader never sees half a file.
import { randomBytes } from "node:crypto";
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeSync } from "node:fs";
import { dirname } from "node:path";

export function writeFileAtomic(path: string, content: string, mode = 0o600): void {
  mkdirSync(dirname(path), { recursive: true });
  const tmp = `${path}.tmp-${process.pid}-${randomBytes(4).toString("hex")}`;
  const fd = openSync(tmp, "w", mode);
  try {
    writeSync(fd, content);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  try {
    renameSync(tmp, path);
  } catch (err) {
    rmSync(tmp, { force: true });
    throw err;
  }
}

export function readTextOrNull(path: string): string | null {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
}

export interface PidRecord {
  pid: number;
  port: number;
  version: string;
}

/** daemon.pid: pid, port and version on three LF-separated lines. */
export function formatPidFile(rec: PidRecord): string {
  return `${rec.pid}\n${rec.port}\n${rec.version}\n`;
}

export function parsePidFile(text: string): PidRecord | null {
  const lines = text.split("\n").map((l) => l.trim());
  const num = (s: string | undefined, max: number) => {
    if (!s || !/^\+?[0-9]+$/.test(s)) return null;
    const n = Number(s.replace(/^\+/, ""));
    return n <= max ? n : null;
  };
  const pid = num(lines[0], 0xffffffff);
  const port = num(lines[1], 0xffff);
  if (pid === null || port === null) return null;
  return { pid, port, version: lines[2] ?? "" };
}

/** A fresh local secret: 32 random bytes as 64 hex digits. */
export function newLocalSecret(): string {
  return randomBytes(32).toString("hex");
}
