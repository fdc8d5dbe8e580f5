import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";
import { Skeleton } from "../primitives/marks";
import { ProjectBadge } from "./badges";
import type { WorkspaceProject } from "./types";

export type ActiveWorkspaceRowProps = Omit<ComponentPropsWithoutRef<"div">, "children"> & {
  name: string;
  subtitle?: string;
  projects: WorkspaceProject[];
  timeAgo: string;
  online?: boolean;
  setupStatus?: "setting_up" | "ready" | "failed";
};

function ActiveWorkspaceRowBase({
  name,
  subtitle,
  projects,
  timeAgo,
  online = true,
  setupStatus,
  className,
  ...props
}: ActiveWorkspaceRowProps) {
  const dot =
    setupStatus === "failed"
      ? "bg-[#E5484D]"
      : setupStatus === "setting_up"
        ? "animate-pulse bg-[#D4930D]"
        : online
          ? "bg-[#2EA043]"
          : "bg-text-muted";
  const hasSubtitle = subtitle !== undefined && subtitle !== "";
  return (
    <div
      className={cn("flex items-center gap-3 px-3", hasSubtitle ? "py-2" : "h-[46px]", className)}
      {...props}
    >
      <span aria-hidden="true" data-slot="status" className={cn("size-1.5 shrink-0 rounded-full", dot)} />
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex min-w-0 items-center gap-3">
          <span className="max-w-[280px] shrink-0 truncate text-[13px] font-medium text-text-primary">{name}</span>
          <div className="flex min-w-0 items-center gap-1.5 overflow-hidden">
            {projects.map((project, index) => (
              <ProjectBadge
                // A workspace may hold the same repository twice.
                key={`${index}:${project.fullName}@${project.branch}`}
                fullName={project.fullName}
                branch={project.branch}
                size="sm"
              />
            ))}
          </div>
          <div className="flex-1" />
          <span className="shrink-0 text-xs text-text-muted">{timeAgo}</span>
        </div>
        {hasSubtitle && <div className="mt-0.5 truncate text-[11px] leading-tight text-text-muted">{subtitle}</div>}
      </div>
    </div>
  );
}

function ActiveWorkspaceRowSkeleton({ delay = 0, className }: { delay?: number; className?: string }) {
  const style = { animationDelay: `${delay}ms` };
  return (
    <div
      aria-hidden="true"
      className={cn("flex items-center gap-3 rounded-lg border border-border bg-surface-elevated px-4 py-3", className)}
    >
      <Skeleton className="size-1.5 shrink-0 rounded-full" style={style} />
      <Skeleton className="h-3 w-[88px] shrink-0" style={style} />
      <Skeleton className="h-3 w-full max-w-[140px]" style={style} />
      <div className="flex-1" />
      <Skeleton className="h-2.5 w-14 shrink-0" style={style} />
    </div>
  );
}

export const ActiveWorkspaceRow = Object.assign(ActiveWorkspaceRowBase, { Skeleton: ActiveWorkspaceRowSkeleton });
