import { Check, X } from "lucide-react";
import { cn } from "../lib/cn";
import type { StepState, VerticalStepperStep } from "./types";

function StepIcon({ state }: { state: StepState }) {
  switch (state) {
    case "done":
      return (
        <span className="flex size-[22px] shrink-0 items-center justify-center rounded-full bg-[#2EA043]">
          <Check aria-hidden="true" strokeWidth={3} className="size-3 text-white" />
        </span>
      );
    case "active":
      return (
        <span className="block size-[22px] shrink-0 animate-spin rounded-full border-2 border-[#2EA043] border-t-transparent" />
      );
    case "failed":
      return (
        <span className="flex size-[22px] shrink-0 items-center justify-center rounded-full bg-[#DC2626]">
          <X aria-hidden="true" strokeWidth={3} className="size-3 text-white" />
        </span>
      );
    default:
      return <span className="block size-[22px] shrink-0 rounded-full border-[1.5px] border-[#D3C9BE]" />;
  }
}

const rowClass: Record<StepState, string> = {
  done: "",
  active: "rounded-[10px] bg-black/[0.03]",
  pending: "",
  failed: "rounded-[10px] bg-[#DC2626]/[0.04]",
};

const labelClass: Record<StepState, string> = {
  done: "font-medium text-text-primary",
  active: "font-medium text-text-primary",
  pending: "text-text-muted",
  failed: "font-medium text-[#DC2626]",
};

function badgeText(step: VerticalStepperStep): string | undefined {
  if (step.state === "done") return step.badge ?? "Done";
  if (step.state === "failed") return step.badge ?? "Failed";
  return step.badge;
}

export type VerticalStepperProps = { steps: VerticalStepperStep[]; className?: string };

/** The workspace set-up progress: one row per step, sub-items only under the active one. */
export function VerticalStepper({ steps, className }: VerticalStepperProps) {
  return (
    <ol className={cn("flex flex-col", className)}>
      {steps.map((step, index) => {
        const badge = badgeText(step);
        const subItems = step.state === "active" ? (step.subItems ?? []) : [];
        return (
          <li key={step.key} data-state={step.state} aria-current={step.state === "active" ? "step" : undefined}>
            <div className={cn("flex items-center gap-3 px-4 py-3", rowClass[step.state])}>
              <span aria-hidden="true" className="flex shrink-0">
                <StepIcon state={step.state} />
              </span>
              <span className={cn("min-w-0 flex-1 text-sm", labelClass[step.state])}>{step.label}</span>
              {badge !== undefined && (
                <span
                  data-slot="badge"
                  className={cn("shrink-0 text-xs", step.state === "failed" ? "text-[#DC2626]" : "text-text-muted")}
                >
                  {badge}
                </span>
              )}
            </div>
            {subItems.length > 0 && (
              <ul className="ml-[38px] flex flex-col gap-0.5 pb-1">
                {subItems.map((item) => (
                  <li key={item.key} className="flex min-w-0 items-center gap-2 text-[11px] text-text-muted">
                    <span className="min-w-0 flex-1 truncate">{`· ${item.label}`}</span>
                    {item.badge !== undefined && <span className="shrink-0">{item.badge}</span>}
                  </li>
                ))}
              </ul>
            )}
            {index < steps.length - 1 && <div aria-hidden="true" className="ml-[27px] h-2 w-px bg-border" />}
          </li>
        );
      })}
    </ol>
  );
}
