// The workspace page at "/workspaces/$id": finds the workspace in the list, then gives it its view
// store and the page frame. The stores it uses are imported here statically, so that their
// cloud-socket handlers exist from boot whichever chunk the page later loads in.
import { Button } from "@quillbeck/ui";
import { useNavigate, useParams, useSearch } from "@tanstack/react-router";
import { useEffect } from "react";
import { WorkspacePageFrame } from "../../components/workspace/workspace-page-frame";
import "../../stores/team";
import { useWorkspacesStore } from "../../stores/workspaces";
import { WorkspaceViewProvider } from "../../stores/workspace-view";

export function WorkspaceScreen() {
  const { id } = useParams({ from: "/_app/workspaces/$id" });
  const { action } = useSearch({ from: "/_app/workspaces/$id" });
  const navigate = useNavigate();
  const workspace = useWorkspacesStore((s) => s.workspaces.find((w) => w.id === id));
  const settled = useWorkspacesStore((s) => s.loadedAt !== null || s.error !== null);

  useEffect(() => {
    void useWorkspacesStore.getState().hydrate();
  }, []);

  if (!workspace) {
    // Until the first load has ended, only the background: an existing workspace never flashes as missing.
    if (!settled) return <div data-screen="workspace" className="h-screen bg-surface" />;
    return (
      <div data-screen="workspace" className="flex h-screen flex-col items-center justify-center gap-4 bg-surface">
        <p className="text-[14px] text-text-primary">Workspace not found.</p>
        <Button variant="secondary" onClick={() => void navigate({ to: "/" })}>
          Back to dashboard
        </Button>
      </div>
    );
  }
  return (
    <WorkspaceViewProvider key={workspace.id} workspaceId={workspace.id} deviceId={workspace.deviceId} initialSetupStatus={workspace.setupStatus}>
      <WorkspacePageFrame workspace={workspace} action={action} />
    </WorkspaceViewProvider>
  );
}
