// The local daemon's self-update state, from the daemon store's `updateStatus`, with the button
// that restarts it into a ready update.
import { Button, cn } from "@quillbeck/ui";
import { LoaderCircle } from "lucide-react";
import { APP_VERSION } from "../../lib/config";
import { isVersionGreater } from "../../lib/version";
import { useDaemonStore, type DaemonUpdateStatus } from "../../stores/daemon";

/** The daemon's update needs a newer desktop application than this one. */
export const desktopTooOld = (status: DaemonUpdateStatus, appVersion: string = APP_VERSION): boolean =>
  !!status.minDesktopVersion && isVersionGreater(status.minDesktopVersion, appVersion);

export function DaemonUpdateBanner({ inline = false }: { inline?: boolean }) {
  const status = useDaemonStore((s) => s.updateStatus);
  if (!status) return null;
  const frame = cn("rounded-md px-3 py-2 text-[13px]", !inline && "mt-3");

  switch (status.state) {
    case "idle":
      if (!status.error) return null;
      return (
        <div role="alert" data-part="daemon-update" className={cn(frame, "border border-[#C94040]/40 bg-[#FBE8E8] text-[#C94040]")}>
          Update check failed: {status.error}
        </div>
      );
    case "checking":
      return (
        <div data-part="daemon-update" className={cn(frame, "text-text-secondary")}>
          Checking for updates{"\u2026"}
        </div>
      );
    case "downloading":
      return (
        <div data-part="daemon-update" className={cn(frame, "flex items-center gap-2 text-text-secondary")}>
          <LoaderCircle aria-hidden="true" data-slot="spinner" className="size-4 animate-spin" />
          Downloading {status.latestVersion ?? "update"}
          {"\u2026"}
        </div>
      );
    case "applying":
      return (
        <div data-part="daemon-update" className={cn(frame, "text-text-secondary")}>
          Applying update{"\u2026"}
        </div>
      );
    case "ready":
      return <ReadyBanner status={status} className={frame} />;
    default:
      return null;
  }
}

function ReadyBanner({ status, className }: { status: DaemonUpdateStatus; className: string }) {
  const applyUpdateRestart = useDaemonStore((s) => s.applyUpdateRestart);
  const setConfirmRestartOpen = useDaemonStore((s) => s.setConfirmRestartOpen);
  const blocked = status.blockedReason === "active_sessions";
  const tooOld = desktopTooOld(status);
  const onRestart = () => {
    if (blocked) setConfirmRestartOpen(true);
    else void applyUpdateRestart();
  };
  return (
    <div
      data-part="daemon-update"
      className={cn(className, "flex items-center justify-between gap-3 border border-[#C08000]/40 bg-[#FBF3E0] text-[#6B4A00]")}
    >
      <span>
        <span className="font-medium">Update ready:</span>{" "}
        <span>
          {status.currentVersion} {"\u2192"} {status.readyVersion}
        </span>
        {blocked && <span> (waiting for sessions to finish)</span>}
        {tooOld && <span> (update desktop app first)</span>}
      </span>
      {!tooOld && (
        <Button size="xs" variant="secondary" onClick={onRestart}>
          Restart to apply
        </Button>
      )}
    </div>
  );
}
