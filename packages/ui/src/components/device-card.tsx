import { Monitor } from "lucide-react";
import type { ComponentPropsWithoutRef, ReactNode } from "react";
import { cn } from "../lib/cn";
import { StatusDot, type StatusDotState } from "../primitives/marks";
import type { DeviceMetric } from "./types";

export type DeviceMetricGridProps = { metrics: DeviceMetric[]; className?: string };

export function DeviceMetricGrid({ metrics, className }: DeviceMetricGridProps) {
  return (
    <dl className={cn("grid grid-cols-2 gap-2", className)}>
      {metrics.map((metric) => (
        <div key={metric.label} className="flex flex-col gap-0.5 rounded-[6px] bg-[#F8F7F5] px-3 py-2">
          <dt className="text-[11px] text-[#9C9792]">{metric.label}</dt>
          <dd className="text-[13px] font-medium text-[#1A1A1A]">{metric.value}</dd>
        </div>
      ))}
    </dl>
  );
}

export type DeviceCardProps = Omit<ComponentPropsWithoutRef<"div">, "children"> & {
  name: string;
  subtitle: ReactNode;
  status: { state: StatusDotState; label: string };
  metrics: DeviceMetric[];
  action?: ReactNode;
  icon?: ReactNode;
};

export function DeviceCard({ name, subtitle, status, metrics, action, icon, className, ...props }: DeviceCardProps) {
  return (
    <div className={cn("rounded-[10px] border border-[#E8E5E0] bg-white p-5", className)} {...props}>
      <div className="flex items-center gap-3">
        <div className="flex size-10 shrink-0 items-center justify-center rounded-[10px] bg-[#F3F1ED]">
          {icon ?? <Monitor aria-hidden="true" className="size-4 text-text-secondary" />}
        </div>
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-sm font-semibold text-text-primary">{name}</span>
          <div className="mt-0.5 flex min-w-0 items-center gap-1.5 text-xs text-text-secondary">
            <span className="min-w-0 truncate">{subtitle}</span>
            <StatusDot state={status.state} />
            <span className="shrink-0">{status.label}</span>
          </div>
        </div>
        {action !== undefined && <div className="shrink-0">{action}</div>}
      </div>
      <DeviceMetricGrid metrics={metrics} className="mt-4" />
    </div>
  );
}
