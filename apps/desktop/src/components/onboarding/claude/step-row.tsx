// One line of the Claude step's progress list: a tile, the label with its subtitle, and a status
// word at the right end.
import { Check } from "lucide-react";

/** Where one part of the Claude set-up stands. */
export type StepState = "done" | "active" | "queued";

const LOOK: Record<StepState, { tileBg: string; label: string; subtitle: string; word: string; wordColor: string }> = {
  done: { tileBg: "#ECFDF3", label: "#1A1A1A", subtitle: "#9C9792", word: "Done", wordColor: "#2EA043" },
  active: { tileBg: "#FFF8E6", label: "#1A1A1A", subtitle: "#E8A430", word: "Pending", wordColor: "#E8A430" },
  queued: { tileBg: "#F3F1ED", label: "#9C9792", subtitle: "#D0CDC8", word: "Queued", wordColor: "#D0CDC8" },
};

function Tile({ state }: { state: StepState }) {
  if (state === "done") return <Check size={16} strokeWidth={2.5} color="#2EA043" aria-hidden="true" />;
  if (state === "active") {
    return (
      <span
        aria-hidden="true"
        data-slot="step-spinner"
        className="animate-spin rounded-full"
        style={{ width: 16, height: 16, border: "2px solid #E8E5E0", borderTopColor: "#E8A430" }}
      />
    );
  }
  return <span aria-hidden="true" className="rounded-full" style={{ width: 6, height: 6, background: "#D0CDC8" }} />;
}

export interface StepRowProps {
  label: string;
  subtitle: string;
  state: StepState;
  /** The last row has no hairline below it. */
  last?: boolean;
}

export function StepRow({ label, subtitle, state, last = false }: StepRowProps) {
  const look = LOOK[state];
  return (
    <div
      data-slot="step-row"
      data-state={state}
      className="flex items-center gap-3"
      style={{ padding: "14px 0", borderBottom: last ? undefined : "1px solid #F3F1ED" }}
    >
      <span
        className="flex shrink-0 items-center justify-center rounded-lg"
        style={{ width: 32, height: 32, background: look.tileBg }}
      >
        <Tile state={state} />
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span data-slot="step-label" className="text-sm font-medium" style={{ color: look.label }}>
          {label}
        </span>
        <span data-slot="step-subtitle" className="text-xs" style={{ color: look.subtitle }}>
          {subtitle}
        </span>
      </span>
      <span data-slot="step-status" className="text-xs font-medium" style={{ color: look.wordColor }}>
        {look.word}
      </span>
    </div>
  );
}
