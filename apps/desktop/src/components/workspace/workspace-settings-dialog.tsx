// A workspace's settings: its name and Claude model, the set-up of each of its projects (saved as
// the projects' defaults), runtime changes applied to the running workspace, and deletion.
import { CLAUDE_MODEL_GROUPS, type WorkspaceSummary } from "@quillbeck/protocol";
import {
  Button,
  Input,
  Label,
  ModelSelect,
  ProjectSetupAccordion,
  SettingsDialog,
  SettingsPanel,
  SettingsSidebar,
  toast,
  type ProjectSetupState,
} from "@quillbeck/ui";
import { useEffect, useId, useRef, useState } from "react";
import { reconfigureWorkspace } from "../../lib/daemon-workspace-settings";
import { useProjectConfigStore } from "../../stores/project-config";
import { useReposStore } from "../../stores/repositories";
import { failureText } from "../../stores/user-scope";
import { useWorkspacesStore } from "../../stores/workspaces";
import { confirmDiscard, useDropSearchParam } from "../settings/search-param";
import { DangerZone, useRemovingWorkspace, type DeletionState } from "./workspace-deletion";

type PanelId = "general" | "config";

const NAV_ITEMS = [
  { id: "general", label: "General", icon: null },
  { id: "config", label: "Config", icon: null },
] as const;

export const RECONFIGURED_TOAST = "Settings saved. Restart your terminal sessions to use the new runtimes.";

/** Every runtime of the entries, each once. */
const runtimeSet = (entries: readonly ProjectSetupState[]) => new Set(entries.flatMap((e) => e.runtimes));

const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((r) => b.has(r));

export interface WorkspaceSettingsDialogProps {
  open: boolean;
  onClose: () => void;
  workspace: WorkspaceSummary;
}

export function WorkspaceSettingsDialog({ open, onClose, workspace }: WorkspaceSettingsDialogProps) {
  const [panel, setPanel] = useState<PanelId>("general");
  const [name, setName] = useState(workspace.name);
  const [model, setModel] = useState(workspace.claudeModel ?? "");
  const [deletion, setDeletion] = useState<DeletionState>({ phase: "idle" });
  const [entries, setEntries] = useState<ProjectSetupState[] | null>(null);
  const [initialRuntimes, setInitialRuntimes] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const nameId = useId();

  // Each opening starts from the workspace's saved state.
  useEffect(() => {
    if (!open) return;
    setPanel("general");
    setName(workspace.name);
    setModel(workspace.claudeModel ?? "");
    setDeletion({ phase: "idle" });
    setEntries(null);
    let current = true;
    const configs = useProjectConfigStore.getState();
    const repos = useReposStore.getState();
    void Promise.all([
      ...workspace.projects.map((p) => configs.hydrate(p.repoId)),
      ...workspace.projects.map((p) => repos.fetchEnvFiles(p.repoId, workspace.branch)),
    ]).then(() => {
      if (!current) return;
      const drafts = useProjectConfigStore.getState().drafts;
      const built = workspace.projects.map((project, index): ProjectSetupState => {
        const draft = drafts[project.repoId];
        return {
          id: project.repoId,
          name: project.fullName,
          enabled: true,
          expanded: index === 0,
          runtimes: project.runtimes?.length ? [...project.runtimes] : [...(draft?.runtimes ?? [])],
          services: [],
          commands: draft?.setupCommands ?? [],
          devCommand: draft?.devCommand ?? "",
          envVars: draft?.envVars ?? [],
        };
      });
      setEntries(built);
      setInitialRuntimes(runtimeSet(built));
    });
    return () => {
      current = false;
    };
    // Opening again, or for another workspace, starts over; edits of the record meanwhile do not.
  }, [open, workspace.id]);

  const changeEntries = (next: ProjectSetupState[]) => {
    setEntries(next);
    const store = useProjectConfigStore.getState();
    for (const entry of next) {
      store.setDraft(entry.id, {
        setupCommands: entry.commands,
        runtimes: entry.runtimes,
        devCommand: entry.devCommand,
        envVars: entry.envVars,
      });
    }
  };

  const anyDirty = () => workspace.projects.some((p) => useProjectConfigStore.getState().isDirty(p.repoId));
  const requestClose = () => {
    if (anyDirty() && !confirmDiscard()) return;
    onClose();
  };

  const save = async () => {
    setSaving(true);
    try {
      const workspaces = useWorkspacesStore.getState();
      const trimmed = name.trim();
      if (trimmed && trimmed !== workspace.name) await workspaces.rename(workspace.id, trimmed, { quiet: true });
      const chosenModel = model || null;
      if (chosenModel !== workspace.claudeModel) await workspaces.updateModel(workspace.id, chosenModel, { quiet: true });
      const configs = useProjectConfigStore.getState();
      for (const project of workspace.projects) {
        if (configs.isDirty(project.repoId)) await configs.save(project.repoId);
      }
      const runtimes = entries ? runtimeSet(entries) : initialRuntimes;
      if (!sameSet(runtimes, initialRuntimes)) {
        await reconfigureWorkspace(workspace.id, workspace.deviceId, [...runtimes]);
        toast.success(RECONFIGURED_TOAST, { duration: 6000 });
      } else {
        toast.success("Workspace settings saved");
      }
      onClose();
    } catch (e) {
      toast.error(failureText(e, "Save failed"));
    } finally {
      setSaving(false);
    }
  };

  const footer = (
    <>
      <Button variant="secondary" onClick={requestClose}>
        Cancel
      </Button>
      <Button loading={saving} onClick={() => void save()}>
        Save
      </Button>
    </>
  );

  return (
    <SettingsDialog
      open={open}
      onOpenChange={(next) => !next && requestClose()}
      className="max-h-[80vh]"
      sidebar={
        <SettingsSidebar
          heading="Settings"
          items={NAV_ITEMS}
          value={panel}
          onChange={(id) => setPanel(id as PanelId)}
        />
      }
    >
      <SettingsPanel title={panel === "general" ? "General" : "Config"} onClose={onClose} footer={footer}>
        {panel === "general" ? (
          <div className="flex flex-col gap-5">
            <div className="flex flex-col gap-1.5">
              <Label htmlFor={nameId}>Workspace name</Label>
              <Input id={nameId} value={name} onChange={(e) => setName(e.target.value)} />
            </div>
            <div className="flex flex-col gap-1.5">
              <Label>Claude default model</Label>
              <ModelSelect
                groups={CLAUDE_MODEL_GROUPS}
                value={model}
                onValueChange={setModel}
                aria-label="Claude default model"
              />
            </div>
            <DangerZone workspace={workspace} state={deletion} onStateChange={setDeletion} />
          </div>
        ) : entries === null ? (
          <p className="text-[13px] text-text-secondary">Loading project configuration…</p>
        ) : (
          <ProjectSetupAccordion projects={entries} onChange={changeEntries} platform={workspace.platform} />
        )}
      </SettingsPanel>
    </SettingsDialog>
  );
}

/** The workspace settings dialog, open while the address's `workspace-settings` names a listed workspace. */
export function WorkspaceSettingsDialogContainer({ workspaceId }: { workspaceId?: string }) {
  const listed = useWorkspacesStore((s) => (workspaceId ? s.workspaces.find((w) => w.id === workspaceId) : undefined));
  const removing = useRemovingWorkspace((s) => s.id);
  const dropParam = useDropSearchParam("workspace-settings");
  // While its removal awaits the cloud the workspace is out of the list; the dialog stays until
  // the answer (a refusal puts it back).
  const last = useRef<WorkspaceSummary | undefined>(undefined);
  if (listed) last.current = listed;
  const workspace = listed ?? (removing && removing === workspaceId ? last.current : undefined);

  useEffect(() => {
    if (workspaceId) void useWorkspacesStore.getState().hydrate();
  }, [workspaceId]);

  if (!workspace) return null;
  return <WorkspaceSettingsDialog open onClose={dropParam} workspace={workspace} />;
}
