import type { ReactNode } from "react";
import { Dialog, DialogContent } from "../../primitives/dialog";
import { cn } from "../../lib/cn";
import { SettingsDialogProvider } from "./settings-dialog-context";

export type SettingsDialogProps = {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The navigation column, usually a `SettingsSidebar`. */
  sidebar: ReactNode;
  /** The panel, usually a `SettingsPanel`. */
  children?: ReactNode;
  /** Extra classes of the dialog box, e.g. a height limit such as `h-[80vh]`. */
  className?: string;
};

/**
 * The two-pane settings modal: the navigation column beside one panel. Escape and a press
 * outside ask to close through `onOpenChange`; there is no close button of its own (the panel
 * has one).
 */
export function SettingsDialog({ open, onOpenChange, sidebar, children, className }: SettingsDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        hideClose
        aria-describedby={undefined}
        data-slot="settings-dialog"
        // One column as wide as the window, so the dialog's width limit is the window's width.
        overlayClassName="grid-cols-[minmax(0,1fr)]"
        className={cn(
          // Never wider than the window; without a caller's limit, never taller than it either.
          "flex max-h-[calc(100dvh-8rem)] w-[740px] max-w-full flex-row gap-0 overflow-hidden p-0",
          className,
        )}
      >
        <SettingsDialogProvider value={true}>
          {sidebar}
          {children}
        </SettingsDialogProvider>
      </DialogContent>
    </Dialog>
  );
}
