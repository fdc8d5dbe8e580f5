import { useEffect, useRef, type ReactNode } from "react";
import { cn } from "../lib/cn";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../primitives/dialog";
import { Stepper } from "./stepper";

export type FooterKbdHint = {
  /** The keys as shown, e.g. "⌘↵"; unique within a dialog. */
  keys: string;
  label: string;
};

export type CreateWorkspaceDialogProps = {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The current step, counted from 1. */
  currentStep: number;
  totalSteps: number;
  title: string;
  subtitle?: string;
  headerExtra?: ReactNode;
  summary?: ReactNode;
  kbdHints?: FooterKbdHint[];
  onBack?: () => void;
  onNext?: () => void;
  onCreate?: () => void;
  nextLabel?: string;
  backLabel?: string;
  primaryDisabled?: boolean;
  stepError?: boolean;
  creating?: boolean;
  creatingSubtitle?: string;
  children?: ReactNode;
};

/** ⌘ on macOS, Ctrl elsewhere; both are accepted everywhere. */
const withCommand = (event: KeyboardEvent) => event.metaKey || event.ctrlKey;

export function CreateWorkspaceDialog({
  open,
  onOpenChange,
  currentStep,
  totalSteps,
  title,
  subtitle,
  headerExtra,
  summary,
  kbdHints,
  onBack,
  onNext,
  onCreate,
  nextLabel,
  backLabel,
  primaryDisabled = false,
  stepError = false,
  creating = false,
  creatingSubtitle,
  children,
}: CreateWorkspaceDialogProps) {
  const primary = onCreate ?? onNext;
  const primaryLabel = nextLabel ?? (onCreate ? "Create Workspace" : "Next");

  // The window handler reads the latest props without being reinstalled on every render.
  const latest = useRef({ primary, primaryDisabled, onBack });
  latest.current = { primary, primaryDisabled, onBack };

  useEffect(() => {
    if (!open || creating) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!withCommand(event)) return;
      const { primary, primaryDisabled, onBack } = latest.current;
      if (event.key === "Enter" && primary && !primaryDisabled) {
        event.preventDefault();
        primary();
      } else if (event.key === "Backspace" && onBack) {
        event.preventDefault();
        onBack();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open, creating]);

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        hideClose
        trapFocus={false}
        aria-describedby={undefined}
        className={cn(
          "flex w-[560px] max-w-[calc(100vw-2rem)] flex-col gap-0 rounded-xl p-0 outline-none sm:rounded-xl",
          "shadow-[0_8px_40px_rgba(0,0,0,0.18)] focus:outline-none",
        )}
      >
        <div className="px-7 pt-6">
          <div className="flex items-center justify-between">
            <DialogTitle className="text-[18px] font-bold leading-tight tracking-normal text-text-primary">
              Create Workspace
            </DialogTitle>
            {!creating && (
              <button
                type="button"
                tabIndex={-1}
                aria-label="Close"
                className="text-[18px] leading-none text-[#9C9792] hover:text-text-primary"
                onClick={() => onOpenChange(false)}
              >
                ×
              </button>
            )}
          </div>
          {creating ? (
            <Stepper className="mt-4 mb-6" steps={totalSteps} current={totalSteps} />
          ) : (
            <>
              <Stepper className="mt-4" steps={totalSteps} current={currentStep} error={stepError} />
              <div className="mt-5 text-[14px] font-semibold text-text-primary">{title}</div>
              {subtitle ? (
                <DialogDescription className="mt-1 mb-4 text-[13px] text-[#9C9792]">{subtitle}</DialogDescription>
              ) : (
                <div className="mb-4" />
              )}
              {headerExtra}
            </>
          )}
        </div>

        {creating ? (
          <div className="flex min-h-[240px] flex-col items-center justify-center gap-4 px-7 pb-6">
            <div
              aria-hidden="true"
              data-testid="creating-ring"
              className="size-9 animate-spin rounded-full border-[3px] border-[#E8E5E0] border-t-text-primary"
            />
            <div role="status" className="text-[14px] font-semibold text-text-primary">
              Creating workspace…
            </div>
            {creatingSubtitle && <div className="text-[12px] text-[#9C9792]">{creatingSubtitle}</div>}
          </div>
        ) : (
          <>
            <div className="flex min-h-0 flex-1 flex-col">{children}</div>
            <div
              data-testid="create-workspace-footer"
              className="flex items-center justify-between border-t border-[#E8E5E0] px-7 py-3"
            >
              <div className="flex items-center gap-3.5 text-[11px] text-[#9C9792]">
                {kbdHints?.map((hint) => (
                  <span key={hint.keys} className="inline-flex items-center gap-1">
                    <kbd className="rounded-[3px] border border-[#E8E5E0] bg-[#F3F1ED] px-[5px] py-px font-mono text-[10px]">
                      {hint.keys}
                    </kbd>
                    {hint.label}
                  </span>
                ))}
              </div>
              <div className="flex items-center gap-2.5">
                {summary !== undefined && summary !== null && (
                  <div className="text-[12px] text-[#9C9792]">{summary}</div>
                )}
                {onBack && (
                  <button
                    type="button"
                    tabIndex={-1}
                    onClick={onBack}
                    className="h-[30px] rounded-[7px] border border-[#E8E5E0] px-3.5 text-[12px] font-medium text-[#6B6560] hover:text-text-primary"
                  >
                    {backLabel ?? "Back"}
                  </button>
                )}
                {primary && (
                  <button
                    type="button"
                    tabIndex={-1}
                    aria-disabled={primaryDisabled || undefined}
                    onClick={() => {
                      if (!primaryDisabled) primary();
                    }}
                    className={cn(
                      "h-[30px] rounded-[7px] px-3.5 text-[12px] font-medium",
                      primaryDisabled
                        ? "cursor-not-allowed bg-[#E8E5E0] text-[#9C9792]"
                        : "bg-text-primary text-white hover:opacity-90",
                    )}
                  >
                    {primaryLabel}
                  </button>
                )}
              </div>
            </div>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
