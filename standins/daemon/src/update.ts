// The daemon's own update status. The stand-in has no releases of its own to fetch: a check finds
// what the test controls scripted (nothing newer by default), and "applying" a ready version
// means restarting and reporting that version from then on.
export type UpdateState = "idle" | "checking" | "downloading" | "ready" | "applying";

export interface DaemonUpdateStatus {
  currentVersion: string;
  latestVersion: string | null;
  state: UpdateState;
  readyVersion: string | null;
  blockedReason: string | null;
  error: string | null;
  minDesktopVersion: string | null;
}

export interface UpdateDeps {
  currentVersion: string;
  script: () => { latestVersion?: string | null; error?: string | null; minDesktopVersion?: string | null };
  activeSessions: () => number;
  publish: (status: DaemonUpdateStatus) => void;
  stepMs?: number;
}

export class UpdateManager {
  private status: DaemonUpdateStatus;
  private timers: NodeJS.Timeout[] = [];

  constructor(private readonly deps: UpdateDeps) {
    this.status = {
      currentVersion: deps.currentVersion,
      latestVersion: null,
      state: "idle",
      readyVersion: null,
      blockedReason: null,
      error: null,
      minDesktopVersion: null,
    };
  }

  current(): DaemonUpdateStatus {
    const blocked = this.status.state === "ready" && this.deps.activeSessions() > 0 ? "active_sessions" : null;
    return { ...this.status, blockedReason: blocked };
  }

  private set(patch: Partial<DaemonUpdateStatus>): void {
    this.status = { ...this.status, ...patch };
    this.deps.publish(this.current());
  }

  private later(fn: () => void): void {
    const t = setTimeout(fn, this.deps.stepMs ?? 300);
    t.unref();
    this.timers.push(t);
  }

  /** POST /update/check: checking, then downloading and ready when a newer version is scripted. */
  check(): void {
    if (this.status.state === "checking" || this.status.state === "downloading" || this.status.state === "applying") return;
    this.set({ state: "checking", error: null });
    this.later(() => {
      const s = this.deps.script();
      if (s.error) {
        this.set({ state: "idle", error: s.error });
        return;
      }
      const latest = s.latestVersion ?? this.status.currentVersion;
      if (latest === this.status.currentVersion) {
        this.set({ state: "idle", latestVersion: latest, readyVersion: null, minDesktopVersion: null });
        return;
      }
      this.set({ state: "downloading", latestVersion: latest });
      this.later(() => this.set({ state: "ready", readyVersion: latest, minDesktopVersion: s.minDesktopVersion ?? null }));
    });
  }

  applying(): void {
    this.set({ state: "applying" });
  }

  stop(): void {
    for (const t of this.timers) clearTimeout(t);
  }
}
