import type { ComponentPropsWithoutRef, ReactNode } from "react";
import { cn } from "../lib/cn";

export function Card({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div className={cn("rounded-lg border border-border bg-surface-elevated shadow-md", className)} {...props} />;
}

export type CardActionsProps = Omit<ComponentPropsWithoutRef<"div">, "children"> & {
  /** Left group. */
  sub?: ReactNode;
  /** Right group. */
  main?: ReactNode;
  /** Separates the row from the content with a top border. */
  border?: boolean;
};

export function CardActions({ sub, main, border = false, className, ...props }: CardActionsProps) {
  return (
    <div
      className={cn(
        "flex items-center justify-between gap-4",
        border ? "mt-7 border-t border-[#E8E5E0] pt-5" : "mt-6",
        className,
      )}
      {...props}
    >
      <div className="flex items-center gap-2">{sub}</div>
      <div className="flex items-center gap-2">{main}</div>
    </div>
  );
}
