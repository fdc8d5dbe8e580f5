import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";

export type DialogProps = ComponentPropsWithoutRef<typeof DialogPrimitive.Root>;

export function Dialog(props: DialogProps) {
  return <DialogPrimitive.Root {...props} />;
}

export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;

export type DialogContentProps = ComponentPropsWithoutRef<typeof DialogPrimitive.Content> & {
  /** Removes the close button in the top right corner. */
  hideClose?: boolean;
  /**
   * When false the dialog does not move keyboard focus into itself on opening; focus stays where
   * the content's own code puts it. Focus is kept inside the dialog either way.
   */
  trapFocus?: boolean;
  overlayClassName?: string;
};

export function DialogContent({
  className,
  overlayClassName,
  children,
  hideClose = false,
  trapFocus = true,
  onOpenAutoFocus,
  ...props
}: DialogContentProps) {
  return (
    <DialogPrimitive.Portal>
      {/* The overlay is the scroll container, so a tall dialog scrolls inside it. The content sits
          inside the overlay, so these dialogs are always modal. */}
      <DialogPrimitive.Overlay
        className={cn(
          "qb-fade fixed inset-0 z-50 grid place-items-center overflow-y-auto bg-black/35 py-16 backdrop-blur-[8px]",
          overlayClassName,
        )}
      >
        <DialogPrimitive.Content
          onOpenAutoFocus={(event) => {
            if (!trapFocus) event.preventDefault();
            onOpenAutoFocus?.(event);
          }}
          className={cn(
            "qb-dialog relative grid w-full max-w-lg gap-4 border border-border bg-background p-6 shadow-lg outline-none sm:rounded-lg",
            className,
          )}
          {...props}
        >
          {children}
          {!hideClose && (
            <DialogPrimitive.Close
              aria-label="Close"
              className={cn(
                "absolute right-4 top-4 rounded-sm opacity-70 transition-opacity hover:opacity-100",
                "outline-none focus-visible:ring-2 focus-visible:ring-ring",
              )}
            >
              <X aria-hidden="true" className="size-4" />
            </DialogPrimitive.Close>
          )}
        </DialogPrimitive.Content>
      </DialogPrimitive.Overlay>
    </DialogPrimitive.Portal>
  );
}

export function DialogHeader({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div className={cn("flex flex-col gap-1.5 text-center sm:text-left", className)} {...props} />;
}

export function DialogFooter({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div className={cn("flex flex-col-reverse sm:flex-row sm:justify-end sm:gap-2", className)} {...props} />;
}

export function DialogTitle({ className, ...props }: ComponentPropsWithoutRef<typeof DialogPrimitive.Title>) {
  return (
    <DialogPrimitive.Title className={cn("text-lg font-semibold leading-none tracking-tight", className)} {...props} />
  );
}

export function DialogDescription({ className, ...props }: ComponentPropsWithoutRef<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description className={cn("text-sm text-muted-foreground", className)} {...props} />;
}
