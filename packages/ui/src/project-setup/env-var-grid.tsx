import { X } from "lucide-react";
import type { ClipboardEvent } from "react";
import { cn } from "../lib/cn";
import { AddInline } from "./add-inline";
import { parseEnvBlock } from "./block-paste";
import { plainTextInput, setupInputClass } from "./input-styles";
import type { EnvVar } from "./types";

export type EnvVarGridProps = {
  items: EnvVar[];
  onChange: (items: EnvVar[]) => void;
  onAdd: () => void;
};

const fields = [
  { field: "key", placeholder: "KEY", label: "Variable name" },
  { field: "value", placeholder: "value", label: "Variable value" },
] as const;

export function EnvVarGrid({ items, onChange, onAdd }: EnvVarGridProps) {
  const update = (index: number, change: Partial<EnvVar>) =>
    onChange(items.map((item, i) => (i === index ? { ...item, ...change } : item)));

  // A pasted block of KEY=value lines becomes rows after the filled ones; anything else pastes as text.
  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const parsed = parseEnvBlock(event.clipboardData.getData("text/plain"));
    if (!parsed) return;
    event.preventDefault();
    onChange([...items.filter((item) => item.key !== "" || item.value !== ""), ...parsed]);
  };

  return (
    <div className="flex flex-col gap-2">
      {items.length > 0 && (
        <div className="grid grid-cols-[1fr_2fr_auto] items-center gap-2">
          {items.map((item, index) => (
            // Rows have no identity of their own but their place.
            <div key={index} className="contents" data-testid="env-row">
              {fields.map(({ field, placeholder, label }) => (
                <input
                  key={field}
                  value={item[field]}
                  onChange={(event) => update(index, { [field]: event.target.value })}
                  onPaste={onPaste}
                  placeholder={placeholder}
                  aria-label={label}
                  {...plainTextInput}
                  className={cn(setupInputClass, "min-w-0")}
                />
              ))}
              <button
                type="button"
                aria-label="Remove variable"
                onClick={() => onChange(items.filter((_, i) => i !== index))}
                className="text-text-secondary hover:text-text-primary"
              >
                <X aria-hidden="true" className="size-3.5" />
              </button>
            </div>
          ))}
        </div>
      )}
      <AddInline label="Add variable" onClick={onAdd} />
    </div>
  );
}
