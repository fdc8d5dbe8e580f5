// A small floating menu at window coordinates. Picking an item runs it and closes the menu; a
// press outside it or Escape closes it too.
import { cn } from "@quillbeck/ui";
import { useEffect, useRef } from "react";

export interface ContextMenuItem {
  label: string;
  onClick(): void;
  danger?: boolean;
  disabled?: boolean;
  /** A line before the item. */
  separator?: boolean;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose(): void;
}

export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) close.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
    };
    document.addEventListener("mousedown", onPress, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, []);

  return (
    <div ref={ref} role="menu" data-slot="context-menu" className="fixed z-50 min-w-[160px] rounded-md border border-border bg-white py-1 shadow-lg" style={{ left: x, top: y }}>
      {items.map((item, i) => (
        <div key={`${i}-${item.label}`}>
          {item.separator && <div role="separator" className="my-1 h-px bg-border" />}
          <button
            type="button"
            role="menuitem"
            disabled={item.disabled}
            onClick={() => {
              item.onClick();
              onClose();
            }}
            className={cn(
              "block w-full px-3 py-1 text-left text-[12px] whitespace-nowrap",
              item.danger ? "text-[#DC2626] hover:bg-[#DC2626]/5" : "text-text-primary hover:bg-black/5",
              item.disabled && "pointer-events-none opacity-40",
            )}
          >
            {item.label}
          </button>
        </div>
      ))}
    </div>
  );
}
