// The danger zone of the workspace settings: deleting the workspace after a look at the
// uncommitted changes of its projects on the workspace's device.
import type { WorkspaceSummary } from "@quillbeck/protocol";
import { Button, toast } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { create } from "zustand";
import { getWorkspaceGitStatus, type DirtyChange, type DirtyProject } from "../../lib/daemon-workspace-settings";
import { useWorkspacesStore } from "../../stores/workspaces";

const STATUS_LABELS: Record<string, string> = {
  M: "Modified",
  A: "Added",
  D: "Deleted",
  R: "Renamed",
  C: "Copied",
  "?": "Untracked",
  "!": "Ignored",
};

/** The label of a one-letter Git status; another letter shows as itself. */
export const statusLabel = (status: string): string => STATUS_LABELS[status] ?? status;

const RED = { background: "oklch(93.6% 0.032 17.717)", color: "oklch(50.5% 0.213 27.518)" };
const GREEN = { background: "oklch(96.2% 0.044 156.743)", color: "oklch(52.7% 0.154 150.069)" };
const AMBER = { background: "oklch(96.2% 0.059 95.617)", color: "oklch(55.5% 0.163 48.998)" };

/** The label colours of a status letter: red for deletions, green for additions and new files. */
export function statusColors(status: string): { background: string; color: string } {
  if (status === "D") return RED;
  if (status === "A" || status === "?") return GREEN;
  return AMBER;
}

/** The workspace whose removal is under way: the list drops it before the cloud has answered. */
export const useRemovingWorkspace = create<{ id: string | null }>(() => ({ id: null }));

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export type DeletionState =
  | { phase: "idle" }
  | { phase: "confirm"; checking: boolean }
  | { phase: "dirty"; projects: DirtyProject[] };

function Chevron({ open }: { open: boolean }) {
  return (
    <svg
      aria-hidden="true"
      viewBox="0 0 16 16"
      className="size-3.5 shrink-0 transition-transform"
      style={{ transform: open ? "rotate(90deg)" : undefined }}
    >
      <path d="M6 4l4 4-4 4" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
    </svg>
  );
}

function ChangeRow({ change }: { change: DirtyChange }) {
  return (
    <li className="flex items-center gap-2 py-0.5">
      <span className="shrink-0 rounded-[3px] px-1.5 py-px text-[10px] font-medium" style={statusColors(change.status)}>
        {statusLabel(change.status)}
      </span>
      <span className="min-w-0 truncate font-mono text-[12px] text-text-primary">{change.path}</span>
    </li>
  );
}

function DirtyProjectRow({ project }: { project: DirtyProject }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="rounded-md border border-border bg-surface-elevated">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-2 px-2.5 py-1.5 text-left text-[13px]"
      >
        <Chevron open={open} />
        <span className="min-w-0 flex-1 truncate font-medium text-text-primary">{project.fullName}</span>
        <span className="shrink-0 text-text-secondary">{plural(project.changes.length, "change", "changes")}</span>
      </button>
      {open && (
        <ul className="max-h-[140px] overflow-y-auto px-2.5 pb-1.5">
          {project.changes.map((change) => (
            <ChangeRow key={`${change.status}:${change.path}`} change={change} />
          ))}
        </ul>
      )}
    </div>
  );
}

export function DangerZone({
  workspace,
  state,
  onStateChange,
}: {
  workspace: WorkspaceSummary;
  state: DeletionState;
  onStateChange: (state: DeletionState) => void;
}) {
  const navigate = useNavigate();

  const remove = async () => {
    useRemovingWorkspace.setState({ id: workspace.id });
    try {
      await useWorkspacesStore.getState().remove(workspace.id, { quiet: true });
    } catch {
      toast.error("Failed to delete workspace");
      return;
    } finally {
      useRemovingWorkspace.setState({ id: null });
    }
    toast.success(`Workspace "${workspace.name}" deleted`);
    void navigate({ to: "/" });
  };

  const check = async () => {
    onStateChange({ phase: "confirm", checking: true });
    let projects: DirtyProject[];
    try {
      projects = await getWorkspaceGitStatus(workspace.id, workspace.deviceId);
    } catch {
      // The user asked to delete after reading that uncommitted changes are lost.
      projects = [];
    }
    if (projects.length === 0) {
      onStateChange({ phase: "confirm", checking: false });
      await remove();
    } else {
      onStateChange({ phase: "dirty", projects });
    }
  };

  return (
    <section className="mt-8">
      <h3 className="mb-2 text-[13px] font-semibold" style={{ color: "#C94040" }}>
        Danger zone
      </h3>
      <div className="rounded-lg border p-4" style={{ borderColor: "#C9404033", background: "#C9404008" }}>
        <div className="flex items-center justify-between gap-4">
          <div className="min-w-0">
            <div className="text-[13px] font-medium text-text-primary">Delete this workspace</div>
            <div className="text-[12px] text-text-secondary">Uncommitted changes will be permanently lost.</div>
          </div>
          {state.phase === "idle" && (
            <Button variant="danger" size="xs" onClick={() => onStateChange({ phase: "confirm", checking: false })}>
              Delete
            </Button>
          )}
          {state.phase === "confirm" && (
            <div className="flex shrink-0 gap-2">
              <Button
                variant="secondary"
                size="xs"
                disabled={state.checking}
                onClick={() => onStateChange({ phase: "idle" })}
              >
                Cancel
              </Button>
              <Button variant="danger" size="xs" loading={state.checking} onClick={() => void check()}>
                {`Delete "${workspace.name}"`}
              </Button>
            </div>
          )}
        </div>
        {state.phase === "dirty" && (
          <div className="mt-3 flex flex-col gap-2">
            <div className="text-[13px] font-medium text-text-primary">
              {plural(state.projects.length, "project has", "projects have")} uncommitted changes
            </div>
            {state.projects.map((project) => (
              <DirtyProjectRow key={project.fullName} project={project} />
            ))}
            <div className="flex justify-end gap-2 pt-1">
              <Button variant="secondary" size="xs" onClick={() => onStateChange({ phase: "idle" })}>
                Cancel
              </Button>
              <Button variant="danger" size="xs" onClick={() => void remove()}>
                Delete anyway
              </Button>
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
