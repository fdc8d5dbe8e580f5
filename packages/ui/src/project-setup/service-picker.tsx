import { X } from "lucide-react";
import { SERVICE_CATALOG } from "./catalog";
import { PickerDropdown } from "./picker-dropdown";

export type ServicePickerProps = {
  selected: string[];
  onChange: (services: string[]) => void;
};

const serviceLabel = (id: string) => SERVICE_CATALOG.find((service) => service.id === id)?.label || id;

export function ServicePicker({ selected, onChange }: ServicePickerProps) {
  return (
    <PickerDropdown
      data-testid="service-picker"
      hasChosen={selected.length > 0}
      chosen={selected.map((id) => {
        const label = serviceLabel(id);
        return (
          <span
            key={id}
            className="inline-flex h-5 shrink-0 items-center whitespace-nowrap rounded-[4px] bg-[#F3F1ED] px-1.5 font-mono text-[11px] text-text-secondary"
          >
            {label}
            <button
              type="button"
              aria-label={`Remove ${label}`}
              className="ml-1 text-text-muted transition-colors hover:text-text-primary"
              onClick={() => onChange(selected.filter((s) => s !== id))}
            >
              <X aria-hidden="true" className="size-2.5" />
            </button>
          </span>
        );
      })}
      triggerLabel={selected.length ? `${selected.length} selected` : "Add services..."}
      options={SERVICE_CATALOG}
      isChosen={(id) => selected.includes(id)}
      onToggle={(id) => onChange(selected.includes(id) ? selected.filter((s) => s !== id) : [...selected, id])}
    />
  );
}
