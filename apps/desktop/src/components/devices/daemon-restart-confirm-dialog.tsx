// Confirms restarting the local daemon into a ready update while sessions run on it: every
// session on this machine ends with the restart.
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@quillbeck/ui";
import { useDaemonStore, type ActiveSessionsByWorkspace } from "../../stores/daemon";

export function DaemonRestartConfirmDialog() {
  const open = useDaemonStore((s) => s.confirmRestartOpen);
  const setOpen = useDaemonStore((s) => s.setConfirmRestartOpen);
  const updateStatus = useDaemonStore((s) => s.updateStatus);
  const sessions = useDaemonStore((s) => s.activeSessions);
  const applyUpdateRestart = useDaemonStore((s) => s.applyUpdateRestart);

  const onRestart = () => {
    void applyUpdateRestart();
    setOpen(false);
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && setOpen(false)}>
      <DialogContent data-part="daemon-restart-confirm" className="max-w-md">
        <DialogHeader>
          <DialogTitle>Restart Quillbeck Helper?</DialogTitle>
          {updateStatus?.readyVersion ? (
            <DialogDescription>
              Update {updateStatus.currentVersion} {"\u2192"} {updateStatus.readyVersion} is ready to install.
            </DialogDescription>
          ) : (
            <DialogDescription className="sr-only">Restart the helper on this machine.</DialogDescription>
          )}
        </DialogHeader>
        <SessionList sessions={sessions} />
        <DialogFooter>
          <Button variant="secondary" onClick={() => setOpen(false)}>
            Cancel
          </Button>
          <Button onClick={onRestart}>Restart</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function SessionList({ sessions }: { sessions: ActiveSessionsByWorkspace | null }) {
  const groups = Object.entries(sessions ?? {}).filter(([, list]) => list.length > 0);
  if (groups.length === 0) {
    return <p className="text-[13px] text-text-secondary">No active sessions. The helper will restart immediately.</p>;
  }
  return (
    <div className="text-[13px]">
      <p className="text-text-primary">All active sessions will be closed:</p>
      <div data-part="session-list" className="mt-2 max-h-48 overflow-y-auto">
        {groups.map(([workspaceId, list]) => (
          <div key={workspaceId} className="mb-2">
            <div className="font-mono text-xs text-text-secondary">{workspaceId}</div>
            <ul>
              {list.map((session, i) => (
                <li key={session.sessionId || i} data-part="session-line" className="pl-2 text-text-primary">
                  {"\u2022 "}
                  {session.kind === "claude" ? "Claude" : "Terminal"} session{session.busy ? " (active)" : " (idle)"}
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
    </div>
  );
}
