// The row of buttons under the workspace sidebar that picks its view, with the counts of tunnels
// and of connected USB devices.
import { cn } from "@quillbeck/ui";
import { Files, GitBranch, Globe, Search, Smartphone, type LucideIcon } from "lucide-react";
import { useConnectedDevicesStore } from "../../stores/connected-devices";

export type SidebarView = "files" | "git" | "search" | "tunnels" | "devices";

/** The text of a count badge: none for 0, the number up to 9, "9+" above. */
export function badgeText(count: number): string | null {
  if (!(count > 0)) return null;
  return count > 9 ? "9+" : String(Math.floor(count));
}

export interface SidebarIconBarProps {
  active: SidebarView;
  onChange(view: SidebarView): void;
  tunnelCount: number;
}

interface ViewButtonProps {
  view: SidebarView;
  label: string;
  icon: LucideIcon;
  active: boolean;
  badge?: number;
  dimmed?: boolean;
  onChange(view: SidebarView): void;
}

function ViewButton({ view, label, icon: Icon, active, badge, dimmed, onChange }: ViewButtonProps) {
  const text = badge === undefined ? null : badgeText(badge);
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={active}
      data-view={view}
      className={cn(
        "relative flex h-7 w-8 items-center justify-center rounded-md text-text-secondary transition-colors hover:text-text-primary",
        active ? "bg-black/[0.06] text-text-primary dark:bg-white/10" : "hover:bg-black/[0.04] dark:hover:bg-white/5",
        dimmed && "opacity-40",
      )}
      onClick={() => onChange(view)}
    >
      <Icon aria-hidden="true" className="size-4" />
      {text !== null && (
        <span
          data-slot="view-badge"
          className="absolute -top-1 -right-1 flex h-4 min-w-4 items-center justify-center rounded-full bg-blue-500 px-1 text-[10px] leading-none font-semibold text-white"
        >
          {text}
        </span>
      )}
    </button>
  );
}

export function SidebarIconBar({ active, onChange, tunnelCount }: SidebarIconBarProps) {
  const deviceCount = useConnectedDevicesStore((s) => s.devices.length);
  const button = (view: SidebarView, label: string, icon: LucideIcon, extra: Partial<ViewButtonProps> = {}) => (
    <ViewButton view={view} label={label} icon={icon} active={active === view} onChange={onChange} {...extra} />
  );
  return (
    <div
      role="toolbar"
      aria-label="Sidebar views"
      data-slot="sidebar-icon-bar"
      className="flex h-10 shrink-0 items-center justify-between border-t border-border px-1.5"
    >
      <div className="flex items-center gap-0.5">
        {button("files", "Files", Files)}
        {button("git", "Git", GitBranch)}
        {button("search", "Search", Search)}
      </div>
      <div className="flex items-center gap-0.5">
        {button("tunnels", "Tunnels", Globe, { badge: tunnelCount })}
        {button("devices", "Devices", Smartphone, { badge: deviceCount, dimmed: deviceCount === 0 })}
      </div>
    </div>
  );
}
