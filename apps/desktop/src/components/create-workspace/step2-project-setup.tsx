// Step 2 of the wizard: each selected project's set-up in the accordion, prefilled from the wizard
// entry, else the project's saved draft, else a copy of its environment template. Edits go into
// the drafts at once and are saved per project after a pause; `commit()` writes the entries back
// to the wizard and saves what changed right away. Leaving the step otherwise drops pending saves.
import { ProjectSetupAccordion, type ProjectSetupState } from "@quillbeck/ui";
import { useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { envEntryText, parseDotenv } from "../../lib/env-text";
import { AUTOSAVE_DELAY_MS, ENV_TEMPLATE_NAMES, useCreateWorkspaceStore, type ProjectEntry } from "../../stores/create-workspace";
import { useProjectConfigStore, type ProjectConfigDraft } from "../../stores/project-config";
import { useReposStore } from "../../stores/repositories";

export interface Step2Handle {
  commit(): void;
}

const freshCommands = (texts: readonly string[]) => texts.map((cmd) => ({ id: crypto.randomUUID(), cmd }));

/** The accordion entry of one project, from its wizard entry, its draft and its environment files. */
export function buildSetupEntry(
  entry: ProjectEntry,
  draft: ProjectConfigDraft | undefined,
  envFiles: readonly string[],
  index: number,
): ProjectSetupState {
  let commands = entry.setupCommands ? freshCommands(entry.setupCommands) : (draft?.setupCommands ?? []);
  if (commands.length === 0) {
    const template = ENV_TEMPLATE_NAMES.find((name) => envFiles.includes(name));
    if (template) commands = freshCommands([`cp ${template} .env`]);
  }
  return {
    id: entry.repoId,
    name: entry.fullName,
    enabled: true,
    expanded: index === 0,
    commands,
    envVars: entry.envContent?.trim() ? parseDotenv(entry.envContent) : (draft?.envVars ?? []),
    runtimes: entry.runtimes.length > 0 ? entry.runtimes : (draft?.runtimes ?? []),
    services: entry.services.length > 0 ? entry.services : (draft?.services ?? []),
    devCommand: draft?.devCommand ?? "",
  };
}

const configs = () => useProjectConfigStore.getState();

/** Saves the project's draft when it differs from what was last saved; a failure is ignored. */
function saveIfChanged(repoId: string): void {
  if (configs().isDirty(repoId)) void configs().save(repoId).catch(() => undefined);
}

function copyToDraft(p: ProjectSetupState): void {
  configs().setDraft(p.id, {
    setupCommands: p.commands,
    runtimes: p.runtimes,
    services: p.services,
    devCommand: p.devCommand,
    envVars: p.envVars,
  });
}

export function Step2ProjectSetup({ ref }: { ref?: Ref<Step2Handle> }) {
  const platform = useCreateWorkspaceStore((s) => s.platform);
  const [entries, setEntries] = useState<ProjectSetupState[] | null>(null);
  const entriesRef = useRef<ProjectSetupState[] | null>(null);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const ids = entries?.map((e) => e.id) ?? [];
  const saving = useProjectConfigStore((s) => s.selectSavingMap(ids));

  const cancelTimers = () => {
    for (const timer of timers.current.values()) clearTimeout(timer);
    timers.current.clear();
  };

  useEffect(() => {
    let live = true;
    const projects = useCreateWorkspaceStore.getState().projects;
    const repos = useReposStore.getState();
    void Promise.all(
      projects.flatMap((p) => [configs().hydrate(p.repoId), repos.fetchEnvFiles(p.repoId, p.branch)]),
    ).then(() => {
      if (!live) return;
      const { drafts } = configs();
      const { envFilesMap } = useReposStore.getState();
      const built = projects.map((p, i) => buildSetupEntry(p, drafts[p.repoId], envFilesMap[p.repoId]?.files ?? [], i));
      entriesRef.current = built;
      setEntries(built);
    });
    return () => {
      live = false;
      cancelTimers();
    };
  }, []);

  const onChange = (next: ProjectSetupState[]) => {
    entriesRef.current = next;
    setEntries(next);
    for (const p of next) {
      copyToDraft(p);
      const pending = timers.current.get(p.id);
      if (pending) clearTimeout(pending);
      timers.current.set(
        p.id,
        setTimeout(() => {
          timers.current.delete(p.id);
          saveIfChanged(p.id);
        }, AUTOSAVE_DELAY_MS),
      );
    }
  };

  useImperativeHandle(ref, () => ({
    commit() {
      cancelTimers();
      const wizard = useCreateWorkspaceStore.getState();
      for (const p of entriesRef.current ?? []) {
        wizard.setProject(p.id, {
          setupCommands: p.commands.map((c) => c.cmd).filter((cmd) => cmd.length > 0),
          envContent: envEntryText(p.envVars),
          runtimes: p.runtimes,
          services: p.services,
          saveConfigToDefaults: true,
        });
        copyToDraft(p);
        saveIfChanged(p.id);
      }
    },
  }));

  if (!entries) {
    return <div className="py-6 text-center text-[13px] text-[#6B6560]">Loading project configuration…</div>;
  }
  return (
    <ProjectSetupAccordion
      projects={entries.map((e) => ({ ...e, saving: saving[e.id] ?? false }))}
      onChange={onChange}
      platform={platform}
    />
  );
}
