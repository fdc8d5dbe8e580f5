import { Check, ChevronDown } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { cn } from "../lib/cn";

export type PickerDropdownProps = {
  /** The chosen entries, shown above the trigger when there are any. */
  chosen: ReactNode;
  hasChosen: boolean;
  triggerLabel: string;
  options: readonly { id: string; label: string }[];
  isChosen: (id: string) => boolean;
  onToggle: (id: string) => void;
  "data-testid"?: string;
};

/**
 * The multi-select of the runtime and service pickers: a trigger that opens a list of check rows.
 * A row click toggles its entry and keeps the list open; a completed click outside closes it.
 */
export function PickerDropdown({ chosen, hasChosen, triggerLabel, options, isChosen, onToggle, ...props }: PickerDropdownProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    // Completed clicks, not presses, so the trigger's own click is not seen as "outside". The path
    // is taken at dispatch, so a chip removed by the click still counts as inside.
    const onClick = (event: MouseEvent) => {
      if (root.current && !event.composedPath().includes(root.current)) setOpen(false);
    };
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [open]);

  return (
    <div ref={root} className="relative flex flex-col gap-2" data-testid={props["data-testid"]}>
      {hasChosen && <div className="flex flex-wrap gap-1.5">{chosen}</div>}
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
        className="flex h-8 items-center justify-between rounded-md border border-border bg-surface px-2.5 text-[12px] text-text-secondary"
      >
        {triggerLabel}
        <ChevronDown aria-hidden="true" className={cn("size-3 transition-transform", open && "rotate-180")} />
      </button>
      {open && (
        <div
          role="listbox"
          aria-multiselectable="true"
          className="absolute top-full right-0 left-0 z-50 mt-1 rounded-md border border-border bg-white py-1 shadow-lg"
        >
          {options.map((option) => {
            const on = isChosen(option.id);
            return (
              <div
                key={option.id}
                role="option"
                aria-selected={on}
                onClick={() => onToggle(option.id)}
                className={cn(
                  "flex h-7 cursor-pointer items-center gap-2 px-2.5 text-[12px] hover:bg-black/[0.03]",
                  on ? "text-text-primary" : "text-text-secondary",
                )}
              >
                {on ? (
                  <span className="flex size-3.5 items-center justify-center rounded-[4px] bg-[#2EA043]">
                    <Check aria-hidden="true" className="size-2.5 text-white" strokeWidth={3} />
                  </span>
                ) : (
                  <span className="size-3.5 rounded-[4px] border-[1.5px] border-[#D3C9BE]" />
                )}
                {option.label}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
