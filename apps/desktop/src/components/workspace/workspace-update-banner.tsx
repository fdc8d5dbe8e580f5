// A strip inside the workspace telling that the daemon has an update ready: it restarts by itself,
// or, while sessions run, waits for them or for the user's "Restart now".
import { useDaemonStore } from "../../stores/daemon";

const strip = "flex items-center border-b border-amber-300 bg-amber-100 px-3 py-1.5 text-xs text-amber-800";

export function WorkspaceUpdateBanner() {
  const status = useDaemonStore((s) => s.updateStatus);
  const setConfirmRestartOpen = useDaemonStore((s) => s.setConfirmRestartOpen);
  if (status?.state !== "ready") return null;
  const versions = `${status.currentVersion} → ${status.readyVersion ?? ""}`;

  if (status.blockedReason !== "active_sessions") {
    return (
      <div role="status" className={`${strip} justify-center`}>
        {`Restarting helper to apply update ${versions}…`}
      </div>
    );
  }
  return (
    <div role="status" className={`${strip} justify-between gap-3`}>
      <span>
        {`Update ready: ${versions}`}
        <span className="text-amber-600"> — waiting for sessions to finish</span>
      </span>
      <button
        type="button"
        onClick={() => setConfirmRestartOpen(true)}
        className="h-6 shrink-0 rounded bg-amber-200 px-2 text-[11px] font-medium text-amber-900 hover:bg-amber-300"
      >
        Restart now
      </button>
    </div>
  );
}
