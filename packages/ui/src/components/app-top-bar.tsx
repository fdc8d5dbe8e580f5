import { Plus, Search } from "lucide-react";
import type { ReactNode } from "react";
import { KbdHint } from "../primitives/marks";
import { QuillbeckMark } from "./marks";
import { SegmentedNav, type SegmentedNavItem } from "./segmented-nav";
import { TopBarShell } from "./top-bar-shell";

export type AppTopBarProps = {
  tabs: SegmentedNavItem[];
  activeTab: string;
  onTabChange: (id: string) => void;
  onSearchClick: () => void;
  onPrimaryAction?: () => void;
  primaryLabel?: ReactNode;
  primaryIcon?: ReactNode;
  avatarSlot?: ReactNode;
  className?: string;
};

/** The dashboard's top bar. */
export function AppTopBar({
  tabs,
  activeTab,
  onTabChange,
  onSearchClick,
  onPrimaryAction,
  primaryLabel,
  primaryIcon,
  avatarSlot,
  className,
}: AppTopBarProps) {
  return (
    <TopBarShell
      className={className}
      left={
        <>
          <div className="flex items-center gap-2">
            <QuillbeckMark size={18} />
            <span className="text-sm font-bold tracking-[-0.02em] text-text-primary">Quillbeck</span>
          </div>
          <div aria-hidden="true" className="h-5 w-px bg-border" />
          <SegmentedNav items={tabs} value={activeTab} onChange={onTabChange} />
        </>
      }
      right={
        <>
          <button
            type="button"
            className="flex h-7 min-w-[160px] items-center gap-2 rounded-[6px] border border-[#E8E5E0] bg-[#F8F7F5] px-2.5 text-xs text-text-secondary transition-colors hover:border-text-secondary"
            onClick={onSearchClick}
          >
            <Search aria-hidden="true" className="size-3" />
            <span className="flex-1 text-left">Search...</span>
            <KbdHint>⌘K</KbdHint>
          </button>
          {onPrimaryAction && (
            <button
              type="button"
              className="flex h-7 items-center gap-1.5 whitespace-nowrap rounded-[6px] bg-text-primary px-3 text-xs font-medium text-surface-elevated transition-opacity hover:opacity-90"
              onClick={onPrimaryAction}
            >
              {primaryIcon ?? <Plus aria-hidden="true" className="size-3" />}
              {primaryLabel ?? "New"}
            </button>
          )}
          {avatarSlot}
        </>
      }
    />
  );
}
