// The create-workspace wizard's state: the selected projects with their set-up, the hosting device
// and its VM configuration, the Claude model and source, the permissions, and the creation itself
// with its Git re-connection. Variables are secrets the user typed: nothing here logs an entry's
// `envContent` or the request body.
import {
  CLAUDE_MODELS,
  type ClaudeSource,
  type CreateWorkspaceProject,
  type CreateWorkspaceRequest,
  type Device,
  type Platform,
  type PlatformRequirements,
  type UnifiedRepo,
  type VmConfig,
} from "@quillbeck/protocol";
import { create } from "zustand";
import { createWorkspace, GitAuthError, listProjectConfigs } from "../lib/api";
import { openGitOAuth } from "../lib/auth-git-oauth";
import { createLogger } from "../lib/logger";
import { useAuthStore } from "./auth";
import { useDevicesStore } from "./devices";
import { saveProjectDefaults } from "./project-config";
import { failureText } from "./user-scope";
import { useWorkspacesStore } from "./workspaces";

const log = createLogger("workspace");

export interface ProjectEntry {
  repoId: string;
  fullName: string;
  provider: "github" | "gitlab";
  branch: string;
  sourceBranch?: string;
  envContent?: string;
  setupCommands?: string[];
  runtimes: string[];
  services: string[];
  saveConfigToDefaults: boolean;
}

export interface GitAuthErrorInfo {
  provider: string;
  repoFullName: string;
  connectionId: string | null;
  connectionName: string | null;
}

export const PLATFORM_REQUIREMENTS: Record<"darwin" | "darwin-ios", PlatformRequirements> = {
  darwin: {
    minVcpus: 2,
    minMemoryMb: 4096,
    minDiskGb: 25,
    description: "Auto-selected — macOS workspaces require at least 2 vCPUs, 4 GB RAM, and 25 GB disk",
  },
  "darwin-ios": {
    minVcpus: 2,
    minMemoryMb: 8192,
    minDiskGb: 60,
    description: "Auto-selected — macOS workspaces with iOS SDK require at least 2 vCPUs, 8 GB RAM, and 60 GB disk",
  },
};

/** Environment-file templates looked for in a repository, in order of preference. */
export const ENV_TEMPLATE_NAMES = [".env.example", ".env.sample", ".env.template"] as const;

/** Delay after the last edit of step 2 before a project's draft is saved. */
export const AUTOSAVE_DELAY_MS = 1500;

/** The minimum VM size the platform needs for these runtimes; none off macOS. */
export function getActiveRequirements(platform: Platform, runtimes: readonly string[]): PlatformRequirements | null {
  if (platform !== "darwin") return null;
  return runtimes.includes("ios") ? PLATFORM_REQUIREMENTS["darwin-ios"] : PLATFORM_REQUIREMENTS.darwin;
}

export function qualifies(config: VmConfig, req: PlatformRequirements): boolean {
  return config.vcpus >= req.minVcpus && config.memoryMb >= req.minMemoryMb && config.diskGb >= req.minDiskGb;
}

/** The smallest qualifying configuration: fewest vCPUs, then least memory, then list order. */
function smallestQualifying(configs: readonly VmConfig[], req: PlatformRequirements): VmConfig | undefined {
  let best: VmConfig | undefined;
  for (const c of configs) {
    if (!qualifies(c, req)) continue;
    if (!best || c.vcpus < best.vcpus || (c.vcpus === best.vcpus && c.memoryMb < best.memoryMb)) best = c;
  }
  return best;
}

const defaultConfig = (configs: readonly VmConfig[]): VmConfig | undefined => configs.find((c) => c.isDefault) ?? configs[0];

/** The runtimes of all selected projects together. */
export const allRuntimes = (projects: readonly ProjectEntry[]): string[] => projects.flatMap((p) => p.runtimes);

/** The workspace name: the last "/"-segment of each full name, in order, joined by "+". */
export function workspaceName(projects: readonly ProjectEntry[]): string {
  return projects.map((p) => p.fullName.split("/").pop() ?? p.fullName).join("+");
}

/** The preferred model when offered, else the recommended one, else the first. */
export function chooseModel(preferred: string | null | undefined): string {
  if (preferred && CLAUDE_MODELS.some((m) => m.id === preferred)) return preferred;
  return (CLAUDE_MODELS.find((m) => m.recommended) ?? CLAUDE_MODELS[0])?.id ?? "";
}

export interface WizardFields {
  currentStep: number;
  projects: ProjectEntry[];
  deviceId: string | null;
  vmConfigId: string | null;
  platform: Platform;
  claudeModel: string;
  isPrivate: boolean;
  claudeSource: ClaudeSource;
  allowPush: boolean;
  allowMemberEdits: boolean;
  creating: boolean;
  gitAuthError: GitAuthErrorInfo | null;
  reauthenticating: boolean;
}

/** The creation request of the wizard's state (absent values left out). */
export function buildCreateRequest(s: WizardFields & { deviceId: string }): CreateWorkspaceRequest {
  const projects = s.projects.map((p) => {
    const project: CreateWorkspaceProject = {
      repoId: p.repoId,
      provider: p.provider,
      fullName: p.fullName,
      branch: p.branch,
    };
    if (p.sourceBranch !== undefined) project.sourceBranch = p.sourceBranch;
    if (p.envContent !== undefined) project.envContent = p.envContent;
    if (p.setupCommands !== undefined) project.setupCommands = p.setupCommands;
    project.runtimes = p.runtimes;
    return project;
  });
  const services = [...new Set(s.projects.flatMap((p) => p.services))];
  const request: CreateWorkspaceRequest = {
    name: workspaceName(s.projects),
    deviceId: s.deviceId,
    platform: s.platform,
    projects,
    isPrivate: s.isPrivate,
    claudeSource: s.claudeSource,
    allowPush: s.allowPush,
    allowMemberProjectEdits: s.allowMemberEdits,
  };
  if (s.claudeModel) request.claudeModel = s.claudeModel;
  if (services.length > 0) request.services = services;
  if (s.vmConfigId) request.vmConfigId = s.vmConfigId;
  return request;
}

export interface CreateWorkspaceState extends WizardFields {
  setStep(n: number): void;
  setVmConfigId(id: string | null): void;
  setProject(repoId: string, patch: Partial<Omit<ProjectEntry, "repoId">>): void;
  reset(): void;
  dismissGitAuthError(): void;
  toggleProject(repo: UnifiedRepo): void;
  selectDevice(id: string): void;
  applyDefaults(): void;
  submit(): Promise<{ workspaceId: string }>;
  startGitReauth(): Promise<{ workspaceId: string }>;
  createDarwinVmConfig(): Promise<void>;
}

const initial = (): WizardFields => ({
  currentStep: 1,
  projects: [],
  deviceId: null,
  vmConfigId: null,
  platform: "linux",
  claudeModel: "",
  isPrivate: false,
  claudeSource: "owner",
  allowPush: true,
  allowMemberEdits: false,
  creating: false,
  gitAuthError: null,
  reauthenticating: false,
});

const gitAuthInfo = (e: GitAuthError): GitAuthErrorInfo => ({
  provider: e.provider,
  repoFullName: e.repoFullName,
  connectionId: e.connectionId,
  connectionName: e.connectionName,
});

export const useCreateWorkspaceStore = create<CreateWorkspaceState>()((set, get) => {
  // Bumped by every dismissal of the re-connection dialog: a re-connection begun before it ends
  // without submitting, whatever its sign-in later does.
  let reauthRound = 0;

  const devicesById = () => useDevicesStore.getState().entries;

  return {
    ...initial(),

    setStep: (currentStep) => set({ currentStep }),
    setVmConfigId: (vmConfigId) => set({ vmConfigId }),

    setProject(repoId, patch) {
      const { projects } = get();
      if (!projects.some((p) => p.repoId === repoId)) return;
      set({ projects: projects.map((p) => (p.repoId === repoId ? { ...p, ...patch } : p)) });
    },

    reset() {
      reauthRound++;
      set(initial());
    },

    dismissGitAuthError() {
      reauthRound++;
      set({ gitAuthError: null, reauthenticating: false });
    },

    toggleProject(repo) {
      const { projects } = get();
      if (projects.some((p) => p.repoId === repo.id)) {
        set({ projects: projects.filter((p) => p.repoId !== repo.id) });
        return;
      }
      const entry: ProjectEntry = {
        repoId: repo.id,
        fullName: repo.fullName,
        provider: repo.provider,
        branch: repo.defaultBranch,
        runtimes: [],
        services: [],
        saveConfigToDefaults: false,
      };
      set({ projects: [...projects, entry] });
      void listProjectConfigs(repo.id).then(
        (configs) => {
          const first = configs[0];
          if (!first) return;
          const patch: Partial<ProjectEntry> = {};
          if (first.runtimes?.length) patch.runtimes = [...first.runtimes];
          if (first.services?.length) patch.services = [...first.services];
          if (first.setupCommands?.length) patch.setupCommands = [...first.setupCommands];
          if (Object.keys(patch).length > 0) get().setProject(repo.id, patch);
        },
        () => undefined,
      );
    },

    selectDevice(id) {
      const { platform, projects } = get();
      const configs = devicesById()[id]?.vmConfigs ?? [];
      const req = getActiveRequirements(platform, allRuntimes(projects));
      const chosen = (req && smallestQualifying(configs, req)) || defaultConfig(configs);
      set({ deviceId: id, vmConfigId: chosen?.id ?? null });
    },

    applyDefaults() {
      const s = get();
      const patch: Partial<WizardFields> = {};
      if (!s.claudeModel) {
        const user = useAuthStore.getState().appUser;
        patch.claudeModel = chooseModel(user?.preferences?.defaultClaudeModel ?? user?.defaultClaudeModel);
      }
      if (!s.deviceId) {
        const { devices, localDeviceId } = useDevicesStore.getState();
        const candidates = devices.filter((d) => d.isOnline && (s.platform !== "darwin" || d.os === "darwin"));
        const device: Device | undefined = candidates.find((d) => d.id === localDeviceId) ?? candidates[0];
        if (device) {
          const req = getActiveRequirements(s.platform, allRuntimes(s.projects));
          const chosen = req ? smallestQualifying(device.vmConfigs, req) : defaultConfig(device.vmConfigs);
          patch.deviceId = device.id;
          patch.vmConfigId = chosen?.id ?? null;
        }
      }
      if (Object.keys(patch).length > 0) set(patch);
    },

    async submit() {
      const s = get();
      if (s.creating) throw new Error("Already creating");
      if (!s.deviceId) throw new Error("Please select a device to host this workspace.");
      set({ creating: true, gitAuthError: null });
      try {
        const workspace = await createWorkspace(buildCreateRequest({ ...s, deviceId: s.deviceId }));
        useWorkspacesStore.getState().add(workspace);
        const warnings: string[] = [];
        for (const p of get().projects) {
          if (!p.saveConfigToDefaults) continue;
          try {
            await saveProjectDefaults(p);
          } catch (e) {
            warnings.push(`${p.fullName}: ${failureText(e, "save failed")}`);
          }
        }
        // The logger prefixes "[workspace]"; the line carries full names and messages only.
        if (warnings.length > 0) log.warn("save-to-defaults warnings:", warnings);
        set({ creating: false });
        return { workspaceId: workspace.id };
      } catch (e) {
        if (e instanceof GitAuthError) set({ creating: false, gitAuthError: gitAuthInfo(e) });
        else set({ creating: false });
        throw e;
      }
    },

    async startGitReauth() {
      const error = get().gitAuthError;
      if (!error || get().reauthenticating) return { workspaceId: "" };
      const round = ++reauthRound;
      set({ reauthenticating: true });
      try {
        await openGitOAuth(error.provider === "github" ? "github" : "gitlab");
      } catch (e) {
        if (round !== reauthRound) return { workspaceId: "" };
        set({ reauthenticating: false });
        throw e;
      }
      if (round !== reauthRound) return { workspaceId: "" };
      set({ gitAuthError: null, reauthenticating: false });
      return get().submit();
    },

    async createDarwinVmConfig() {
      const { deviceId, platform, projects } = get();
      const runtimes = allRuntimes(projects);
      const req = getActiveRequirements(platform, runtimes);
      if (!deviceId || !req) return;
      await useDevicesStore.getState().createVmConfig(deviceId, {
        name: runtimes.includes("ios") ? "macOS + iOS SDK" : "macOS",
        vcpus: req.minVcpus,
        memoryMb: req.minMemoryMb,
        diskGb: req.minDiskGb,
      });
    },
  };
});
