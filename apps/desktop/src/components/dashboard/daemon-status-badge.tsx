// The state of this machine's daemon, in the dashboard's bottom-right corner. While the daemon is
// not installed a click installs it; the status record then shows how that went.
import { StatusDot, cn, type StatusDotState } from "@quillbeck/ui";
import { useState } from "react";
import type { DaemonStatus } from "../../lib/daemon-commands";
import { useDaemonStore } from "../../stores/daemon";
import { useDevicesStore } from "../../stores/devices";

export interface DaemonBadgeState {
  label: string;
  dot: StatusDotState;
  /** Whether a click installs the daemon. */
  installable: boolean;
}

/** What the badge shows for a status record, the local device's name and its own install. */
export function daemonBadgeState(
  status: DaemonStatus | null,
  deviceName: string | null,
  installing: boolean,
): DaemonBadgeState {
  if (!status?.installed) {
    return { label: installing ? "Installing…" : "Not installed", dot: "neutral", installable: !installing };
  }
  if (!status.running) return { label: "Daemon offline", dot: "warning", installable: false };
  const version = status.installedVersion ? `v${status.installedVersion}` : null;
  const label = deviceName
    ? version
      ? `${deviceName} (${version})`
      : deviceName
    : version
      ? `Daemon ${version}`
      : "Daemon";
  return { label, dot: "success", installable: false };
}

export function DaemonStatusBadge({ className }: { className?: string }) {
  const status = useDaemonStore((s) => s.status);
  const install = useDaemonStore((s) => s.install);
  const deviceName = useDevicesStore((s) => (s.localDeviceId ? (s.entries[s.localDeviceId]?.name ?? null) : null));
  const [installing, setInstalling] = useState(false);
  const state = daemonBadgeState(status, deviceName, installing);

  const onClick = () => {
    if (!state.installable) return;
    setInstalling(true);
    install()
      .catch(() => undefined)
      .finally(() => setInstalling(false));
  };

  const body = (
    <>
      <StatusDot state={state.dot} />
      <span>{state.label}</span>
    </>
  );
  const frame = cn(
    "flex h-6 items-center gap-1.5 rounded-md border border-border bg-surface-elevated px-2 text-[11px] text-text-secondary",
    className,
  );
  return state.installable || installing ? (
    <button
      type="button"
      data-testid="daemon-status-badge"
      className={cn(frame, "hover:text-text-primary disabled:cursor-default")}
      disabled={installing}
      onClick={onClick}
    >
      {body}
    </button>
  ) : (
    <div data-testid="daemon-status-badge" role="status" className={frame}>
      {body}
    </div>
  );
}
