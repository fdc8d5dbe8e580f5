import type { Platform } from "@quillbeck/protocol";
import { RuntimeBadge } from "../components/badges";
import { effectiveRuntimes, offeredRuntimes } from "./catalog";
import { PickerDropdown } from "./picker-dropdown";

export type RuntimePickerProps = {
  selected: string[];
  onChange: (runtimes: string[]) => void;
  platform?: Platform;
};

export function RuntimePicker({ selected, onChange, platform }: RuntimePickerProps) {
  // Every change starts from what applies on this platform, so a stored "ios" is dropped by the
  // first change made for Linux; switching the platform alone changes nothing stored.
  const effective = effectiveRuntimes(selected, platform);
  return (
    <PickerDropdown
      data-testid="runtime-picker"
      hasChosen={effective.length > 0}
      chosen={effective.map((id) => (
        <RuntimeBadge key={id} runtime={id} size="sm" onRemove={() => onChange(effective.filter((r) => r !== id))} />
      ))}
      triggerLabel={effective.length ? `${effective.length} selected` : "Add runtimes..."}
      options={offeredRuntimes(platform)}
      isChosen={(id) => effective.includes(id)}
      onToggle={(id) => onChange(effective.includes(id) ? effective.filter((r) => r !== id) : [...effective, id])}
    />
  );
}
