// The machine as the daemon describes it (GET /system-info). The fingerprint is the SHA-256 of
// the platform UUID exactly as the host computes it from `ioreg`: on Linux our `ioreg` stand-in
// prints the systemd machine id as an upper-case 8-4-4-4-12 UUID, and so does machineUuid().
import { createHash } from "node:crypto";
import { readFileSync, statfsSync } from "node:fs";
import { arch, cpus, hostname, platform, release, totalmem } from "node:os";

export const MACHINE_ID_FILES = ["/etc/machine-id", "/var/lib/dbus/machine-id"];

export function machineUuid(files = MACHINE_ID_FILES): string | null {
  for (const file of files) {
    let id: string;
    try {
      id = readFileSync(file, "utf8").split("\n")[0];
    } catch {
      continue;
    }
    if (!id) continue;
    if (!/^[0-9a-fA-F]{32}$/.test(id)) return null;
    const u = id.toUpperCase();
    return `${u.slice(0, 8)}-${u.slice(8, 12)}-${u.slice(12, 16)}-${u.slice(16, 20)}-${u.slice(20)}`;
  }
  return null;
}

export function fingerprint(): string {
  const uuid = machineUuid() ?? `hostname:${hostname()}`;
  return createHash("sha256").update(uuid, "utf8").digest("hex");
}

function osVersion(): string {
  if (platform() === "linux") {
    try {
      const text = readFileSync("/etc/os-release", "utf8");
      const m = /^VERSION_ID="?([^"\n]*)"?$/m.exec(text);
      if (m && m[1]) return m[1];
    } catch {
      /* fall through */
    }
  }
  return release();
}

const round1 = (n: number) => Math.round(n * 10) / 10;

export function diskFreeGb(path: string): number {
  try {
    const s = statfsSync(path);
    return round1((s.bavail * s.bsize) / 1024 ** 3);
  } catch {
    return 0;
  }
}

import type { SystemInfo } from "@quillbeck/protocol";
export type { SystemInfo };

export function systemInfo(stateDir: string): SystemInfo {
  const list = cpus();
  const archName = ({ x64: "x86_64", arm64: "aarch64" } as Record<string, string>)[arch()] ?? arch();
  return {
    hostname: hostname(),
    os: platform(),
    arch: archName,
    cpuModel: list[0]?.model?.trim() || "unknown",
    cpuCores: list.length,
    ramTotalGb: round1(totalmem() / 1024 ** 3),
    diskFreeGb: diskFreeGb(stateDir),
    osVersion: osVersion(),
    fingerprint: fingerprint(),
  };
}

/** Capacity for VM sizes, as the cloud shows it beside a device's configurations. */
export function vmHost(stateDir: string): { cpuCores: number; ramMb: number; diskFreeGb: number } {
  return {
    cpuCores: cpus().length,
    ramMb: Math.floor(totalmem() / 1024 ** 2),
    diskFreeGb: Math.floor(diskFreeGb(stateDir)),
  };
}
