import {
  Select,
  SelectContent,
  SelectGroup,
  SelectItem,
  SelectLabel,
  SelectTrigger,
  SelectValue,
} from "../../primitives/select";
import { tierColor, tierTagBackground } from "./tier-colors";
import type { ModelGroups } from "./types";

export type ModelSelectProps = {
  groups: ModelGroups;
  /** The chosen model id. */
  value: string;
  onValueChange: (modelId: string) => void;
  /** Accessible name of the trigger. */
  "aria-label"?: string;
  disabled?: boolean;
};

function findLabel(groups: ModelGroups, id: string): string | undefined {
  for (const models of Object.values(groups)) {
    const model = models.find((m) => m.id === id);
    if (model) return model.label;
  }
  return undefined;
}

/** The Claude model picker: models by group, each with its tier tag and the recommended mark. */
export function ModelSelect({ groups, value, onValueChange, disabled, "aria-label": ariaLabel = "Model" }: ModelSelectProps) {
  // A model that the list no longer offers still shows its id rather than an empty trigger.
  const known = findLabel(groups, value);
  return (
    <Select value={value} onValueChange={onValueChange} disabled={disabled}>
      <SelectTrigger aria-label={ariaLabel} className="h-10 rounded-[8px] px-3 text-[14px]">
        <SelectValue>{known ?? value}</SelectValue>
      </SelectTrigger>
      <SelectContent>
        {Object.entries(groups).map(([group, models]) => (
          <SelectGroup key={group}>
            <SelectLabel>{group}</SelectLabel>
            {models.map((model) => (
              <SelectItem key={model.id} value={model.id} label={model.label}>
                {(model.tier !== undefined || model.recommended) && (
                  <span className="ml-auto flex shrink-0 items-center gap-2 pl-4">
                    {model.tier !== undefined && (
                      <span
                        data-slot="tier-tag"
                        className="rounded-[3px] px-1.5 py-px text-[10px] font-medium"
                        style={{ color: tierColor(model.tier), backgroundColor: tierTagBackground(model.tier) }}
                      >
                        {model.tier}
                      </span>
                    )}
                    {model.recommended && <span className="text-[10px] text-text-muted">Recommended</span>}
                  </span>
                )}
              </SelectItem>
            ))}
          </SelectGroup>
        ))}
      </SelectContent>
    </Select>
  );
}
