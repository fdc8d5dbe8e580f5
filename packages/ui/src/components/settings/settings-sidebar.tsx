import type { ReactNode } from "react";
import { cn } from "../../lib/cn";
import type { SettingsNavItemDef } from "./types";

export type SettingsSidebarProps = {
  items: readonly SettingsNavItemDef[];
  /** The id of the active item. */
  value: string;
  onChange: (id: string) => void;
  heading?: ReactNode;
  /** Content at the bottom of the column, e.g. a sign-out button. */
  footer?: ReactNode;
};

export function SettingsSidebar({ items, value, onChange, heading = "Settings", footer }: SettingsSidebarProps) {
  return (
    <nav
      data-slot="settings-sidebar"
      aria-label={typeof heading === "string" ? heading : undefined}
      className="flex w-[180px] shrink-0 flex-col overflow-y-auto border-r border-border bg-surface px-3 py-5"
    >
      <div className="mb-3 px-2.5 text-[16px] font-bold text-text-primary">{heading}</div>
      <div className="flex flex-col gap-0.5">
        {items.map((item) => {
          const active = item.id === value;
          return (
            <button
              key={item.id}
              type="button"
              aria-current={active ? "page" : undefined}
              onClick={() => onChange(item.id)}
              className={cn(
                "flex w-full items-center gap-2 rounded-md px-2.5 py-[7px] text-left text-[13px]",
                "outline-none focus-visible:ring-2 focus-visible:ring-focus-ring",
                "[&_svg]:size-4 [&_svg]:shrink-0",
                active
                  ? "bg-black/6 font-medium text-text-primary"
                  : "text-text-secondary hover:text-text-primary",
              )}
            >
              {item.icon}
              <span className="min-w-0 truncate">{item.label}</span>
            </button>
          );
        })}
      </div>
      {footer !== undefined && <div className="mt-auto pt-3">{footer}</div>}
    </nav>
  );
}
