// A sidebar section with a header that opens and closes it. The header's actions sit at its
// right and do not toggle; a closed section drops its content, so what it holds loads again when
// reopened.
import { cn } from "@quillbeck/ui";
import { ChevronDown, ChevronRight } from "lucide-react";
import { useState, type ReactNode } from "react";

export interface CollapsibleSectionProps {
  label: ReactNode;
  /** Controls at the right of the header. */
  actions?: ReactNode;
  /** The open section's greatest height in px; its content scrolls inside. */
  maxHeight?: number;
  /** Takes the remaining height and scrolls inside. */
  fill?: boolean;
  defaultCollapsed?: boolean;
  /** A 1 px line before the section. */
  separator?: boolean;
  children?: ReactNode;
}

export function CollapsibleSection({ label, actions, maxHeight, fill = false, defaultCollapsed = false, separator = false, children }: CollapsibleSectionProps) {
  const [open, setOpen] = useState(!defaultCollapsed);
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <>
      {separator && <div data-slot="section-separator" aria-hidden="true" className="mx-3.5 my-1.5 h-px shrink-0 bg-border" />}
      <section data-slot="collapsible-section" data-state={open ? "open" : "closed"} className={cn("flex min-h-0 flex-col", fill && open ? "flex-1" : "shrink-0")}>
        <div className="flex shrink-0 items-center pr-3.5">
          <button
            type="button"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
            className="flex min-w-0 flex-1 items-center gap-1 pt-3 pb-1.5 pl-3.5 text-left text-[11px] font-semibold tracking-wider text-text-muted uppercase"
          >
            <Chevron aria-hidden="true" className="size-2.5 shrink-0" />
            <span className="truncate">{label}</span>
          </button>
          {actions && (
            <div data-slot="section-actions" className="flex shrink-0 items-center gap-0.5 pt-1.5">
              {actions}
            </div>
          )}
        </div>
        {open && (
          <div data-slot="section-content" className={cn("min-h-0 overflow-y-auto", fill && "flex-1")} style={!fill && maxHeight !== undefined ? { maxHeight } : undefined}>
            {children}
          </div>
        )}
      </section>
    </>
  );
}
