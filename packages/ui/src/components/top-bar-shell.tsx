import type { ComponentPropsWithoutRef, MouseEvent, ReactNode } from "react";
import { cn } from "../lib/cn";
import { dragRegion, handleDragRegionMouseDown } from "../lib/window-drag";

export type TopBarShellProps = Omit<ComponentPropsWithoutRef<"header">, "children" | "onMouseDown"> & {
  left?: ReactNode;
  right?: ReactNode;
  children?: ReactNode;
  onMouseDown?: (event: MouseEvent<HTMLElement>) => void;
};

/** The window's top bar; the bar itself and its spacer move the window when dragged. */
export function TopBarShell({ left, right, children, onMouseDown, className, ...props }: TopBarShellProps) {
  return (
    <header
      {...dragRegion}
      className={cn(
        "flex h-11 shrink-0 items-center gap-3 border-b border-border bg-surface-elevated pl-24 pr-5",
        className,
      )}
      onMouseDown={(event) => {
        onMouseDown?.(event);
        handleDragRegionMouseDown(event);
      }}
      {...props}
    >
      {left}
      {children}
      <div {...dragRegion} data-slot="spacer" className="flex-1 self-stretch" />
      {right}
    </header>
  );
}
