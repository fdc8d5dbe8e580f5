// The project settings dialog, open while the address's `project` parameter names a repository:
// its default set-up commands, dev command and variables, loaded into a draft and saved on Save.
import { ProjectSettingsDialog, toast } from "@quillbeck/ui";
import { useEffect } from "react";
import { useProjectConfigStore } from "../../stores/project-config";
import { useReposStore } from "../../stores/repositories";
import { failureText } from "../../stores/user-scope";
import { confirmDiscard, useDropSearchParam } from "./search-param";

export function ProjectSettingsDialogContainer({ repoId }: { repoId?: string }) {
  const draft = useProjectConfigStore((s) => (repoId ? s.drafts[repoId] : undefined));
  const fullName = useReposStore((s) => s.repos.find((r) => r.id === repoId)?.fullName);
  const dropParam = useDropSearchParam("project");

  useEffect(() => {
    if (!repoId) return;
    void useProjectConfigStore.getState().hydrate(repoId);
    // The title names the repository; a list not loaded yet is loaded for it.
    const repos = useReposStore.getState();
    if (repos.repos.length === 0) void repos.hydrate();
  }, [repoId]);

  // Shown once loaded, so nothing typed meanwhile is replaced by the loaded state.
  if (!repoId || !draft || draft.loading) return null;
  const store = () => useProjectConfigStore.getState();
  const set = (patch: Parameters<ReturnType<typeof store>["setDraft"]>[1]) => store().setDraft(repoId, patch);

  const close = () => {
    store().discard(repoId);
    dropParam();
  };
  const requestClose = () => {
    if (store().isDirty(repoId) && !confirmDiscard()) return;
    close();
  };
  const save = async () => {
    try {
      await store().save(repoId);
    } catch (e) {
      toast.error(failureText(e, "Save failed"));
      return;
    }
    toast.success("Saved");
    close();
  };

  return (
    <ProjectSettingsDialog
      open
      onOpenChange={(open) => {
        if (!open) requestClose();
      }}
      projectName={fullName ?? repoId}
      commands={draft.setupCommands}
      onCommandsChange={(setupCommands) => set({ setupCommands })}
      onCommandAdd={() => set({ setupCommands: [...draft.setupCommands, { id: crypto.randomUUID(), cmd: "" }] })}
      devCommand={draft.devCommand}
      onDevCommandChange={(devCommand) => set({ devCommand })}
      envVars={draft.envVars}
      onEnvVarsChange={(envVars) => set({ envVars })}
      onEnvVarAdd={() => set({ envVars: [...draft.envVars, { key: "", value: "" }] })}
      onSave={() => void save()}
      onCancel={requestClose}
      saving={draft.saving}
    />
  );
}
