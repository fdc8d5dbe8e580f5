// The device picker: a card select over the team's devices with a filter field, keyboard moves and
// rows that can be disabled with a reason (the create-workspace wizard disables non-Mac hosts).
import type { Device } from "@quillbeck/protocol";
import { Alert, CardSelect, cn, StatusDot, useCardSelect } from "@quillbeck/ui";
import { Check, Loader2 } from "lucide-react";
import { useState, type KeyboardEvent } from "react";

export interface DeviceSelectProps {
  devices: Device[];
  selectedId: string | null;
  onSelect(id: string): void;
  loading?: boolean;
  onRetry?: () => void;
  focused?: boolean;
  className?: string;
  disabledIds?: ReadonlySet<string>;
  disabledReason?: string;
}

const OS_LABELS: Record<string, string> = { darwin: "macOS", linux: "Linux", windows: "Windows" };

/** "darwin" → "macOS", "linux" → "Linux", "windows" → "Windows" (any case); others unchanged. */
export const osLabel = (os: string): string => OS_LABELS[os.toLowerCase()] ?? os;

function DeviceStatus({ device, suffix }: { device: Device; suffix?: string }) {
  const state = device.isOnline ? "Online" : "Offline";
  return (
    <span className="flex items-center gap-1.5 text-[11px] text-[#9C9792]">
      <StatusDot state={device.isOnline ? "success" : "neutral"} />
      {device.os ? `${osLabel(device.os)} · ${state}` : state}
      {suffix}
    </span>
  );
}

export function DeviceSelect(props: DeviceSelectProps) {
  const { devices, selectedId, loading, onRetry, focused, className } = props;
  if (loading && devices.length === 0) {
    return (
      <div className={cn("flex items-center gap-2 py-2 text-[13px] text-[#6B6560]", className)}>
        <Loader2 aria-hidden="true" className="size-3.5 animate-spin" /> Loading devices…
      </div>
    );
  }
  if (devices.length === 0) {
    return (
      <Alert variant="warning" className={className}>
        <div className="text-[13px] font-medium">No devices found</div>
        <div className="text-[12px]">Register a device by installing and starting the Quillbeck daemon.</div>
        {onRetry && (
          <button type="button" className="mt-1 text-[12px] underline" onClick={onRetry}>
            Retry
          </button>
        )}
      </Alert>
    );
  }
  const selected = devices.find((d) => d.id === selectedId);
  return (
    <CardSelect
      focused={focused}
      className={className}
      aria-label="Device"
      header={
        selected ? (
          <div className="min-w-0">
            <div className="truncate text-[13px] font-medium text-[#1A1A1A]">{selected.name}</div>
            <DeviceStatus device={selected} />
          </div>
        ) : (
          <span className="text-[13px] text-[#9C9792]">Select a device…</span>
        )
      }
    >
      <DeviceList {...props} />
    </CardSelect>
  );
}

function DeviceList({ devices, selectedId, onSelect, disabledIds, disabledReason }: DeviceSelectProps) {
  const { close } = useCardSelect();
  const [filter, setFilter] = useState("");
  const [focus, setFocus] = useState(-1);
  const needle = filter.trim().toLowerCase();
  const shown = devices.filter((d) => d.name.toLowerCase().includes(needle));
  const isDisabled = (d: Device) => disabledIds?.has(d.id) ?? false;

  const choose = (d: Device | undefined) => {
    if (!d || isDisabled(d)) return;
    onSelect(d.id);
    close();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setFocus((i) => Math.min(i + 1, shown.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setFocus((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      choose(shown[focus]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
    e.stopPropagation();
  };

  return (
    <div onKeyDown={onKeyDown}>
      <div className="flex items-center gap-2 px-1.5 pb-1.5">
        <input
          autoFocus
          aria-label="Filter devices"
          placeholder="Filter devices..."
          value={filter}
          onChange={(e) => {
            setFilter(e.target.value);
            setFocus(0);
          }}
          className="min-w-0 flex-1 bg-transparent text-[13px] outline-none placeholder:text-[#9C9792]"
        />
        <kbd className="text-[10px] text-[#9C9792]">esc</kbd>
      </div>
      <div role="listbox" aria-label="Devices" className="max-h-[180px] overflow-y-auto">
        {shown.length === 0 && <div className="px-2 py-1.5 text-[12px] text-[#9C9792]">No devices match</div>}
        {shown.map((d, i) => {
          const disabled = isDisabled(d);
          const isSelected = d.id === selectedId;
          return (
            <div
              key={d.id}
              role="option"
              aria-selected={isSelected}
              aria-disabled={disabled || undefined}
              data-focused={i === focus || undefined}
              title={disabled ? disabledReason : undefined}
              onClick={() => choose(d)}
              className={cn(
                "flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5",
                i === focus && "bg-[#F5F3F0]",
                disabled && "cursor-not-allowed opacity-40",
              )}
            >
              <span className="w-3.5 shrink-0">{isSelected && <Check aria-hidden="true" className="size-3.5" />}</span>
              <div className="min-w-0 flex-1">
                <div className={cn("truncate text-[13px]", d.isOnline ? "text-[#1A1A1A]" : "text-[#9C9792]")}>{d.name}</div>
                <DeviceStatus device={d} suffix={disabled && disabledReason ? ` — ${disabledReason}` : undefined} />
              </div>
              {i === focus && !isSelected && !disabled && <kbd className="text-[10px] text-[#9C9792]">↵</kbd>}
            </div>
          );
        })}
      </div>
    </div>
  );
}
