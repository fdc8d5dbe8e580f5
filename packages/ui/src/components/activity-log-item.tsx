import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";
import { StatusDot, type StatusDotState } from "../primitives/marks";

export type ActivityLogItemProps = ComponentPropsWithoutRef<"div"> & {
  dotState?: StatusDotState;
  timestamp: string;
};

export function ActivityLogItem({ dotState = "neutral", timestamp, children, className, ...props }: ActivityLogItemProps) {
  return (
    <div className={cn("flex items-center gap-3 border-b border-border px-3 py-2 last:border-b-0", className)} {...props}>
      <StatusDot state={dotState} />
      <div className="min-w-0 flex-1 text-sm text-text-primary">{children}</div>
      <span className="shrink-0 text-xs text-text-secondary">{timestamp}</span>
    </div>
  );
}
