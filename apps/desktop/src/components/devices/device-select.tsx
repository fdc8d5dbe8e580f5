// The device picker: the chosen device in a card that opens onto a filtered list, driven by the
// mouse or by the arrow keys and Enter.
import type { Device } from "@quillbeck/protocol";
import { Alert, CardSelect, cn, StatusDot, useCardSelect } from "@quillbeck/ui";
import { Check, LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { osLabel } from "./device-labels";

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

const presence = (d: Device) => `${d.os ? `${osLabel(d.os)} · ` : ""}${d.isOnline ? "Online" : "Offline"}`;

export function DeviceSelect({ devices, selectedId, onSelect, loading = false, onRetry, focused, className, disabledIds, disabledReason }: DeviceSelectProps) {
  if (loading && devices.length === 0) {
    return (
      <div data-part="device-select" className={cn("flex items-center gap-2 text-[13px] text-text-secondary", className)}>
        <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
        Loading devices{"\u2026"}
      </div>
    );
  }
  if (devices.length === 0) {
    return (
      <Alert variant="warning" data-part="device-select" className={className}>
        <div className="font-medium">No devices found</div>
        <div className="text-text-secondary">Register a device by installing and starting the Quillbeck daemon.</div>
        {onRetry && (
          <button type="button" className="mt-1 text-xs underline" onClick={onRetry}>
            Retry
          </button>
        )}
      </Alert>
    );
  }
  const selected = devices.find((d) => d.id === selectedId);
  return (
    <CardSelect
      data-part="device-select"
      focused={focused}
      className={className}
      header={
        selected ? (
          <div className="min-w-0">
            <div className="truncate text-[13px] font-medium text-text-primary">{selected.name}</div>
            <div className="flex items-center gap-1.5 text-xs text-text-secondary">
              <StatusDot state={selected.isOnline ? "success" : "neutral"} />
              {presence(selected)}
            </div>
          </div>
        ) : (
          <span className="text-[13px] text-text-secondary">Select a device{"\u2026"}</span>
        )
      }
    >
      <DeviceList devices={devices} selectedId={selectedId} onSelect={onSelect} disabledIds={disabledIds} disabledReason={disabledReason} />
    </CardSelect>
  );
}

function DeviceList({
  devices,
  selectedId,
  onSelect,
  disabledIds,
  disabledReason,
}: Pick<DeviceSelectProps, "devices" | "selectedId" | "onSelect" | "disabledIds" | "disabledReason">) {
  const { close } = useCardSelect();
  const [filter, setFilter] = useState("");
  const [focusIndex, setFocusIndex] = useState(-1);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const needle = filter.trim().toLowerCase();
  const shown = devices.filter((d) => d.name.toLowerCase().includes(needle));
  const disabled = (d: Device) => disabledIds?.has(d.id) ?? false;
  const choose = (d: Device) => {
    if (disabled(d)) return;
    onSelect(d.id);
    close();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setFocusIndex((i) => Math.min(i + 1, shown.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setFocusIndex((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const d = shown[focusIndex];
      if (d) choose(d);
    }
  };

  return (
    <div>
      <div className="flex items-center gap-2 px-1.5 py-1">
        <input
          ref={input}
          value={filter}
          placeholder="Filter devices..."
          aria-label="Filter devices"
          className="min-w-0 flex-1 bg-transparent text-[13px] outline-none"
          onChange={(e) => {
            setFilter(e.target.value);
            setFocusIndex(0);
          }}
          onKeyDown={onKeyDown}
        />
        <span className="text-[11px] text-[#9C9792]">esc</span>
      </div>
      {shown.length === 0 ? (
        <div className="px-1.5 py-2 text-[13px] text-text-secondary">No devices match</div>
      ) : (
        <ul role="listbox" className="max-h-[180px] overflow-y-auto">
          {shown.map((d, i) => {
            const isSelected = d.id === selectedId;
            const isDisabled = disabled(d);
            return (
              <li
                key={d.id}
                role="option"
                aria-selected={isSelected}
                aria-disabled={isDisabled || undefined}
                data-focused={i === focusIndex || undefined}
                title={isDisabled ? disabledReason : undefined}
                className={cn(
                  "flex cursor-pointer items-center gap-2 rounded-md px-1.5 py-1.5",
                  i === focusIndex && "bg-surface",
                  isDisabled && "cursor-not-allowed opacity-50",
                )}
                onClick={() => choose(d)}
              >
                <span className="size-3.5 shrink-0">{isSelected && <Check aria-hidden="true" className="size-3.5" />}</span>
                <div className="min-w-0 flex-1">
                  <div className={cn("truncate text-[13px]", d.isOnline ? "text-text-primary" : "text-[#9C9792]")}>{d.name}</div>
                  <div className="flex items-center gap-1.5 text-xs text-text-secondary">
                    <StatusDot state={d.isOnline ? "success" : "neutral"} />
                    {osLabel(d.os)} · {d.isOnline ? "Online" : "Offline"}
                    {isDisabled && disabledReason ? ` \u2014 ${disabledReason}` : ""}
                  </div>
                </div>
                {i === focusIndex && !isSelected && !isDisabled && <span className="text-[11px] text-[#9C9792]">{"\u21b5"}</span>}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
