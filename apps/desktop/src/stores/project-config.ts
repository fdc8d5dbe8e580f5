// Editable drafts of each project's saved default set-up (its configuration and its default
// environment set), and the saving of a wizard entry's set-up as those defaults.
//
// One save per repository runs at a time: a second save waits for the first and runs with the
// ids it stored, so two saves of a new draft never create two configurations; a load begun during
// a save waits for it, and so does a defaults save of the same repository. Variable values are
// secrets the user typed: nothing here logs a draft, a body or a value.
import type { SetupCommand } from "@quillbeck/protocol";
import { create } from "zustand";
import {
  createProjectConfig,
  createProjectEnv,
  listProjectConfigs,
  listProjectEnvs,
  patchProjectConfig,
  updateProjectConfig,
  updateProjectEnv,
  type ProjectConfigInput,
} from "../lib/api";
import { envVarsRecord, hashDraft, parseDotenv, type EnvVar } from "../lib/env-text";
import { createLogger } from "../lib/logger";
import { failureText, onUserChange } from "./user-scope";

const log = createLogger("project-config");

export interface ProjectConfigDraft {
  repoId: string;
  /** The saved configuration; null: the next save creates one. */
  configId: string | null;
  /** The environment set the draft's variables are saved to; null: the next save with variables creates one. */
  envSetId: string | null;
  /** Commands with client-side ids, which never leave the client. */
  setupCommands: SetupCommand[];
  runtimes: string[];
  services: string[];
  /** Empty when none. */
  devCommand: string;
  envVars: EnvVar[];
  /** The dirty-check key of the last loaded or saved state. */
  originalHash: string;
  loading: boolean;
  saving: boolean;
  error: string | null;
}

export type DraftPatch = Partial<Omit<ProjectConfigDraft, "repoId">>;

export interface ProjectConfigState {
  drafts: Record<string, ProjectConfigDraft>;
  hydrate(repoId: string): Promise<void>;
  setDraft(repoId: string, patch: DraftPatch): void;
  save(repoId: string): Promise<void>;
  discard(repoId: string): void;
  isDirty(repoId: string): boolean;
  /** Each id's `saving` (false without a draft); the same object while no value changes. */
  selectSavingMap(repoIds: readonly string[]): Record<string, boolean>;
}

function emptyDraft(repoId: string): ProjectConfigDraft {
  const fields = { setupCommands: [], runtimes: [], services: [], devCommand: "", envVars: [] };
  return {
    repoId,
    configId: null,
    envSetId: null,
    ...fields,
    originalHash: hashDraft(fields),
    loading: false,
    saving: false,
    error: null,
  };
}

/** The configuration body: empty lists, an empty dev command and an unset set id left out. */
export function configBody(
  fields: { commands: readonly string[]; runtimes: readonly string[]; services: readonly string[]; devCommand?: string },
  envSetId: string | null,
): ProjectConfigInput {
  const body: ProjectConfigInput = {};
  const commands = fields.commands.filter((c) => c.length > 0);
  if (commands.length > 0) body.setupCommands = commands;
  if (fields.runtimes.length > 0) body.runtimes = [...fields.runtimes];
  if (fields.services.length > 0) body.services = [...fields.services];
  if (fields.devCommand) body.devCommand = fields.devCommand;
  if (envSetId) body.envSetId = envSetId;
  return body;
}

const envSetBody = (vars: Record<string, string>) => ({ name: "default", isDefault: true, vars });

// The running (and queued) saves of each repository, as one chain.
const chains = new Map<string, Promise<void>>();

/** Runs `task` after every save of `repoId` already queued; its outcome is the caller's. */
function exclusive<T>(repoId: string, task: () => Promise<T>): Promise<T> {
  const before = chains.get(repoId) ?? Promise.resolve();
  const run = before.then(task);
  const tail = run.then(
    () => undefined,
    () => undefined,
  );
  chains.set(repoId, tail);
  void tail.then(() => {
    if (chains.get(repoId) === tail) chains.delete(repoId);
  });
  return run;
}

/** Resolves once no save of `repoId` is running or queued. */
async function savesSettled(repoId: string): Promise<void> {
  for (let chain = chains.get(repoId); chain; chain = chains.get(repoId)) await chain;
}

export const useProjectConfigStore = create<ProjectConfigState>()((set, get) => {
  /** Merges into an existing draft; a dropped draft stays dropped. */
  const update = (repoId: string, patch: DraftPatch) => {
    const draft = get().drafts[repoId];
    if (draft) set({ drafts: { ...get().drafts, [repoId]: { ...draft, ...patch } } });
  };

  // Per list of ids, the last map given, handed out again while its values stay the same.
  const savingMaps = new Map<string, { values: string; map: Record<string, boolean> }>();

  async function runSave(repoId: string): Promise<void> {
    const draft = get().drafts[repoId];
    if (!draft) throw new Error(`no draft for ${repoId}`);
    update(repoId, { saving: true, error: null });
    const hash = hashDraft(draft);
    let { configId, envSetId } = draft;
    try {
      const body = configBody(
        {
          commands: draft.setupCommands.map((c) => c.cmd),
          runtimes: draft.runtimes,
          services: draft.services,
          devCommand: draft.devCommand,
        },
        envSetId,
      );
      if (!configId) {
        configId = (await createProjectConfig(repoId, body)).id;
        update(repoId, { configId });
      } else {
        await updateProjectConfig(repoId, configId, body);
      }
      if (draft.envVars.some((v) => v.key)) {
        const setBody = envSetBody(envVarsRecord(draft.envVars));
        if (envSetId) {
          await updateProjectEnv(repoId, envSetId, setBody);
        } else {
          envSetId = (await createProjectEnv(repoId, setBody)).id;
          update(repoId, { envSetId });
          await patchProjectConfig(repoId, configId, envSetId);
        }
      }
      update(repoId, { configId, envSetId, originalHash: hash, saving: false });
    } catch (e) {
      const message = failureText(e, "save failed");
      log.warn("save failed", { repoId, message });
      update(repoId, { saving: false, error: message });
      throw e instanceof Error ? e : new Error(message);
    }
  }

  return {
    drafts: {},

    async hydrate(repoId) {
      const current = get().drafts[repoId];
      if (current?.loading) return;
      set({ drafts: { ...get().drafts, [repoId]: { ...(current ?? emptyDraft(repoId)), loading: true, error: null } } });
      try {
        await savesSettled(repoId);
        const [configs, envs] = await Promise.all([listProjectConfigs(repoId), listProjectEnvs(repoId, true)]);
        const config = configs[0];
        // The default set is the one shown and saved to, whichever set the configuration names.
        const envSet = envs[0];
        const fields = {
          setupCommands: (config?.setupCommands ?? []).map((cmd) => ({ id: crypto.randomUUID(), cmd })),
          runtimes: config?.runtimes ?? [],
          services: config?.services ?? [],
          devCommand: config?.devCommand ?? "",
          envVars: Object.entries(envSet?.vars ?? {}).map(([key, value]) => ({ key, value })),
        };
        update(repoId, {
          configId: config?.id ?? null,
          envSetId: envSet?.id ?? config?.envSetId ?? null,
          ...fields,
          originalHash: hashDraft(fields),
          loading: false,
          error: null,
        });
      } catch (e) {
        const message = failureText(e, "load failed");
        log.warn("load failed", { repoId, message });
        update(repoId, { loading: false, error: message });
      }
    },

    setDraft(repoId, patch) {
      const draft = get().drafts[repoId] ?? emptyDraft(repoId);
      set({ drafts: { ...get().drafts, [repoId]: { ...draft, ...patch } } });
    },

    save: (repoId) => exclusive(repoId, () => runSave(repoId)),

    discard(repoId) {
      if (!(repoId in get().drafts)) return;
      const { [repoId]: _dropped, ...rest } = get().drafts;
      set({ drafts: rest });
    },

    isDirty(repoId) {
      const draft = get().drafts[repoId];
      return draft !== undefined && hashDraft(draft) !== draft.originalHash;
    },

    selectSavingMap(repoIds) {
      const drafts = get().drafts;
      const map: Record<string, boolean> = {};
      for (const id of repoIds) map[id] = drafts[id]?.saving ?? false;
      const ids = JSON.stringify(repoIds);
      const values = JSON.stringify(Object.values(map));
      const cached = savingMaps.get(ids);
      if (cached?.values === values) return cached.map;
      savingMaps.set(ids, { values, map });
      return map;
    },
  };
});

onUserChange(() => useProjectConfigStore.setState({ drafts: {} }));

/** A wizard entry's set-up, as saved to its project's defaults. */
export interface ProjectDefaultsEntry {
  repoId: string;
  setupCommands?: readonly string[];
  runtimes: readonly string[];
  services: readonly string[];
  envContent?: string;
}

/**
 * Saves a wizard entry's set-up as its project's defaults: the configuration (created or
 * replaced) and the variables into the default environment set. Waits for a running draft save
 * of the same repository, and leaves a draft of it pointing at what now exists.
 */
export function saveProjectDefaults(entry: ProjectDefaultsEntry): Promise<void> {
  const commands = (entry.setupCommands ?? []).filter((c) => c.length > 0);
  const envContent = entry.envContent ?? "";
  const hasSetup = commands.length > 0 || entry.runtimes.length > 0 || entry.services.length > 0;
  if (!hasSetup && !envContent.trim()) return Promise.resolve();
  const { repoId } = entry;

  return exclusive(repoId, async () => {
    const first = (await listProjectConfigs(repoId))[0];
    let configId = first?.id ?? null;
    let envSetId = first?.envSetId ?? null;
    if (hasSetup) {
      const body = configBody({ commands, runtimes: entry.runtimes, services: entry.services }, envSetId);
      if (configId) await updateProjectConfig(repoId, configId, body);
      else configId = (await createProjectConfig(repoId, body)).id;
    }
    if (envContent.trim()) {
      const vars = envVarsRecord(parseDotenv(envContent));
      if (Object.keys(vars).length > 0) {
        const existing = (await listProjectEnvs(repoId, true))[0];
        if (existing) {
          await updateProjectEnv(repoId, existing.id, envSetBody(vars));
          envSetId = existing.id;
        } else {
          envSetId = (await createProjectEnv(repoId, envSetBody(vars))).id;
          if (!configId) {
            const body = configBody({ commands, runtimes: [], services: [] }, envSetId);
            configId = (await createProjectConfig(repoId, body)).id;
          } else {
            await patchProjectConfig(repoId, configId, envSetId);
          }
        }
      }
    }
    // A draft still about to create records would duplicate the ones just made.
    const draft = useProjectConfigStore.getState().drafts[repoId];
    if (draft && (!draft.configId || !draft.envSetId)) {
      useProjectConfigStore.getState().setDraft(repoId, {
        configId: draft.configId ?? configId,
        envSetId: draft.envSetId ?? envSetId,
      });
    }
  });
}
