// One row of the onboarding summary: a green check tile, a line of text and an optional second one.
import { Check } from "lucide-react";

export function SummaryItem({ primary, secondary, last = false }: { primary: string; secondary?: string; last?: boolean }) {
  return (
    <li
      data-part="summary-item"
      className="flex items-center gap-3 py-3"
      style={last ? undefined : { borderBottom: "1px solid #F0EEEA" }}
    >
      <span className="flex size-8 shrink-0 items-center justify-center rounded-lg" style={{ background: "#EAF5EE" }}>
        <Check size={16} color="#3A9E5C" aria-hidden="true" />
      </span>
      <span className="flex min-w-0 flex-col">
        <span className="truncate text-[13px] font-medium text-[#1A1A1A]">{primary}</span>
        {secondary && <span className="truncate text-xs text-[#9C9792]">{secondary}</span>}
      </span>
    </li>
  );
}
