import { Check } from "lucide-react";
import { Fragment } from "react";
import { cn } from "../lib/cn";

export type ProgressNumberedProps = {
  /** Step labels, unique. */
  steps: string[];
  /** 0-based index of the active step; equal to the number of steps once all are done. */
  current: number;
  className?: string;
};

type NumberedState = "done" | "active" | "pending";

const circleClass: Record<NumberedState, string> = {
  done: "bg-success",
  active: "border-2 border-[#1A1A1A] bg-white text-xs font-semibold text-[#1A1A1A]",
  pending: "border-2 border-[#E0DDD8] bg-white text-xs font-medium text-[#9C9792]",
};

const labelClass: Record<NumberedState, string> = {
  done: "font-medium text-success",
  active: "font-semibold text-[#1A1A1A]",
  pending: "text-[#9C9792]",
};

/** The onboarding progress: numbered circles joined by connectors. */
export function ProgressNumbered({ steps, current, className }: ProgressNumberedProps) {
  return (
    <ol className={cn("flex items-center", className)}>
      {steps.map((label, i) => {
        const state: NumberedState = i < current ? "done" : i === current ? "active" : "pending";
        return (
          <Fragment key={label}>
            <li
              data-state={state}
              aria-current={state === "active" ? "step" : undefined}
              className="flex flex-col items-center gap-1.5"
            >
              <span className={cn("flex size-7 items-center justify-center rounded-full", circleClass[state])}>
                {state === "done" ? <Check aria-hidden="true" className="size-3.5 text-white" /> : i + 1}
              </span>
              <span className={cn("text-[11px]", labelClass[state])}>{label}</span>
            </li>
            {i < steps.length - 1 && (
              <li
                aria-hidden="true"
                data-slot="connector"
                data-done={i < current}
                className={cn("mb-5 h-0.5 w-12 shrink-0", i < current ? "bg-success" : "bg-[#E8E5E0]")}
              />
            )}
          </Fragment>
        );
      })}
    </ol>
  );
}
