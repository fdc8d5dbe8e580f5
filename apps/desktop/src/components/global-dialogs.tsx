// The signed-in area's global dialogs. Each opens from its own state (search, add project) or from
// a search parameter of the address (settings, create workspace, project and workspace settings).
import type { AppSearch } from "../routes/search";
import { useGlobalDialogsStore } from "../stores/global-dialogs";
import { SearchDialog } from "./search/search-dialog";
import { DaemonRestartConfirmDialog } from "./devices/daemon-restart-confirm-dialog";
import { ReprovisionDialog as Reprovision } from "./devices/reprovision-dialog";
import { CreateWorkspaceDialogContainer } from "./create-workspace/create-workspace-dialog-container";
import { AddProjectDialog as AddProject } from "./settings/add-project-dialog";
import { ProjectSettingsDialogContainer } from "./settings/project-settings-dialog-container";
import { SettingsDialogContainer } from "./settings/settings-dialog-container";
import { WorkspaceSettingsDialogContainer } from "./workspace/workspace-settings-dialog";

interface SlotProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

// The slots and the screens' dialogs that fill them.
const AddProjectDialog = ({ open, onOpenChange }: SlotProps) => (
  <AddProject open={open} onClose={() => onOpenChange(false)} />
);
const ReprovisionDialog = Reprovision;
const DaemonRestartDialog = DaemonRestartConfirmDialog;
const SettingsDialog = SettingsDialogContainer;
const CreateWorkspaceDialog = CreateWorkspaceDialogContainer;
const ProjectSettingsDialog = ProjectSettingsDialogContainer;
const WorkspaceSettingsDialog = WorkspaceSettingsDialogContainer;

export function GlobalDialogs({ search }: { search: AppSearch }) {
  const { searchOpen, setSearchOpen, addProjectOpen, setAddProjectOpen } = useGlobalDialogsStore();
  return (
    <>
      <SearchDialog open={searchOpen} onOpenChange={setSearchOpen} />
      <AddProjectDialog open={addProjectOpen} onOpenChange={setAddProjectOpen} />
      <ReprovisionDialog />
      <DaemonRestartDialog />
      <SettingsDialog panel={search.settings} />
      <CreateWorkspaceDialog
        open={search.dialog === "create-workspace"}
        repo={search.repo}
        duplicate={search.duplicate}
      />
      <ProjectSettingsDialog repoId={search.project} />
      <WorkspaceSettingsDialog workspaceId={search["workspace-settings"]} />
    </>
  );
}
