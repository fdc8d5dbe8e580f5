import { X } from "lucide-react";
import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";

export type BadgeSize = "sm" | "md";

const badgeBase =
  "inline-flex shrink-0 items-center whitespace-nowrap rounded-[4px] bg-[#F3F1ED] font-mono text-[11px] text-text-secondary";
const badgeSize: Record<BadgeSize, string> = { sm: "h-5 px-1.5", md: "h-[22px] px-2" };

export type ProjectBadgeProps = Omit<ComponentPropsWithoutRef<"span">, "children"> & {
  fullName: string;
  branch: string;
  size?: BadgeSize;
};

export function ProjectBadge({ fullName, branch, size = "md", className, ...props }: ProjectBadgeProps) {
  return (
    <span className={cn(badgeBase, badgeSize[size], className)} {...props}>
      {`${fullName} · ${branch}`}
    </span>
  );
}

const RUNTIME_LABELS: Record<string, string> = {
  node: "Node",
  python: "Python",
  go: "Go",
  rust: "Rust",
  pnpm: "pnpm",
  bun: "Bun",
  java: "Java",
  ruby: "Ruby",
};

/** The label shown for a runtime id; unknown ids show themselves. */
export function runtimeLabel(runtime: string): string {
  return Object.hasOwn(RUNTIME_LABELS, runtime) ? RUNTIME_LABELS[runtime] : runtime;
}

export type RuntimeBadgeProps = Omit<ComponentPropsWithoutRef<"span">, "children"> & {
  runtime: string;
  size?: BadgeSize;
  onRemove?: () => void;
};

export function RuntimeBadge({ runtime, size = "md", onRemove, className, ...props }: RuntimeBadgeProps) {
  const label = runtimeLabel(runtime);
  return (
    <span className={cn(badgeBase, badgeSize[size], className)} {...props}>
      {label}
      {onRemove && (
        <button
          type="button"
          className="ml-1 text-text-muted transition-colors hover:text-text-primary"
          onClick={(event) => {
            event.stopPropagation();
            onRemove();
          }}
        >
          <X aria-hidden="true" className="size-2.5" />
        </button>
      )}
    </span>
  );
}
