import { CircleCheck, CircleX, Info, TriangleAlert, X, type LucideIcon } from "lucide-react";
import type { CSSProperties, ReactNode } from "react";
import { Toaster as SonnerToaster, toast as sonner, type ExternalToast } from "sonner";
import { cn } from "../lib/cn";

export type ToastKind = "success" | "error" | "warning" | "info";
export type ToastId = string | number;

/** Options of a notification; everything but `description` goes to the toast platform unchanged. */
export type ToastOptions = Omit<ExternalToast, "description"> & { description?: ReactNode };

const kinds: Record<ToastKind, { color: string; Icon: LucideIcon }> = {
  success: { color: "var(--qb-color-success)", Icon: CircleCheck },
  error: { color: "#C94040", Icon: CircleX },
  warning: { color: "#D4930D", Icon: TriangleAlert },
  info: { color: "#3969B0", Icon: Info },
};

type ToastCardProps = { id: ToastId; kind: ToastKind; title: ReactNode; description?: ReactNode };

function ToastCard({ id, kind, title, description }: ToastCardProps) {
  const { color, Icon } = kinds[kind];
  return (
    <div
      data-kind={kind}
      className={cn(
        "relative flex w-[380px] max-w-full overflow-hidden rounded-[10px] border border-[#E8E5E0] bg-white font-sans",
        "shadow-[0_8px_32px_rgba(0,0,0,0.12)]",
      )}
    >
      <div aria-hidden="true" className="w-1 shrink-0" style={{ backgroundColor: color }} />
      <div className="flex min-w-0 flex-1 items-start gap-3 px-4 py-3.5">
        <Icon aria-hidden="true" strokeWidth={2} className="size-4 shrink-0" style={{ color }} />
        <div className="flex min-w-0 flex-1 flex-col">
          <div className="mb-[3px] text-[13px] font-semibold text-[#1A1A1A]">{title}</div>
          {description !== undefined && description !== null && (
            <div className="text-xs leading-[1.4] text-[#6B6560]">{description}</div>
          )}
        </div>
        <button
          type="button"
          aria-label="Dismiss"
          className="shrink-0 text-[#9C9792] transition-colors hover:text-[#1A1A1A]"
          onClick={() => sonner.dismiss(id)}
        >
          <X aria-hidden="true" className="size-3.5" />
        </button>
      </div>
    </div>
  );
}

function show(kind: ToastKind, title: ReactNode, options: ToastOptions = {}): ToastId {
  const { description, ...rest } = options;
  return sonner.custom((id) => <ToastCard id={id} kind={kind} title={title} description={description} />, rest);
}

/** Shows notifications; each call returns the notification's id. */
export const toast = {
  success: (title: ReactNode, options?: ToastOptions) => show("success", title, options),
  error: (title: ReactNode, options?: ToastOptions) => show("error", title, options),
  warning: (title: ReactNode, options?: ToastOptions) => show("warning", title, options),
  info: (title: ReactNode, options?: ToastOptions) => show("info", title, options),
  /** Removes the notification with this id, or every notification when given none. */
  dismiss: (id?: ToastId) => {
    sonner.dismiss(id);
  },
};

export const TOAST_DURATION_MS = 4000;
export const TOASTS_VISIBLE = 4;

/** The notification host; mount it once at the application root. */
export function Toaster() {
  return (
    <SonnerToaster
      position="bottom-right"
      offset={16}
      gap={10}
      visibleToasts={TOASTS_VISIBLE}
      // Cards stand apart in a column rather than piling up behind the newest one.
      expand
      duration={TOAST_DURATION_MS}
      toastOptions={{ unstyled: true }}
      style={{ "--width": "380px" } as CSSProperties}
    />
  );
}
