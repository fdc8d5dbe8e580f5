// Whether the workspace page shows its set-up screen: from "setting_up" or "failed", still for a
// moment after "ready" so that the finished steps are seen, and not at all without a status.
import { useEffect, useState } from "react";
import type { SetupStatus } from "../../stores/workspace-view";

/** How long the finished set-up stays on screen after "ready". */
export const SETUP_READY_HOLD_MS = 1500;

const shows = (status: SetupStatus | null) => status === "setting_up" || status === "failed";

export function useSetupScreen(status: SetupStatus | null): boolean {
  const [visible, setVisible] = useState(() => shows(status));
  useEffect(() => {
    if (shows(status)) {
      setVisible(true);
      return;
    }
    if (status !== "ready") {
      setVisible(false);
      return;
    }
    const timer = setTimeout(() => setVisible(false), SETUP_READY_HOLD_MS);
    return () => clearTimeout(timer);
  }, [status]);
  return visible;
}
