// One row of the device set-up checklist: an icon box, the label, the subtitle and a status word.
import { Check, LoaderCircle, X } from "lucide-react";
import type { DaemonSetupStepState, DaemonSetupStepStatus } from "../../stores/daemon-setup";

const STATUS_LOOK: Record<DaemonSetupStepStatus, { box: string; mark: string; subtitle: string; label: string; word: string }> = {
  done: { box: "#ECFDF3", mark: "#2EA043", subtitle: "#9C9792", label: "#1A1A1A", word: "Done" },
  active: { box: "#FFF8E6", mark: "#E8A430", subtitle: "#E8A430", label: "#1A1A1A", word: "In progress" },
  error: { box: "#FEF2F2", mark: "#C94040", subtitle: "#C94040", label: "#1A1A1A", word: "Error" },
  queued: { box: "#F3F1ED", mark: "#D0CDC8", subtitle: "#D0CDC8", label: "#9C9792", word: "Queued" },
};

function StatusIcon({ status, color }: { status: DaemonSetupStepStatus; color: string }) {
  if (status === "done") return <Check aria-hidden="true" className="size-4" style={{ color }} />;
  if (status === "active") return <LoaderCircle aria-hidden="true" className="size-4 animate-spin" style={{ color }} />;
  if (status === "error") return <X aria-hidden="true" className="size-4" style={{ color }} />;
  return <span aria-hidden="true" className="size-1.5 rounded-full" style={{ background: color }} />;
}

export function DeviceChecklistRow({ step, label, state }: { step: string; label: string; state: DaemonSetupStepState }) {
  const look = STATUS_LOOK[state.status];
  return (
    <li data-step={step} data-status={state.status} className="flex items-center gap-3 py-2.5">
      <span
        className="flex size-8 shrink-0 items-center justify-center rounded-lg"
        style={{ background: look.box }}
      >
        <StatusIcon status={state.status} color={look.mark} />
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="text-sm font-medium" style={{ color: look.label }}>
          {label}
        </span>
        <span data-part="subtitle" className="truncate text-xs" style={{ color: look.subtitle }}>
          {state.subtitle}
        </span>
      </span>
      <span data-part="status" className="shrink-0 text-xs font-medium" style={{ color: look.mark }}>
        {look.word}
      </span>
    </li>
  );
}
