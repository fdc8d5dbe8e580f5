import { cva } from "class-variance-authority";
import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";

const alertVariants = cva("rounded-md border p-3 qb-body-sm", {
  variants: {
    variant: {
      success: "border-success bg-success/10 text-text-primary",
      warning: "border-warning bg-warning/10 text-text-primary",
      danger: "border-danger bg-danger/10 text-danger",
    },
  },
});

export type AlertProps = ComponentPropsWithoutRef<"div"> & { variant: "success" | "warning" | "danger" };

export function Alert({ variant, role = "status", className, ...props }: AlertProps) {
  return <div role={role} className={cn(alertVariants({ variant }), className)} {...props} />;
}
