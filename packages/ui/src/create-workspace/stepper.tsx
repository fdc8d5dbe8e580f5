import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";

export type StepperProps = Omit<ComponentPropsWithoutRef<"div">, "children"> & {
  /** Number of steps. */
  steps: number;
  /** The current step, counted from 1. */
  current: number;
  /** The current step failed. */
  error?: boolean;
};

/** A segmented step bar: done steps green, the current one dark (amber on error), later ones grey. */
export function Stepper({ steps, current, error = false, className, ...props }: StepperProps) {
  return (
    <div
      role="progressbar"
      aria-valuemin={1}
      aria-valuemax={steps}
      aria-valuenow={current}
      className={cn("flex gap-2", className)}
      {...props}
    >
      {Array.from({ length: steps }, (_, index) => {
        const n = index + 1;
        const state = n < current ? "done" : n === current ? (error ? "error" : "current") : "todo";
        return (
          <div
            key={n}
            data-state={state}
            className={cn(
              "h-[3px] flex-1 rounded-sm",
              state === "done" && "bg-[#2EA043]",
              state === "error" && "bg-[#D4930D]",
              state === "current" && "bg-text-primary",
              state === "todo" && "bg-[#E8E5E0]",
            )}
          />
        );
      })}
    </div>
  );
}
