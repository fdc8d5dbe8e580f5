import { ArrowLeft, Settings } from "lucide-react";
import {
  useEffect,
  useLayoutEffect,
  useRef,
  type ClipboardEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import { useDebouncedCallback } from "../hooks/use-debounced-callback";
import { cn } from "../lib/cn";
import { StatusDot, type StatusDotState } from "../primitives/marks";
import { ProjectBadge, RuntimeBadge } from "./badges";
import { TopBarShell } from "./top-bar-shell";
import type { WorkspaceProject } from "./types";

export const RENAME_DEBOUNCE_MS = 600;
/** Window event that focuses the workspace name and selects its text. */
export const FOCUS_WORKSPACE_NAME_EVENT = "beck:focus-workspace-name";

export type WorkspaceStatusOverride = { label: string; variant: "reconnecting" | "setting_up" | "failed" };

export type WorkspaceTopBarProps = {
  name: string;
  projects: WorkspaceProject[];
  runtimes?: string[];
  deviceName?: string;
  deviceStatus?: StatusDotState;
  onBack: () => void;
  /** Makes the name editable in place; receives each new name. */
  onRename?: (name: string) => void;
  onSettings: () => void;
  statusOverride?: WorkspaceStatusOverride;
  className?: string;
};

/** The edited text as a name: line breaks removed, surrounding white space trimmed. */
function cleanName(text: string): string {
  return text.replace(/[\r\n]+/g, "").trim();
}

function insertPlainText(element: HTMLElement, text: string): void {
  // execCommand keeps the browser's undo history and fires `input` itself.
  if (typeof document.execCommand === "function" && document.execCommand("insertText", false, text)) return;
  const selection = window.getSelection();
  let range: Range;
  if (selection && selection.rangeCount > 0 && element.contains(selection.getRangeAt(0).commonAncestorContainer)) {
    range = selection.getRangeAt(0);
  } else {
    range = document.createRange();
    range.selectNodeContents(element);
    range.collapse(false);
  }
  range.deleteContents();
  const node = document.createTextNode(text);
  range.insertNode(node);
  range.setStartAfter(node);
  range.collapse(true);
  selection?.removeAllRanges();
  selection?.addRange(range);
  element.normalize();
  element.dispatchEvent(new Event("input", { bubbles: true }));
}

/** The workspace page's top bar, with in-place renaming of the workspace. */
export function WorkspaceTopBar({
  name,
  projects,
  runtimes,
  deviceName,
  deviceStatus = "neutral",
  onBack,
  onRename,
  onSettings,
  statusOverride,
  className,
}: WorkspaceTopBarProps) {
  const editable = onRename !== undefined;
  const nameEl = useRef<HTMLSpanElement>(null);
  const lastEmitted = useRef(name);
  const latestName = useRef(name);
  latestName.current = name;

  const emit = (text: string) => {
    const next = cleanName(text);
    if (!next || next === lastEmitted.current) return;
    lastEmitted.current = next;
    onRename?.(next);
  };
  const debounced = useDebouncedCallback(emit, RENAME_DEBOUNCE_MS);

  // A new name from outside becomes the last emitted one and replaces the shown text, unless
  // the user is editing it.
  useLayoutEffect(() => {
    lastEmitted.current = name;
    const el = nameEl.current;
    if (!el || !editable) return;
    if (document.activeElement !== el && el.textContent !== name) el.textContent = name;
  }, [name, editable]);

  useEffect(() => {
    if (!editable) return;
    const focusName = () => {
      const el = nameEl.current;
      if (!el) return;
      el.focus();
      const range = document.createRange();
      range.selectNodeContents(el);
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
    };
    window.addEventListener(FOCUS_WORKSPACE_NAME_EVENT, focusName);
    return () => window.removeEventListener(FOCUS_WORKSPACE_NAME_EVENT, focusName);
  }, [editable]);

  const onBlur = () => {
    const el = nameEl.current;
    if (!el) return;
    debounced.cancel();
    const text = cleanName(el.textContent ?? "");
    if (!text) {
      el.textContent = latestName.current;
      return;
    }
    emit(text);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLSpanElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === "Enter") {
      event.preventDefault();
      event.currentTarget.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      debounced.cancel();
      event.currentTarget.textContent = latestName.current;
      event.currentTarget.blur();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLSpanElement>) => {
    event.preventDefault();
    const text = event.clipboardData.getData("text/plain").replace(/\r\n|\r|\n/g, " ");
    if (text) insertPlainText(event.currentTarget, text);
  };

  // A press elsewhere on the bar ends editing (and so commits the name).
  const onBarMouseDown = (event: MouseEvent<HTMLElement>) => {
    const el = nameEl.current;
    if (el && document.activeElement === el && !el.contains(event.target as Node)) el.blur();
  };

  const hasRuntimes = !!runtimes && runtimes.length > 0;

  return (
    <TopBarShell
      className={className}
      onMouseDown={onBarMouseDown}
      left={
        <>
          <button
            type="button"
            className="shrink-0 text-text-secondary transition-colors hover:text-text-primary"
            onClick={onBack}
          >
            <ArrowLeft aria-hidden="true" className="size-4" />
          </button>
          {editable ? (
            <span
              ref={nameEl}
              role="textbox"
              aria-multiline="false"
              contentEditable
              suppressContentEditableWarning
              spellCheck={false}
              className="max-w-[200px] cursor-text truncate whitespace-nowrap text-[13px] font-semibold text-text-primary outline-none"
              onInput={(event) => debounced.call(event.currentTarget.textContent ?? "")}
              onBlur={onBlur}
              onKeyDown={onKeyDown}
              onPaste={onPaste}
            />
          ) : (
            <span className="max-w-[200px] truncate whitespace-nowrap text-[13px] font-semibold text-text-primary outline-none">
              {name}
            </span>
          )}
          <div className="scrollbar-hide flex min-w-0 items-center gap-1.5 overflow-x-auto">
            {projects.map((project) => (
              <ProjectBadge
                key={`${project.fullName}@${project.branch}`}
                fullName={project.fullName}
                branch={project.branch}
                size="md"
              />
            ))}
            {hasRuntimes && (
              <>
                <div aria-hidden="true" className="h-3 w-px shrink-0 bg-border" />
                {runtimes.map((runtime) => (
                  <RuntimeBadge key={runtime} runtime={runtime} size="sm" />
                ))}
              </>
            )}
          </div>
        </>
      }
      right={
        <>
          {statusOverride ? (
            <div className="flex items-center gap-1.5">
              {statusOverride.variant === "reconnecting" && (
                <span
                  aria-hidden="true"
                  className="size-3 animate-spin rounded-full border-2 border-text-muted border-t-transparent"
                />
              )}
              {statusOverride.variant === "failed" && (
                <span aria-hidden="true" className="size-1.5 rounded-full bg-[#E5484D]" />
              )}
              {statusOverride.variant === "setting_up" && (
                <span aria-hidden="true" className="size-1.5 animate-pulse rounded-full bg-[#D4930D]" />
              )}
              <span className="text-xs text-text-muted">{statusOverride.label}</span>
            </div>
          ) : (
            deviceName && (
              <div className="flex items-center gap-2">
                <StatusDot state={deviceStatus} />
                <span className="text-xs text-text-secondary">{deviceName}</span>
              </div>
            )
          )}
          <button
            type="button"
            className={cn(
              "flex size-7 shrink-0 items-center justify-center rounded-md text-text-muted transition-colors",
              "hover:bg-black/[0.06] hover:text-text-primary",
            )}
            onClick={onSettings}
          >
            <Settings aria-hidden="true" className="size-4" />
          </button>
        </>
      }
    />
  );
}
