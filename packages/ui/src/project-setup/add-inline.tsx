import { cn } from "../lib/cn";

export type AddInlineProps = { label: string; onClick: () => void; className?: string };

export function AddInline({ label, onClick, className }: AddInlineProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={cn(
        "h-9 w-full rounded-md border border-dashed border-border text-[12px] text-text-secondary",
        "transition-colors hover:border-text-secondary hover:text-text-primary",
        className,
      )}
    >
      + {label}
    </button>
  );
}
