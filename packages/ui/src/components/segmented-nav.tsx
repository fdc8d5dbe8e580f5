import { cn } from "../lib/cn";

export type SegmentedNavItem = { id: string; label: string };

export type SegmentedNavProps = {
  items: SegmentedNavItem[];
  value: string;
  onChange: (id: string) => void;
  className?: string;
};

export function SegmentedNav({ items, value, onChange, className }: SegmentedNavProps) {
  return (
    <div role="tablist" className={cn("flex items-center gap-1", className)}>
      {items.map((item) => {
        const active = item.id === value;
        return (
          <button
            key={item.id}
            type="button"
            role="tab"
            aria-selected={active}
            className={cn(
              "rounded-[5px] px-2.5 py-1 text-xs font-medium transition-colors",
              active ? "bg-black/5 text-text-primary" : "text-text-secondary hover:text-text-primary",
            )}
            onClick={() => onChange(item.id)}
          >
            {item.label}
          </button>
        );
      })}
    </div>
  );
}
