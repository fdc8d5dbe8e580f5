import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";

/** The grip of a sortable row; whoever places it gives it the drag listeners. */
export function DragHandle({ className, ...props }: Omit<ComponentPropsWithoutRef<"span">, "children">) {
  return (
    <span
      aria-hidden="true"
      className={cn(
        "flex size-4 shrink-0 cursor-grab select-none items-center justify-center text-text-secondary",
        className,
      )}
      {...props}
    >
      ⠿
    </span>
  );
}
