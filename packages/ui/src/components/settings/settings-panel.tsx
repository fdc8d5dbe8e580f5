import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { useInSettingsDialog } from "./settings-dialog-context";

export type SettingsPanelProps = {
  title: ReactNode;
  onClose: () => void;
  /** Actions under the body, placed at the right end. */
  footer?: ReactNode;
  children?: ReactNode;
};

export function SettingsPanel({ title, onClose, footer, children }: SettingsPanelProps) {
  // Inside the settings dialog the panel's title names the dialog.
  const inDialog = useInSettingsDialog();
  const titleClass = "min-w-0 truncate text-[18px] font-bold text-text-primary";
  return (
    <section data-slot="settings-panel" className="flex min-h-0 min-w-0 flex-1 flex-col">
      <div data-slot="settings-panel-body" className="min-h-0 flex-1 overflow-y-auto px-7 py-6">
        <div className="mb-6 flex items-center justify-between gap-4">
          {inDialog ? (
            <DialogPrimitive.Title className={titleClass}>{title}</DialogPrimitive.Title>
          ) : (
            <h2 className={titleClass}>{title}</h2>
          )}
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="shrink-0 rounded-sm text-text-muted outline-none hover:text-text-primary focus-visible:ring-2 focus-visible:ring-focus-ring"
          >
            <X aria-hidden="true" className="size-[18px]" />
          </button>
        </div>
        {children}
      </div>
      {footer !== undefined && (
        <div
          data-slot="settings-panel-footer"
          className="flex shrink-0 items-center justify-end gap-2 border-t border-border px-7 py-3"
        >
          {footer}
        </div>
      )}
    </section>
  );
}
