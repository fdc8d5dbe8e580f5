// The stand-in's own state in <state>/daemon-state.json (everything but the identity, which lives
// in identity.toml): VM configurations, scripted test phases and the version applied by the last
// self-update. Written whole after each change.
import { writeFileAtomic, readTextOrNull } from "./files.ts";

export type { VmConfig } from "@quillbeck/protocol";
import type { VmConfig } from "@quillbeck/protocol";

export type VmReadinessStatus = "pulling" | "verifying" | "ready" | "error";
export interface VmReadinessPhase {
  status: VmReadinessStatus;
  progress?: number;
  message?: string;
  /** Test control: answer with this HTTP status and no body instead. */
  httpStatus?: number;
  /** Test control: never answer this request. */
  hang?: boolean;
}

/** What the next update check finds: nothing newer, a failure, or a newer version. */
export interface UpdateScript {
  latestVersion?: string | null;
  error?: string | null;
  minDesktopVersion?: string | null;
}

export interface ConnectedDevice {
  id: string;
  name: string;
  os: "ios" | "android";
  osVersion: string;
  model: string;
  status: "connected" | "connecting" | "error";
  error?: string;
  sourceDaemonId: string;
}

export interface Snapshot {
  vmConfigs: VmConfig[];
  /** Answers of GET /vm/readiness in turn, one per request; the last one stays. */
  vmReadiness: VmReadinessPhase[];
  updateScript: UpdateScript;
  /** Set by a restart into a ready update: the version this daemon reports from then on. */
  appliedVersion: string | null;
  usbDevices: ConnectedDevice[];
  /** Mesh address -> "host:port" of the daemon answering for it. */
  meshPeers: Record<string, string>;
}

export function emptySnapshot(): Snapshot {
  return {
    vmConfigs: [],
    vmReadiness: [{ status: "ready" }],
    updateScript: {},
    appliedVersion: null,
    usbDevices: [],
    meshPeers: {},
  };
}

export class SnapshotStore {
  data: Snapshot;

  constructor(private readonly path: string) {
    this.data = emptySnapshot();
    const text = readTextOrNull(path);
    if (text !== null) {
      try {
        const parsed = JSON.parse(text) as Partial<Snapshot>;
        this.data = { ...this.data, ...parsed };
      } catch {
        // A damaged snapshot starts afresh; the identity is kept elsewhere.
      }
    }
  }

  save(): void {
    writeFileAtomic(this.path, JSON.stringify(this.data, null, 2) + "\n", 0o600);
  }
}
