import { Settings, Star } from "lucide-react";
import type { KeyboardEvent, MouseEvent } from "react";
import { cn } from "../lib/cn";
import { MonoTag, Skeleton, StatusDot } from "../primitives/marks";

export type ProjectCardProps = {
  name: string;
  starred: boolean;
  onToggleStar: () => void;
  branches: { name: string }[];
  activeSessionCount: number;
  onOpen?: () => void;
  onSettings?: () => void;
  className?: string;
};

const cardFrame =
  "flex flex-col gap-3 rounded-lg border border-border bg-surface-elevated p-4 transition-colors";

function ProjectCardBase({
  name,
  starred,
  onToggleStar,
  branches,
  activeSessionCount,
  onOpen,
  onSettings,
  className,
}: ProjectCardProps) {
  const stop = (action: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };
  const openable = onOpen !== undefined;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys pressed on the star or gear buttons are theirs, not the card's.
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onOpen?.();
    }
  };
  const sessions = `${activeSessionCount} active ${activeSessionCount === 1 ? "session" : "sessions"}`;

  return (
    <div
      className={cn(cardFrame, "group hover:border-text-secondary", openable && "cursor-pointer", className)}
      {...(openable ? { role: "button", tabIndex: 0, onClick: onOpen, onKeyDown } : null)}
    >
      <div className="flex min-w-0 items-center gap-2">
        <button
          type="button"
          aria-label={starred ? "Unstar project" : "Star project"}
          aria-pressed={starred}
          className={cn(
            "shrink-0 transition-colors",
            starred ? "text-warning" : "text-text-secondary hover:text-text-primary",
          )}
          onClick={stop(onToggleStar)}
        >
          <Star aria-hidden="true" className={cn("size-3.5", starred && "fill-current")} />
        </button>
        <span className="min-w-0 flex-1 truncate text-sm font-medium text-text-primary">{name}</span>
        {onSettings && (
          <button
            type="button"
            aria-label="Project settings"
            className="shrink-0 text-text-secondary opacity-0 transition-opacity hover:text-text-primary focus-visible:opacity-100 group-hover:opacity-100"
            onClick={stop(onSettings)}
          >
            <Settings aria-hidden="true" className="size-3.5" />
          </button>
        )}
      </div>
      <div className="flex flex-wrap gap-1">
        {branches.map((branch) => (
          <MonoTag key={branch.name}>{branch.name}</MonoTag>
        ))}
      </div>
      <div className="flex items-center gap-1.5 text-xs text-text-secondary">
        <StatusDot state={activeSessionCount > 0 ? "success" : "neutral"} />
        <span>{sessions}</span>
      </div>
    </div>
  );
}

function ProjectCardSkeleton({ delay = 0, className }: { delay?: number; className?: string }) {
  const style = { animationDelay: `${delay}ms` };
  return (
    <div aria-hidden="true" className={cn(cardFrame, className)}>
      <div className="flex items-center gap-2">
        <Skeleton className="size-3.5 rounded-[3px]" style={style} />
        <Skeleton className="h-3.5 w-24" style={style} />
      </div>
      <div className="flex gap-1">
        <Skeleton className="h-5 w-10" style={style} />
        <Skeleton className="h-5 w-14" style={style} />
      </div>
      <div className="flex items-center gap-1.5">
        <Skeleton className="size-1.5 rounded-full" style={style} />
        <Skeleton className="h-3 w-20" style={style} />
      </div>
    </div>
  );
}

export const ProjectCard = Object.assign(ProjectCardBase, { Skeleton: ProjectCardSkeleton });
