// The daemon's description of its machine, read once when a component mounts.
import type { SystemInfo } from "@quillbeck/protocol";
import { useCallback, useEffect, useState } from "react";
import { DaemonUnavailableError, daemonGet } from "./daemon";

export type { SystemInfo };

export const getSystemInfo = (): Promise<SystemInfo> => daemonGet<SystemInfo>("/system-info");

export interface SystemInfoReading {
  data: SystemInfo | null;
  error: string | null;
  /** Reads again (a dialog that cannot be dismissed must not sit on a failed reading). */
  reload(): void;
}

/** The local daemon's `SystemInfo`, read once on mount and again only on `reload()`. */
export function useSystemInfo(): SystemInfoReading {
  const [state, setState] = useState<{ data: SystemInfo | null; error: string | null }>({ data: null, error: null });
  const [round, setRound] = useState(0);
  const reload = useCallback(() => setRound((n) => n + 1), []);
  useEffect(() => {
    let mounted = true;
    getSystemInfo().then(
      (data) => mounted && setState({ data, error: null }),
      (e) =>
        mounted &&
        setState({
          data: null,
          error: e instanceof DaemonUnavailableError ? "Daemon not connected \u2014 start it and try again" : "Failed to detect device",
        }),
    );
    return () => {
      mounted = false;
    };
  }, [round]);
  return { ...state, reload };
}
