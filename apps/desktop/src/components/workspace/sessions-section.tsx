// The Sessions section at the top of the file sidebar: the workspace's terminal and Claude
// sessions, buttons that start new ones, and the bin that ends one (asking first while it works).
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "@quillbeck/ui";
import { Bell, Bot, SquareTerminal, Trash2 } from "lucide-react";
import { useState } from "react";
import type { WorkspaceSessionEntry } from "../../stores/workspace-view/sessions-slice";
import { CollapsibleSection } from "./collapsible-section";

export interface SessionsSectionProps {
  sessions: WorkspaceSessionEntry[];
  activeTabId: string | null;
  completedSessions: ReadonlySet<string>;
  onSelect(sessionId: string): void;
  onDelete(sessionId: string): void;
  onCreateClaude(): void;
  onCreateTerminal(): void;
}

const CLAUDE = "#D4930D";
const TERMINAL = "#2EA043";

/** The question asked before killing a busy session. */
export function killQuestion(kind: WorkspaceSessionEntry["kind"]): string {
  return `Kill this ${kind === "claude" ? "Claude" : "terminal"} session? Any running process will be terminated.`;
}

function HeaderButton({ label, hover, onClick, children }: { label: string; hover: string; onClick(): void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      style={{ "--hover": hover } as React.CSSProperties}
      className="flex size-[22px] items-center justify-center rounded text-text-muted hover:bg-black/5 hover:text-(--hover)"
    >
      {children}
    </button>
  );
}

function SessionRow({ session, active, completed, onSelect, onDelete }: { session: WorkspaceSessionEntry; active: boolean; completed: boolean; onSelect(): void; onDelete(): void }) {
  const Icon = session.kind === "claude" ? Bot : SquareTerminal;
  return (
    <li
      data-session-id={session.id}
      data-active={active || undefined}
      className={cn("group flex cursor-pointer items-center gap-2 px-3.5 py-1 text-[13px] text-text-primary hover:bg-black/5", active && "bg-black/5 font-medium")}
      onClick={onSelect}
    >
      <Icon
        aria-hidden="true"
        data-slot="session-icon"
        data-kind={session.kind}
        className={cn("size-3.5 shrink-0", session.busy && "animate-pulse")}
        style={{ color: session.kind === "claude" ? CLAUDE : TERMINAL }}
      />
      <span className="min-w-0 flex-1 truncate">{session.label}</span>
      {completed && <Bell aria-label="Finished" data-slot="session-bell" className="size-3 shrink-0 animate-bounce" style={{ color: CLAUDE }} />}
      <button
        type="button"
        aria-label={`Remove ${session.label} session`}
        onClick={(e) => {
          e.stopPropagation();
          onDelete();
        }}
        className="invisible shrink-0 text-[#DC2626] group-hover:visible focus-visible:visible"
      >
        <Trash2 aria-hidden="true" className="size-3.5" />
      </button>
    </li>
  );
}

export function SessionsSection({ sessions, activeTabId, completedSessions, onSelect, onDelete, onCreateClaude, onCreateTerminal }: SessionsSectionProps) {
  const [confirming, setConfirming] = useState<WorkspaceSessionEntry | null>(null);
  return (
    <>
      <CollapsibleSection
        label="Sessions"
        maxHeight={260}
        actions={
          <>
            <HeaderButton label="New Claude session" hover={CLAUDE} onClick={onCreateClaude}>
              <Bot aria-hidden="true" className="size-3.5" />
            </HeaderButton>
            <HeaderButton label="New terminal" hover={TERMINAL} onClick={onCreateTerminal}>
              <SquareTerminal aria-hidden="true" className="size-3.5" />
            </HeaderButton>
          </>
        }
      >
        {sessions.length === 0 ? (
          <p className="px-3.5 py-1 text-[13px] text-text-muted">No sessions</p>
        ) : (
          <ul>
            {sessions.map((s) => (
              <SessionRow
                key={s.id}
                session={s}
                active={s.id === activeTabId}
                completed={completedSessions.has(s.id)}
                onSelect={() => onSelect(s.id)}
                onDelete={() => (s.busy ? setConfirming(s) : onDelete(s.id))}
              />
            ))}
          </ul>
        )}
      </CollapsibleSection>
      <Dialog open={confirming !== null} onOpenChange={(open) => !open && setConfirming(null)}>
        <DialogContent className="max-w-sm">
          <DialogTitle className="sr-only">Kill session</DialogTitle>
          <DialogDescription className="text-[13px] text-text-primary">{confirming && killQuestion(confirming.kind)}</DialogDescription>
          <DialogFooter>
            <Button variant="secondary" onClick={() => setConfirming(null)}>
              Cancel
            </Button>
            <Button
              className="bg-[#DC2626] text-white hover:bg-[#B91C1C]"
              onClick={() => {
                const id = confirming?.id;
                setConfirming(null);
                if (id) onDelete(id);
              }}
            >
              Kill
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
