// The workspace page's settings menu, opened from the top bar's settings button. The page decides
// what each item does; the menu closes on a pick, on Escape and on a press outside it.
import { cn } from "@quillbeck/ui";
import { Copy, Pencil, Settings, Trash2, type LucideIcon } from "lucide-react";
import { useEffect, useRef } from "react";

export interface SettingsMenuProps {
  open: boolean;
  onClose(): void;
  onRename(): void;
  onDuplicate(): void;
  onSettings(): void;
  onDelete(): void;
}

function Item({ icon: Icon, label, danger, onPick }: { icon: LucideIcon; label: string; danger?: boolean; onPick(): void }) {
  return (
    <button
      type="button"
      role="menuitem"
      className={cn(
        "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-[13px] transition-colors",
        danger ? "text-[#C94040] hover:bg-[#FBE9E7]" : "text-text-primary hover:bg-black/[0.06]",
      )}
      onClick={onPick}
    >
      <Icon aria-hidden="true" className="size-3.5 shrink-0" />
      {label}
    </button>
  );
}

const Separator = () => <div role="separator" className="my-1 h-px bg-border" />;

export function SettingsMenu({ open, onClose, onRename, onDuplicate, onSettings, onDelete }: SettingsMenuProps) {
  const panel = useRef<HTMLDivElement>(null);
  // The latest onClose, so that a new callback each render does not re-register the listeners.
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!panel.current?.contains(event.target as Node)) close.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close.current();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  if (!open) return null;
  const pick = (action: () => void) => () => {
    action();
    onClose();
  };
  return (
    <div
      ref={panel}
      role="menu"
      aria-label="Workspace settings"
      data-slot="workspace-settings-menu"
      className="fixed top-[76px] right-4 z-50 w-[220px] rounded-[10px] border border-border bg-popover p-1 text-popover-foreground shadow-lg"
    >
      <Item icon={Pencil} label="Rename workspace" onPick={pick(onRename)} />
      <Item icon={Copy} label="Duplicate workspace" onPick={pick(onDuplicate)} />
      <Separator />
      <Item icon={Settings} label="Settings" onPick={pick(onSettings)} />
      <Separator />
      <Item icon={Trash2} label="Delete workspace" danger onPick={pick(onDelete)} />
    </div>
  );
}
