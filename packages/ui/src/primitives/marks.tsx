import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";

export type ChipProps = ComponentPropsWithoutRef<"span">;

export function Chip({ className, ...props }: ChipProps) {
  return (
    <span
      className={cn(
        "inline-flex h-5 items-center gap-1 rounded-sm border border-border px-2 text-[11px] font-medium text-text-secondary",
        className,
      )}
      {...props}
    />
  );
}

export function KbdHint({ className, ...props }: ComponentPropsWithoutRef<"kbd">) {
  return (
    <kbd
      className={cn(
        "inline-flex h-5 items-center rounded-sm border border-border bg-surface px-1.5 font-mono text-[11px] text-text-secondary",
        className,
      )}
      {...props}
    />
  );
}

export function MonoTag({ className, ...props }: ComponentPropsWithoutRef<"span">) {
  return (
    <span
      className={cn(
        "inline-flex h-5 items-center rounded-sm bg-(--qb-color-surface) px-1.5 font-mono text-[11px] text-text-primary",
        className,
      )}
      {...props}
    />
  );
}

export type StatusDotState = "success" | "warning" | "error" | "neutral";

const dotColor: Record<StatusDotState, string> = {
  success: "bg-success",
  warning: "bg-[#F5A623]",
  error: "bg-[#E5484D]",
  neutral: "bg-[#9C9792]",
};

export type StatusDotProps = Omit<ComponentPropsWithoutRef<"span">, "children"> & { state: StatusDotState };

export function StatusDot({ state, className, ...props }: StatusDotProps) {
  return (
    <span
      aria-hidden="true"
      data-state={state}
      className={cn("inline-block size-2 shrink-0 rounded-full", dotColor[state], className)}
      {...props}
    />
  );
}

export function Skeleton({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div className={cn("animate-pulse rounded-md bg-muted", className)} {...props} />;
}
