// The workspace set-up as the daemon reports it: building the progress record from a message,
// and what the set-up screen derives from it (step states, labels and badges, download rows,
// the bar's percentage, sizes). Pure functions, beside the set-up slice that uses them.
import type { VerticalStepperChild, VerticalStepperStep } from "@quillbeck/ui";

export const SETUP_PHASES = ["cloning", "downloading_assets", "booting_vm", "starting_services"] as const;
export type SetupPhase = (typeof SETUP_PHASES)[number];
export const SETUP_STEP_STATUSES = ["active", "done", "failed", "running"] as const;
export type SetupStepStatus = (typeof SETUP_STEP_STATUSES)[number];
export type SetupStatus = "setting_up" | "ready" | "failed";

export const PHASE_LABELS: Record<SetupPhase, string> = {
  cloning: "Cloning repositories",
  downloading_assets: "Downloading VM assets",
  booting_vm: "Booting workspace VM",
  starting_services: "Starting services",
};

export interface AssetDownload {
  downloadedBytes: number;
  /** -1 when the daemon gave no size. */
  totalBytes: number;
}

export interface WorkspaceSetupProgressState {
  phase: SetupPhase;
  project?: string;
  step?: string;
  detail?: string;
  status: SetupStepStatus;
  asset?: string;
  downloadedBytes?: number;
  totalBytes?: number;
  clonePercent?: number;
  /** Insertion order is the order in which the assets first appeared. */
  downloads?: Record<string, AssetDownload>;
}

export const isSetupPhase = (v: unknown): v is SetupPhase => typeof v === "string" && (SETUP_PHASES as readonly string[]).includes(v);
const isStepStatus = (v: unknown): v is SetupStepStatus => typeof v === "string" && (SETUP_STEP_STATUSES as readonly string[]).includes(v);
const finite = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

/**
 * The record a "workspace:setup:progress" message makes, given the previous one; null with the
 * reason when the message's phase or status is not one the screen knows (the caller keeps the state).
 */
export function nextSetupProgress(
  previous: WorkspaceSetupProgressState | null,
  message: Record<string, unknown>,
): { record: WorkspaceSetupProgressState } | { invalid: string } {
  const { phase, status } = message;
  if (!isSetupPhase(phase)) return { invalid: `unknown phase ${JSON.stringify(phase)}` };
  if (!isStepStatus(status)) return { invalid: `unknown status ${JSON.stringify(status)}` };
  const asset = text(message.asset);
  const downloadedBytes = finite(message.downloadedBytes);
  const totalBytes = finite(message.totalBytes);
  const rawPercent = finite(message.clonePercent);

  let downloads = previous?.downloads;
  if (phase !== "downloading_assets") downloads = undefined;
  else if (asset !== undefined) downloads = { ...downloads, [asset]: { downloadedBytes: downloadedBytes ?? 0, totalBytes: totalBytes ?? -1 } };

  const record: WorkspaceSetupProgressState = { phase, status };
  const optional = {
    project: text(message.project),
    step: text(message.step),
    detail: text(message.detail),
    asset,
    downloadedBytes,
    totalBytes,
    clonePercent: rawPercent === undefined ? undefined : Math.min(100, Math.max(0, rawPercent)),
    downloads,
  };
  for (const [key, value] of Object.entries(optional)) {
    if (value !== undefined) (record as unknown as Record<string, unknown>)[key] = value;
  }
  return { record };
}

/** The record after a "workspace:setup:failed" message; the previous one when it names no phase. */
export function failedSetupProgress(previous: WorkspaceSetupProgressState | null, phase: unknown): WorkspaceSetupProgressState | null {
  if (!isSetupPhase(phase)) return previous;
  return { ...(previous ?? {}), phase, status: "failed" };
}

/** Rounds to the nearest whole number, halves up. */
const roundHalfUp = (n: number) => Math.floor(n + 0.5);

export interface DownloadAggregate {
  downloaded: number;
  /** -1 when some asset's size is unknown. */
  total: number;
}

export function aggregateDownloads(downloads: Record<string, AssetDownload> | undefined): DownloadAggregate | null {
  const entries = Object.values(downloads ?? {});
  if (entries.length === 0) return null;
  const downloaded = entries.reduce((sum, e) => sum + e.downloadedBytes, 0);
  const total = entries.every((e) => e.totalBytes > 0) ? entries.reduce((sum, e) => sum + e.totalBytes, 0) : -1;
  return { downloaded, total };
}

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${roundHalfUp(n / 1024)} KB`;
  return `${(n / (1024 * 1024)).toFixed(1)} MB`;
}

const BOOT_STEPS: Record<string, number> = { vm_started: 72, waiting_for_agent: 76, agent_connected: 82, configuring: 86, ready: 88 };

/** The bar's width in percent. A failed set-up keeps its phase's value. */
export function setupPercent(status: SetupStatus | null, progress: WorkspaceSetupProgressState | null): number {
  if (status === "ready") return 100;
  if (!progress) return 2;
  switch (progress.phase) {
    case "cloning":
      return progress.clonePercent === undefined ? 10 : 5 + roundHalfUp((progress.clonePercent / 100) * 20);
    case "downloading_assets": {
      const agg = aggregateDownloads(progress.downloads);
      return agg && agg.total > 0 ? 30 + roundHalfUp(Math.min(agg.downloaded / agg.total, 1) * 40) : 35;
    }
    case "booting_vm":
      return (progress.step !== undefined && Object.hasOwn(BOOT_STEPS, progress.step) ? BOOT_STEPS[progress.step] : undefined) ?? 75;
    case "starting_services":
      return 90;
  }
}

function activeLabel(progress: WorkspaceSetupProgressState): string {
  if (progress.phase === "cloning" && progress.project !== undefined) {
    const percent = progress.clonePercent === undefined ? "" : ` — ${progress.clonePercent}%`;
    return `Cloning ${progress.project}${percent}`;
  }
  if (progress.phase === "booting_vm" && progress.detail) return progress.detail;
  return PHASE_LABELS[progress.phase];
}

function activeBadge(progress: WorkspaceSetupProgressState): string | undefined {
  if (progress.phase === "cloning" && progress.clonePercent !== undefined) return `${progress.clonePercent}%`;
  if (progress.phase === "downloading_assets") {
    const agg = aggregateDownloads(progress.downloads);
    if (agg && agg.total > 0) return `${roundHalfUp((agg.downloaded / agg.total) * 100)}%`;
  }
  return undefined;
}

/** "runtime:" and then "service:" removed once each. */
const assetLabel = (name: string) => name.replace("runtime:", "").replace("service:", "");

export function downloadRows(downloads: Record<string, AssetDownload> | undefined): VerticalStepperChild[] {
  return Object.entries(downloads ?? {}).map(([name, d]) => {
    const badge =
      d.totalBytes > 0 ? `${formatBytes(d.downloadedBytes)} / ${formatBytes(d.totalBytes)}` : d.downloadedBytes > 0 ? formatBytes(d.downloadedBytes) : undefined;
    return badge === undefined ? { key: name, label: assetLabel(name) } : { key: name, label: assetLabel(name), badge };
  });
}

/** One stepper step per phase, in order. */
export function setupSteps(status: SetupStatus | null, progress: WorkspaceSetupProgressState | null): VerticalStepperStep[] {
  const activeIndex = progress ? SETUP_PHASES.indexOf(progress.phase) : -1;
  return SETUP_PHASES.map((phase, i) => {
    const state: VerticalStepperStep["state"] =
      status === "ready"
        ? "done"
        : activeIndex < 0
          ? i === 0
            ? "active"
            : "pending"
          : i < activeIndex
            ? "done"
            : i > activeIndex
              ? "pending"
              : status === "failed"
                ? "failed"
                : "active";
    const step: VerticalStepperStep = { key: phase, label: i === activeIndex && progress ? activeLabel(progress) : PHASE_LABELS[phase], state };
    if (state === "active" && progress && i === activeIndex) {
      const badge = activeBadge(progress);
      if (badge !== undefined) step.badge = badge;
    }
    if (phase === "downloading_assets") {
      const rows = downloadRows(progress?.downloads);
      if (rows.length > 0) step.subItems = rows;
    }
    return step;
  });
}
