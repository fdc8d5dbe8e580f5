// What the device screens show for a device, an activity event and a virtual-machine
// configuration: operating-system labels, the activity feed and its time labels, configuration
// sizes, and the configuration form's slider ranges and checks.
import type { Device, VmConfig, VmConfigHost } from "@quillbeck/protocol";
import type { ActivityEntry } from "../../stores/activity";

const OS_LABELS: Record<string, string> = { darwin: "macOS", linux: "Linux", windows: "Windows" };

/** The operating system's label; `withFreeBsd` for the settings dialog and the Devices tab. */
export function osLabel(os: string, withFreeBsd = false): string {
  const key = os.toLowerCase();
  if (withFreeBsd && key === "freebsd") return "FreeBSD";
  return OS_LABELS[key] ?? os;
}

export const EVENT_LABELS: Readonly<Record<string, string>> = {
  "workspace.created": "created workspace",
  "workspace:created": "created workspace",
  "workspace:deleted": "deleted workspace",
  "workspace:renamed": "renamed workspace",
  "workspace:setup:ready": "finished setup on",
  "workspace:setup:failed": "setup failed on",
  "session:opened": "opened session on",
  "session:closed": "closed session on",
  "git.push": "pushed to",
  "git:push": "pushed to",
  "git:pull": "pulled on",
  "git:commit": "committed on",
  "git:branch:created": "created branch on",
  "git:branch:switched": "switched branch on",
  "git.identity.set": "set git identity on",
  "git:identity:set": "set git identity on",
  "workspace.visibility.changed": "changed visibility of",
  "project:setup:completed": "set up project on",
  "project:setup:failed": "failed to set up project on",
  "project:added": "added project to",
  "claude:sub:switched": "switched Claude on",
};

export const eventLabel = (type: string): string => (Object.hasOwn(EVENT_LABELS, type) ? EVENT_LABELS[type]! : type);

export interface FeedItem {
  key: string;
  deviceName: string;
  online: boolean;
  action: string;
  workspaceName: string;
  branch: string | null;
  createdAt: string;
}

export interface FeedWorkspace {
  id: string;
  name: string;
  deviceId: string;
  branch: string | null;
  createdAt: string;
  isOnline: boolean;
}

export const FEED_LIMIT = 20;

const time = (iso: string) => {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? 0 : t;
};

/** The Devices tab's feed: creations without their own event, then every event; newest 20. */
export function buildFeed(
  events: readonly Pick<ActivityEntry, "id" | "eventType" | "worktreeBranch" | "createdAt" | "workspaceName" | "workspaceId" | "deviceId" | "deviceName">[],
  workspaces: readonly FeedWorkspace[],
  devices: Readonly<Record<string, Pick<Device, "name" | "isOnline">>>,
): FeedItem[] {
  const created = new Set(events.filter((e) => e.eventType === "workspace:created" || e.eventType === "workspace.created").map((e) => e.workspaceId));
  const items: FeedItem[] = [];
  for (const w of workspaces) {
    if (created.has(w.id)) continue;
    const device = devices[w.deviceId];
    items.push({
      key: `ws-${w.id}`,
      deviceName: device?.name ?? "Unknown device",
      online: device ? device.isOnline : w.isOnline,
      action: "created workspace",
      workspaceName: w.name,
      branch: w.branch,
      createdAt: w.createdAt,
    });
  }
  for (const e of events) {
    items.push({
      key: `ev-${e.id}`,
      deviceName: e.deviceName,
      online: devices[e.deviceId]?.isOnline ?? false,
      action: eventLabel(e.eventType),
      workspaceName: e.workspaceName,
      branch: e.worktreeBranch,
      createdAt: e.createdAt,
    });
  }
  return items.sort((a, b) => time(b.createdAt) - time(a.createdAt)).slice(0, FEED_LIMIT);
}

/**
 * Whole minutes, hours or days since `iso` ("just now" under a minute and for a future time).
 * Unlike `formatTimeAgo`, the device screens count days without end (no months).
 */
export function timeAgo(iso: string, now = Date.now(), justNow = "just now"): string {
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return "";
  const seconds = Math.floor((now - then) / 1000);
  if (seconds < 60) return justNow;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

/** A device card's subtitle: "<OS label>", " · <arch>", " (v<daemonVersion>)", the empty parts left out. */
export function deviceSubtitle(d: Pick<Device, "os" | "arch" | "daemonVersion">): string {
  let text = osLabel(d.os ?? "", true);
  if (d.arch) text += ` · ${d.arch}`;
  if (d.daemonVersion) text += ` (v${d.daemonVersion})`;
  return text;
}

/** A device card's metrics: its workspaces, then the facts that are known. */
export function deviceCardMetrics(
  d: Pick<Device, "cpuCores" | "ramTotalGb" | "diskFreeGb">,
  workspaces: number,
): { label: string; value: string }[] {
  const metrics = [{ label: "Workspaces", value: String(workspaces) }];
  if (d.cpuCores !== null && d.cpuCores !== undefined) metrics.push({ label: "CPU Cores", value: String(d.cpuCores) });
  if (d.ramTotalGb !== null && d.ramTotalGb !== undefined) metrics.push({ label: "Memory", value: `${d.ramTotalGb} GB` });
  if (d.diskFreeGb !== null && d.diskFreeGb !== undefined) metrics.push({ label: "Disk Free", value: `${d.diskFreeGb} GB` });
  return metrics;
}

/** The settings dialog's "Device Info" grid, in its order. */
export function deviceInfoMetrics(d: Device, workspaces: number, now = Date.now()): { label: string; value: string }[] {
  const metrics = [{ label: "Platform", value: `${osLabel(d.os ?? "", true)} · ${d.arch ?? ""}` }];
  const cores = d.cpuCores ?? 0;
  if (d.cpuModel) metrics.push({ label: "CPU", value: cores ? `${d.cpuModel} (${cores} cores)` : d.cpuModel });
  else if (cores) metrics.push({ label: "CPU Cores", value: String(cores) });
  if (d.ramTotalGb !== null && d.ramTotalGb !== undefined) metrics.push({ label: "Memory", value: `${d.ramTotalGb} GB` });
  if (d.diskFreeGb !== null && d.diskFreeGb !== undefined) metrics.push({ label: "Disk Free", value: `${d.diskFreeGb} GB` });
  metrics.push({ label: "Workspaces", value: String(workspaces) });
  metrics.push({ label: "Last Seen", value: d.isOnline ? "Now" : d.lastSeenAt ? timeAgo(d.lastSeenAt, now, "Just now") : "Just now" });
  if (d.tailscaleIp) metrics.push({ label: "Mesh IP", value: d.tailscaleIp });
  if (d.daemonVersion) metrics.push({ label: "Daemon", value: `v${d.daemonVersion}` });
  return metrics;
}

/** "<memory> GB": whole gigabytes without decimals, else one decimal. */
export const memoryGb = (memoryMb: number): string => (memoryMb % 1024 === 0 ? String(memoryMb / 1024) : (memoryMb / 1024).toFixed(1));

export const vmConfigLine = (c: Pick<VmConfig, "vcpus" | "memoryMb" | "diskGb">): string =>
  `${c.vcpus} vCPU${c.vcpus === 1 ? "" : "s"} · ${memoryGb(c.memoryMb)} GB RAM · ${c.diskGb} GB disk`;

export interface SliderRange {
  min: number;
  max: number;
  step: number;
}

/** The configuration form's slider ranges; a host too small keeps each maximum at its minimum. */
export function vmSliderRanges(host: VmConfigHost | null): Record<"vcpus" | "memoryMb" | "diskGb", SliderRange> {
  return {
    vcpus: { min: 1, max: host ? Math.max(1, host.cpuCores) : 16, step: 1 },
    memoryMb: { min: 256, max: host ? Math.max(256, host.ramMb - 512) : 32768, step: 256 },
    diskGb: { min: 1, max: 100, step: 1 },
  };
}

/** What the configuration form holds: text, empty in an untouched new form. */
export interface VmConfigForm {
  name: string;
  vcpus: string;
  memoryMb: string;
  diskGb: string;
}

export type VmConfigErrors = Partial<Record<keyof VmConfigForm, string>>;

const number = (text: string): number | null => (text.trim() === "" || Number.isNaN(Number(text)) ? null : Number(text));

/** The form's checks, with the device's host record when there is one; no messages means valid. */
export function validateVmConfig(form: VmConfigForm, host: VmConfigHost | null): VmConfigErrors {
  const errors: VmConfigErrors = {};
  if (form.name.trim() === "") errors.name = "Name is required";
  const vcpus = number(form.vcpus);
  if (vcpus === null || vcpus < 1) errors.vcpus = "Must be at least 1";
  else if (host && vcpus > host.cpuCores) errors.vcpus = `Cannot exceed host cores (${host.cpuCores})`;
  const memory = number(form.memoryMb);
  if (memory === null || memory < 256) errors.memoryMb = "Must be at least 256 MB";
  else if (host && memory > host.ramMb - 512) errors.memoryMb = `Cannot exceed ${host.ramMb - 512} MB`;
  const disk = number(form.diskGb);
  if (disk === null || disk < 1) errors.diskGb = "Must be at least 1 GB";
  return errors;
}
