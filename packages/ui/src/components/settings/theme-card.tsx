import type { ReactNode } from "react";
import { cn } from "../../lib/cn";

export type ThemeCardProps = {
  selected: boolean;
  onClick: () => void;
  label: ReactNode;
  preview: ReactNode;
};

export function ThemeCard({ selected, onClick, label, preview }: ThemeCardProps) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        "flex flex-col gap-2 rounded-[8px] border p-2 text-left outline-none focus-visible:ring-2 focus-visible:ring-focus-ring",
        selected ? "border-text-primary" : "border-border hover:border-text-secondary",
      )}
    >
      <span className="block h-16 w-full overflow-hidden rounded-md border border-border">{preview}</span>
      <span className="text-[12px] text-text-primary">{label}</span>
    </button>
  );
}
