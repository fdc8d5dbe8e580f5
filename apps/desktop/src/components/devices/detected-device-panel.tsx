// The machine as the daemon described it, with the daemon's state and, when it is installed but
// not running, a way to restart it.
import { Button, DeviceCard } from "@quillbeck/ui";
import type { StatusDotState } from "@quillbeck/ui";
import { useRef, useState } from "react";
import type { DaemonStatus } from "../../lib/daemon-commands";
import { useDaemonStore } from "../../stores/daemon";
import type { DetectedDevice } from "../../stores/daemon-setup";

export function daemonState(status: DaemonStatus | null): { state: StatusDotState; label: string } {
  if (!status?.installed) return { state: "error", label: "Not installed" };
  return status.running ? { state: "success", label: "Online" } : { state: "warning", label: "Offline" };
}

export function DetectedDevicePanel({ device, displayName }: { device: DetectedDevice; displayName?: string }) {
  const status = useDaemonStore((s) => s.status);
  const restart = useDaemonStore((s) => s.restart);
  const [restarting, setRestarting] = useState(false);
  const [failed, setFailed] = useState(false);
  const busy = useRef(false);

  const onRestart = async () => {
    if (busy.current) return;
    busy.current = true;
    setRestarting(true);
    setFailed(false);
    try {
      await restart();
    } catch {
      setFailed(true);
    } finally {
      busy.current = false;
      setRestarting(false);
    }
  };

  const ram = Math.round(device.ramTotalGb);
  const disk = Math.round(device.diskFreeGb);
  const showRestart = status?.installed === true && !status.running;
  return (
    <div data-part="detected-device">
      <DeviceCard
        name={displayName ? displayName : device.hostname}
        subtitle={`${device.cpuModel} \u00b7 ${ram} GB`}
        status={daemonState(status)}
        metrics={[
          { label: "CPU", value: `${device.cpuModel} (${device.cpuCores} cores)` },
          { label: "Memory", value: `${ram} GB` },
          { label: "OS", value: device.osVersion },
          { label: "Disk Free", value: `${disk} GB` },
        ]}
        action={
          showRestart ? (
            <Button variant="secondary" size="xs" disabled={restarting} onClick={() => void onRestart()}>
              {restarting ? "Restarting\u2026" : "Restart daemon"}
            </Button>
          ) : undefined
        }
      />
      {failed && (
        <p role="alert" className="mt-2 text-xs text-[#C94040]">
          Failed to restart the daemon. Please try again.
        </p>
      )}
    </div>
  );
}
