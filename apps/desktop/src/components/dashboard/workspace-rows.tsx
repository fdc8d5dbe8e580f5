// The dashboard's "Workspaces" section: one row per workspace. A click on an online row opens it;
// while one opens, the others wait.
import type { WorkspaceSummary } from "@quillbeck/protocol";
import {
  ActiveWorkspaceRow,
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  SectionHeader,
  cn,
  toast,
} from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { Loader2, MoreHorizontal } from "lucide-react";
import { memo, useCallback, useEffect, type KeyboardEvent } from "react";
import { formatTimeAgo } from "../../lib/format-time-ago";
import { isWorkspaceOnline } from "../../lib/workspace-online";
import { useDaemonStore } from "../../stores/daemon";
import { useDevicesStore } from "../../stores/devices";
import { useWorkspacesStore } from "../../stores/workspaces";
import { useSetSearchParams } from "../settings/search-param";
import { EmptyNotice } from "./empty-notice";

const SKELETON_DELAYS = [0, 150, 300];

/** The section; its rows re-render only when their own workspace or state changes. */
export const WorkspaceRows = memo(function WorkspaceRows() {
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const loading = useWorkspacesStore((s) => s.loading);
  const joiningId = useWorkspacesStore((s) => s.joiningWorkspaceId);
  const joinError = useWorkspacesStore((s) => s.joinError);
  const join = useWorkspacesStore((s) => s.join);
  const remove = useWorkspacesStore((s) => s.remove);
  const devices = useDevicesStore((s) => s.entries);
  const localDeviceId = useDevicesStore((s) => s.localDeviceId);
  const daemonRunning = useDaemonStore((s) => s.status?.running === true);
  const navigate = useNavigate();
  const setSearch = useSetSearchParams();

  useEffect(() => {
    if (joinError) toast.error(joinError);
  }, [joinError]);

  const open = useCallback(
    (id: string) => {
      if (useWorkspacesStore.getState().joiningWorkspaceId !== null) return;
      void join(id, (to) => navigate({ to }));
    },
    [join, navigate],
  );

  const onRemove = useCallback(
    (workspace: WorkspaceSummary) => {
      remove(workspace.id, { quiet: true }).then(
        () => toast.success(`Workspace "${workspace.name}" removed`),
        () => toast.error("Failed to remove workspace"),
      );
    },
    [remove],
  );

  let body;
  if (workspaces.length === 0 && loading) {
    body = (
      <div className="flex flex-col gap-2">
        {SKELETON_DELAYS.map((delay) => (
          <ActiveWorkspaceRow.Skeleton key={delay} delay={delay} />
        ))}
      </div>
    );
  } else if (workspaces.length === 0) {
    body = (
      <EmptyNotice
        title="No workspaces"
        text="Create a workspace to start working on your projects with Claude."
        actions={
          <Button size="xs" onClick={() => setSearch({ dialog: "create-workspace" })}>
            New Workspace
          </Button>
        }
      />
    );
  } else {
    body = (
      <div className="flex flex-col gap-2" data-testid="workspace-rows">
        {workspaces.map((w) => (
          <WorkspaceRow
            key={w.id}
            workspace={w}
            online={isWorkspaceOnline(w, { localDeviceId, daemonRunning, devices })}
            deviceName={devices[w.deviceId]?.name}
            joining={joiningId === w.id}
            waiting={joiningId !== null && joiningId !== w.id}
            onOpen={open}
            onRemove={onRemove}
            setSearch={setSearch}
          />
        ))}
      </div>
    );
  }

  return (
    <section aria-labelledby="dashboard-workspaces" className="flex flex-col gap-3">
      <SectionHeader id="dashboard-workspaces">Workspaces</SectionHeader>
      {body}
    </section>
  );
});

interface WorkspaceRowProps {
  workspace: WorkspaceSummary;
  online: boolean;
  deviceName: string | undefined;
  joining: boolean;
  waiting: boolean;
  onOpen(id: string): void;
  onRemove(workspace: WorkspaceSummary): void;
  setSearch(params: Record<string, string>): void;
}

const WorkspaceRow = memo(function WorkspaceRow({
  workspace: w,
  online,
  deviceName,
  joining,
  waiting,
  onOpen,
  onRemove,
  setSearch,
}: WorkspaceRowProps) {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    if (online) onOpen(w.id);
  };
  return (
    <div
      data-workspace-id={w.id}
      data-online={online}
      className={cn(
        "flex items-center rounded-lg border border-border bg-surface-elevated pr-2 transition-opacity",
        !online && "opacity-50",
        waiting && "pointer-events-none opacity-60",
      )}
    >
      <ActiveWorkspaceRow
        role="button"
        tabIndex={online ? 0 : -1}
        aria-disabled={!online || waiting}
        className={cn("min-w-0 flex-1", online ? "cursor-pointer" : "cursor-not-allowed")}
        onClick={online ? () => onOpen(w.id) : undefined}
        onKeyDown={onKeyDown}
        name={w.name}
        subtitle={deviceName}
        projects={w.projects.map((p) => ({ fullName: p.fullName, branch: w.branch }))}
        timeAgo={formatTimeAgo(w.createdAt)}
        online={online}
        setupStatus={w.setupStatus}
      />
      {joining ? (
        <Loader2 aria-label="Opening" className="size-4 animate-spin text-text-secondary" />
      ) : (
        <DropdownMenu>
          <DropdownMenuTrigger aria-label={`Menu for ${w.name}`} className="rounded-md p-1 text-text-muted hover:text-text-primary">
            <MoreHorizontal aria-hidden="true" className="size-4" />
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <DropdownMenuItem onSelect={() => setSearch({ "workspace-settings": w.id })}>Settings</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => setSearch({ dialog: "create-workspace", duplicate: w.id })}>
              Duplicate
            </DropdownMenuItem>
            <DropdownMenuSeparator />
            <DropdownMenuItem destructive onSelect={() => onRemove(w)}>
              Remove
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      )}
    </div>
  );
});
