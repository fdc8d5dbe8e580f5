import type { Platform } from "@quillbeck/protocol";
import { Check, Monitor } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../lib/cn";
import { CardSelect, useCardSelect } from "../primitives/card-select";


function AppleLogo({ className }: { className?: string }) {
  return (
    <svg aria-hidden="true" viewBox="0 0 24 24" fill="currentColor" className={className}>
      <path d="M16.37 12.78c-.02-2.3 1.88-3.41 1.97-3.47-1.07-1.57-2.74-1.78-3.33-1.8-1.42-.14-2.77.84-3.49.84-.72 0-1.83-.82-3.01-.8-1.55.02-2.98.9-3.78 2.29-1.61 2.8-.41 6.94 1.16 9.21.77 1.11 1.68 2.36 2.88 2.31 1.16-.05 1.59-.75 2.99-.75 1.39 0 1.79.75 3.01.72 1.24-.02 2.03-1.13 2.79-2.25.88-1.29 1.24-2.54 1.26-2.6-.03-.01-2.42-.93-2.45-3.7ZM14.08 6.02c.64-.78 1.07-1.85.95-2.92-.92.04-2.03.61-2.69 1.39-.59.68-1.11 1.77-.97 2.82 1.02.08 2.07-.52 2.71-1.29Z" />
    </svg>
  );
}

const platforms: { id: Platform; label: string; description: string; glyph: (className: string) => ReactNode }[] = [
  {
    id: "linux",
    label: "Lightweight",
    description: "Linux VM — fast startup, ~500 MB initial download",
    glyph: (className) => <Monitor aria-hidden="true" className={className} />,
  },
  {
    id: "darwin",
    label: "macOS",
    description: "macOS VM — Apple Silicon only, ~15 GB initial download",
    glyph: (className) => <AppleLogo className={className} />,
  },
];

export type PlatformToggleProps = {
  value: string;
  onChange: (platform: Platform) => void;
  /** Keyboard focus is on the card (decided by the caller). */
  focused?: boolean;
};

export function PlatformToggle({ value, onChange, focused = false }: PlatformToggleProps) {
  const current = platforms.find((platform) => platform.id === value) ?? platforms[0];
  return (
    <CardSelect
      focused={focused}
      data-testid="platform-toggle"
      header={
        <div className="flex items-center gap-2.5">
          <div className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-[#F3F1ED] text-[#6B6560]">
            {current.glyph("size-4")}
          </div>
          <div className="min-w-0">
            <div className="text-[13px] font-medium text-[#1A1A1A]">{current.label}</div>
            <div className="mt-0.5 text-[11px] text-[#9C9792]">{current.description}</div>
          </div>
        </div>
      }
    >
      <PlatformOptions value={current.id} onChange={onChange} />
    </CardSelect>
  );
}

function PlatformOptions({ value, onChange }: { value: Platform; onChange: (platform: Platform) => void }) {
  const { close } = useCardSelect();
  return (
    <div className="flex flex-col gap-0.5">
      {platforms.map((platform) => {
        const chosen = platform.id === value;
        return (
          <button
            key={platform.id}
            type="button"
            aria-pressed={chosen}
            onClick={() => {
              onChange(platform.id);
              close();
            }}
            className={cn(
              "flex w-full items-center gap-2 rounded-md px-2.5 py-2 text-left",
              chosen ? "bg-black/5" : "hover:bg-black/[0.03]",
            )}
          >
            {chosen ? (
              <Check aria-hidden="true" className="size-3.5 shrink-0 text-[#2EA043]" />
            ) : (
              <span className="size-3.5 shrink-0" />
            )}
            <span className="min-w-0">
              <span className={cn("block text-[12px] font-medium", chosen ? "text-[#1A1A1A]" : "text-[#6B6560]")}>
                {platform.label}
              </span>
              <span className="block text-[10px] text-[#9C9792]">{platform.description}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
}
