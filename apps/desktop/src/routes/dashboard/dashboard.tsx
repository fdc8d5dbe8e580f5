// The signed-in area's home at "/": the team's projects and workspaces, the Devices tab, and in
// the corners the version, the daemon's state and the application update.
import { AppTopBar, toast } from "@quillbeck/ui";
import { useEffect, useState, type ReactNode } from "react";
import { AvatarMenu } from "../../components/dashboard/avatar-menu";
import { DaemonStatusBadge } from "../../components/dashboard/daemon-status-badge";
import { DashboardError } from "../../components/dashboard/dashboard-error";
import { ProjectCards } from "../../components/dashboard/project-cards";
import { WorkspaceRows } from "../../components/dashboard/workspace-rows";
import { useSetSearchParams } from "../../components/settings/search-param";
import { AppUpdateBadge } from "../../components/update/app-update-badge";
import { APP_VERSION } from "../../lib/config";
import { openSupport } from "../../lib/support";
import { useActivityStore } from "../../stores/activity";
import { useDevicesStore } from "../../stores/devices";
import { useReposStore } from "../../stores/repositories";
import { useWorkspacesStore } from "../../stores/workspaces";
import { DevicesView } from "../../components/devices/devices-view";

const TABS = [
  { id: "dashboard", label: "Dashboard" },
  { id: "devices", label: "Devices" },
];


/** Opens or closes the search dialog the way Cmd/Ctrl+K does: the layout's key handler takes it. */
const toggleSearchByKey = () =>
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true, cancelable: true }));

/**
 * Retry of the error page. A workspace list that failed after it had loaded once is refreshed,
 * since `hydrate` does nothing once a list has loaded; otherwise both lists hydrate (the
 * repositories reload, the workspaces load if they never did).
 */
export function retryDashboard(): void {
  void useReposStore.getState().hydrate();
  const workspaces = useWorkspacesStore.getState();
  if (workspaces.error !== null && workspaces.loadedAt !== null) void workspaces.refresh();
  else void workspaces.hydrate();
}

function contactSupport(): void {
  openSupport().catch(() => toast.error("Could not open the support page"));
}

export function DashboardScreen() {
  const [tab, setTab] = useState("dashboard");
  const setSearch = useSetSearchParams();
  const reposError = useReposStore((s) => s.error);
  const reposLoading = useReposStore((s) => s.loading);
  const workspacesError = useWorkspacesStore((s) => s.error);
  const workspacesLoading = useWorkspacesStore((s) => s.loading);

  useEffect(() => {
    void useReposStore.getState().hydrate();
    void useWorkspacesStore.getState().hydrate();
    void useDevicesStore.getState().hydrate();
    void useActivityStore.getState().hydrate();
    const onFocus = () => {
      void useReposStore.getState().hydrate();
      void useWorkspacesStore.getState().hydrate();
      void useDevicesStore.getState().refresh();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  const error = !reposLoading && !workspacesLoading ? (reposError ?? workspacesError) : null;

  return (
    <main data-screen="dashboard" className="flex h-screen flex-col bg-surface">
      <AppTopBar
        tabs={TABS}
        activeTab={tab}
        onTabChange={setTab}
        onSearchClick={toggleSearchByKey}
        onPrimaryAction={() => setSearch({ dialog: "create-workspace" })}
        primaryLabel="New Workspace"
        avatarSlot={<AvatarMenu />}
      />
      <div className="min-h-0 flex-1 overflow-y-auto">
        {error !== null ? (
          <DashboardError error={error} onRetry={retryDashboard} onContactSupport={contactSupport} />
        ) : tab === "devices" ? (
          <DevicesView />
        ) : (
          <div className="mx-auto flex max-w-5xl flex-col gap-8 px-6 py-6 pb-20">
            <ProjectCards onSeeAll={toggleSearchByKey} />
            <WorkspaceRows />
          </div>
        )}
      </div>
      <span data-testid="app-version" className="fixed bottom-4 left-4 text-[11px] text-text-muted">
        v{APP_VERSION}
      </span>
      <div className="fixed right-4 bottom-4 flex flex-col items-end gap-2">
        <DaemonStatusBadge />
        <AppUpdateBadge />
      </div>
    </main>
  );
}
