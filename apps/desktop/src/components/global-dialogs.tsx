// The signed-in area's global dialogs. Each opens from its own state (search, add project) or from
// a search parameter of the address (settings, create workspace, project and workspace settings).
// The dialogs themselves come with their screens; until then their slots render nothing.
import type { AppSearch } from "../routes/search";
import { useGlobalDialogsStore } from "../stores/global-dialogs";
import { SearchDialog } from "./search/search-dialog";
import { AddProjectDialog as AddProject } from "./settings/add-project-dialog";
import { ProjectSettingsDialogContainer } from "./settings/project-settings-dialog-container";
import { WorkspaceSettingsDialogContainer } from "./workspace/workspace-settings-dialog";

interface SlotProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

// Slots, filled by the add-project, device, settings, create-workspace and project
// settings screens.
const AddProjectDialog = ({ open, onOpenChange }: SlotProps) => (
  <AddProject open={open} onClose={() => onOpenChange(false)} />
);
const ReprovisionDialog = () => null;
const DaemonRestartDialog = () => null;
const SettingsDialog = (_: { panel: AppSearch["settings"] }) => null;
const CreateWorkspaceDialog = (_: { open: boolean; repo?: string; duplicate?: string }) => null;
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
