// The daemon's description of its machine, read once when a component mounts.
import type { SystemInfo } from "@quillbeck/protocol";
import { useEffect, useState } from "react";
import { DaemonUnavailableError, daemonGet } from "./daemon";

export type { SystemInfo };

export const getSystemInfo = (): Promise<SystemInfo> => daemonGet<SystemInfo>("/system-info");

/** The local daemon's `SystemInfo`, read once on mount; no retry while mounted. */
export function useSystemInfo(): { data: SystemInfo | null; error: string | null } {
  const [state, setState] = useState<{ data: SystemInfo | null; error: string | null }>({ data: null, error: null });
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
  }, []);
  return state;
}
