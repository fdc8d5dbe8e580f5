// The create-workspace wizard, open while the address's `dialog` is "create-workspace". Opening
// resets the wizard; `duplicate` copies a workspace's projects and starts on step 2, `repo`
// preselects one repository. Creating opens the new workspace's page with a Claude session.
import { CreateWorkspaceDialog } from "@quillbeck/ui";
import { toast } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useCallback, useEffect, useRef, type ReactNode } from "react";
import { GitAuthError } from "../../lib/api";
import { envEntryText } from "../../lib/env-text";
import { useCreateWorkspaceStore } from "../../stores/create-workspace";
import { useDevicesStore } from "../../stores/devices";
import { useProjectConfigStore } from "../../stores/project-config";
import { useReposStore } from "../../stores/repositories";
import { failureText } from "../../stores/user-scope";
import { useWorkspacesStore } from "../../stores/workspaces";
import { GitReauthDialog } from "./git-reauth-dialog";
import { Step1RepoPicker } from "./step1-repo-picker";
import { Step2ProjectSetup, type Step2Handle } from "./step2-project-setup";
import { Step3AccessSharing } from "./step3-access-sharing";

const STEPS = {
  1: {
    title: "Step 1 · Select Projects",
    subtitle: "Choose repositories and a base branch for each.",
    kbdHints: [
      { keys: "↑↓", label: "navigate" },
      { keys: "space", label: "select" },
      { keys: "tab", label: "branch" },
    ],
  },
  2: {
    title: "Step 2 · Configure Setup",
    subtitle: "Review setup commands and environment for each project.",
    kbdHints: [
      { keys: "tab", label: "project" },
      { keys: "↑↓", label: "items" },
      { keys: "↵", label: "edit" },
      { keys: "⌥↑↓", label: "move" },
    ],
  },
  3: {
    title: "Step 3 · Access & Sharing",
    subtitle: "Configure identity, permissions, and visibility for this workspace.",
    kbdHints: [
      { keys: "↑↓", label: "navigate" },
      { keys: "↵", label: "toggle" },
      { keys: "⌘↵", label: "create" },
    ],
  },
} as const;

const wizard = () => useCreateWorkspaceStore.getState();

/** Fills the wizard with the projects of an existing workspace; false when it is not listed. */
async function loadDuplicate(workspaceId: string, stillCurrent: () => boolean): Promise<void> {
  const workspaces = useWorkspacesStore.getState();
  if (workspaces.loadedAt === null) await workspaces.hydrate();
  const source = useWorkspacesStore.getState().workspaces.find((w) => w.id === workspaceId);
  if (!source || !stillCurrent()) return;
  await useReposStore.getState().hydrate();
  const configs = useProjectConfigStore.getState();
  await Promise.all(source.projects.map((p) => configs.hydrate(p.repoId)));
  if (!stillCurrent()) return;
  const repos = useReposStore.getState().repos;
  const drafts = useProjectConfigStore.getState().drafts;
  for (const project of source.projects) {
    const repo = repos.find((r) => r.id === project.repoId);
    if (!repo) continue;
    const draft = drafts[repo.id];
    wizard().toggleProject(repo);
    const envContent = envEntryText(draft?.envVars ?? []);
    wizard().setProject(repo.id, {
      branch: repo.defaultBranch,
      runtimes: project.runtimes?.length ? [...project.runtimes] : [...(draft?.runtimes ?? [])],
      setupCommands: (draft?.setupCommands ?? []).map((c) => c.cmd),
      ...(envContent ? { envContent } : {}),
    });
  }
  wizard().setStep(2);
}

/** The dialog's inset and scrolling for the steps that do not bring their own (the picker does). */
function StepBody({ children }: { children: ReactNode }) {
  return <div className="max-h-[400px] min-h-0 overflow-y-auto px-7 pb-4">{children}</div>;
}

export function CreateWorkspaceDialogContainer({
  open,
  repo,
  duplicate,
}: {
  open: boolean;
  repo?: string;
  duplicate?: string;
}) {
  const navigate = useNavigate();
  const s = useCreateWorkspaceStore();
  const devices = useDevicesStore((d) => d.devices);
  const step2 = useRef<Step2Handle>(null);
  const opening = useRef(0);

  useEffect(() => {
    if (!open) return;
    const round = ++opening.current;
    const stillCurrent = () => opening.current === round;
    wizard().reset();
    void useDevicesStore.getState().refresh();
    if (duplicate) {
      void loadDuplicate(duplicate, stillCurrent);
    } else if (repo) {
      void useReposStore
        .getState()
        .hydrate()
        .then(() => {
          const found = useReposStore.getState().repos.find((r) => r.id === repo);
          if (found && stillCurrent() && !wizard().projects.some((p) => p.repoId === repo)) wizard().toggleProject(found);
        });
    }
  }, [open, repo, duplicate]);

  const close = useCallback(() => {
    opening.current++;
    void navigate({
      to: ".",
      search: ((prev: Record<string, unknown>) => ({
        ...prev,
        dialog: undefined,
        repo: undefined,
        duplicate: undefined,
      })) as never,
      replace: true,
    });
  }, [navigate]);

  const openWorkspace = (workspaceId: string) => {
    if (!workspaceId) return;
    void navigate({ to: "/workspaces/$id", params: { id: workspaceId }, search: { action: "create-claude" } as never });
  };

  const create = async () => {
    try {
      const { workspaceId } = await wizard().submit();
      openWorkspace(workspaceId);
    } catch (e) {
      if (e instanceof GitAuthError) return;
      toast.error(failureText(e, "Create failed"));
    }
  };

  const reconnect = async () => {
    try {
      openWorkspace((await wizard().startGitReauth()).workspaceId);
    } catch (e) {
      if (e instanceof GitAuthError) return;
      toast.error(failureText(e, "Failed to re-authenticate"));
    }
  };

  const step = (s.currentStep === 2 || s.currentStep === 3 ? s.currentStep : 1) as 1 | 2 | 3;
  const texts = STEPS[step];
  const leave = (to: number) => {
    if (step === 2) step2.current?.commit();
    wizard().setStep(to);
  };
  const primaryDisabled =
    step === 1
      ? s.projects.length === 0 || s.projects.some((p) => !p.branch.trim())
      : step === 3
        ? !devices.some((d) => d.isOnline)
        : false;
  const deviceName = devices.find((d) => d.id === s.deviceId)?.name;

  return (
    <>
      <CreateWorkspaceDialog
        open={open}
        onOpenChange={(next) => {
          if (!next) close();
        }}
        currentStep={step}
        totalSteps={3}
        title={texts.title}
        subtitle={texts.subtitle}
        kbdHints={[...texts.kbdHints]}
        summary={step === 1 ? `${s.projects.length} selected` : undefined}
        onBack={step > 1 ? () => leave(step - 1) : undefined}
        onNext={step < 3 ? () => leave(step + 1) : undefined}
        onCreate={step === 3 ? () => void create() : undefined}
        primaryDisabled={primaryDisabled}
        creating={s.creating}
        creatingSubtitle={deviceName ? `Preparing workspace on ${deviceName}…` : undefined}
      >
        {open && step === 1 && <Step1RepoPicker />}
        {open && step === 2 && (
          <StepBody>
            <Step2ProjectSetup ref={step2} />
          </StepBody>
        )}
        {open && step === 3 && (
          <StepBody>
            <Step3AccessSharing />
          </StepBody>
        )}
      </CreateWorkspaceDialog>
      {open && (
        <GitReauthDialog
          error={s.gitAuthError}
          reauthenticating={s.reauthenticating}
          onCancel={() => wizard().dismissGitAuthError()}
          onReconnect={() => void reconnect()}
        />
      )}
    </>
  );
}
