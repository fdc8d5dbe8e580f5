// The workspace sidebar's list of the phones attached over USB to any machine running a daemon.
// Names and error texts come from daemons and show as plain text.
import type { ConnectedDevice } from "@quillbeck/protocol";
import { cn } from "@quillbeck/ui";
import { Smartphone } from "lucide-react";
import { useConnectedDevicesStore } from "../../stores/connected-devices";

/** The dot colour, the text and the hover text of a device's status line. */
export function deviceStatusLine(device: ConnectedDevice): { dot: string; text: string; error: boolean; title?: string } {
  switch (device.status) {
    case "connected":
      return { dot: "bg-green-500", text: "Connected", error: false };
    case "connecting":
      return { dot: "bg-yellow-400", text: "Connecting…", error: false };
    default:
      return {
        dot: "bg-red-500",
        text: device.error || "Error",
        error: true,
        title: device.status === "error" && device.error ? device.error : undefined,
      };
  }
}

const osLabel = (device: ConnectedDevice) => `${device.os === "ios" ? "iOS" : "Android"} ${device.osVersion}`;

function DeviceRow({ device }: { device: ConnectedDevice }) {
  const status = deviceStatusLine(device);
  return (
    <li data-device-id={device.id} title={status.title} className="flex flex-col gap-0.5 rounded-md px-2 py-1.5">
      <span className="truncate text-[13px] font-medium text-text-primary">{device.name}</span>
      <span className="text-[11px] text-text-muted">{osLabel(device)}</span>
      <span className="flex items-center gap-1.5 text-[11px] text-text-secondary">
        <span aria-hidden="true" data-slot="device-status-dot" className={cn("size-2 shrink-0 rounded-full", status.dot)} />
        <span data-slot="device-status-text" className={cn("truncate", status.error && "text-red-500")}>
          {status.text}
        </span>
      </span>
    </li>
  );
}

export function SidebarDevices() {
  const devices = useConnectedDevicesStore((s) => s.devices);
  return (
    <section aria-label="Devices" data-slot="sidebar-devices" className="flex min-h-0 flex-1 flex-col">
      <h2 className="px-3 pt-3 pb-1.5 text-[11px] font-semibold tracking-wide text-text-muted uppercase">
        {devices.length > 0 ? `Devices · ${devices.length}` : "Devices"}
      </h2>
      {devices.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 px-6 text-center">
          <Smartphone aria-hidden="true" className="size-7 text-text-muted opacity-50" />
          <p className="text-[13px] text-text-secondary">No devices detected</p>
          <p className="text-[11px] text-text-muted">Connect an iPhone or Android device via USB to any machine running Quillbeck</p>
        </div>
      ) : (
        <ul className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto px-1">
          {devices.map((device) => (
            <DeviceRow key={`${device.sourceDaemonId}/${device.id}`} device={device} />
          ))}
        </ul>
      )}
    </section>
  );
}
