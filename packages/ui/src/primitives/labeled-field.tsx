import type { ComponentPropsWithoutRef, ReactNode } from "react";
import { cn } from "../lib/cn";

export type LabeledFieldProps = Omit<ComponentPropsWithoutRef<"div">, "children"> & {
  label: ReactNode;
  children?: ReactNode;
};

export function LabeledField({ label, children, className, ...props }: LabeledFieldProps) {
  return (
    <div className={cn("flex flex-col gap-1.5", className)} {...props}>
      <div className="text-[11px] font-medium uppercase tracking-[.05em] text-text-secondary">{label}</div>
      <div className="text-sm text-text-primary">{children}</div>
    </div>
  );
}

export type SectionHeaderProps = ComponentPropsWithoutRef<"div"> & { count?: number };

export function SectionHeader({ count, children, className, ...props }: SectionHeaderProps) {
  return (
    <div
      className={cn("flex items-center gap-2 text-[11px] font-medium uppercase tracking-[.05em] text-text-secondary", className)}
      {...props}
    >
      <span>{children}</span>
      {count !== undefined && <span>· {count}</span>}
    </div>
  );
}
