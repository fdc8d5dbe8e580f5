import type { Platform } from "@quillbeck/protocol";
import { ChevronDown, ChevronRight, Loader2 } from "lucide-react";
import { RuntimeBadge } from "../components/badges";
import { LabeledField } from "../primitives/labeled-field";
import { Chip } from "../primitives/marks";
import { Switch } from "../primitives/switch";
import { effectiveRuntimes } from "./catalog";
import { CommandList } from "./command-list";
import { DevCommandField } from "./dev-command-field";
import { EnvVarGrid } from "./env-var-grid";
import { RuntimePicker } from "./runtime-picker";
import { ServicePicker } from "./service-picker";
import { applyServiceChange } from "./service-variables";
import { projectSetupSummary } from "./setup-summary";
import type { ProjectSetupState } from "./types";

export type ProjectSetupAccordionProps = {
  projects: ProjectSetupState[];
  onChange: (projects: ProjectSetupState[]) => void;
  platform?: Platform;
};

export function ProjectSetupAccordion({ projects, onChange, platform }: ProjectSetupAccordionProps) {
  // Only the changed project becomes a new object; the others are passed on as they are.
  const change = (id: string, fields: Partial<ProjectSetupState>) =>
    onChange(projects.map((project) => (project.id === id ? { ...project, ...fields } : project)));
  return (
    <div className="flex flex-col gap-2">
      {projects.map((project) => (
        <ProjectCard key={project.id} project={project} platform={platform} change={(fields) => change(project.id, fields)} />
      ))}
    </div>
  );
}

function ProjectCard({
  project,
  platform,
  change,
}: {
  project: ProjectSetupState;
  platform?: Platform;
  change: (fields: Partial<ProjectSetupState>) => void;
}) {
  const runtimes = effectiveRuntimes(project.runtimes, platform);
  return (
    <div data-testid="project-setup" className="overflow-hidden rounded-lg border border-border bg-surface-elevated">
      <div className="flex h-10 items-center gap-2 px-3">
        <button
          type="button"
          aria-label={project.expanded ? "Collapse project" : "Expand project"}
          aria-expanded={project.expanded}
          onClick={() => change({ expanded: !project.expanded })}
          className="text-text-secondary hover:text-text-primary"
        >
          {project.expanded ? (
            <ChevronDown aria-hidden="true" className="size-3.5" />
          ) : (
            <ChevronRight aria-hidden="true" className="size-3.5" />
          )}
        </button>
        <span className="min-w-0 flex-1 truncate text-[14px] font-medium text-text-primary">{project.name}</span>
        {runtimes.length > 0 && (
          <span className="flex shrink-0 gap-1">
            {runtimes.map((id) => (
              <RuntimeBadge key={id} runtime={id} size="sm" />
            ))}
          </span>
        )}
        <Chip className="shrink-0">
          {project.saving && <Loader2 aria-label="Saving" className="size-2.5 animate-spin" />}
          {projectSetupSummary({ ...project, runtimes })}
        </Chip>
        <Switch
          aria-label={`Set up ${project.name}`}
          checked={project.enabled}
          onCheckedChange={(enabled) => change({ enabled })}
        />
      </div>
      {project.expanded && (
        <div className="flex flex-col gap-4 border-t border-border p-3">
          <LabeledField label="Runtimes">
            <RuntimePicker selected={project.runtimes} platform={platform} onChange={(next) => change({ runtimes: next })} />
          </LabeledField>
          <LabeledField label="Services">
            <ServicePicker
              selected={project.services}
              onChange={(next) =>
                change({ services: next, envVars: applyServiceChange(project.envVars, project.services, next) })
              }
            />
          </LabeledField>
          <LabeledField label="Setup commands">
            <CommandList
              items={project.commands}
              onChange={(commands) => change({ commands })}
              onAdd={() => change({ commands: [...project.commands, { id: crypto.randomUUID(), cmd: "" }] })}
            />
          </LabeledField>
          <DevCommandField value={project.devCommand} onChange={(devCommand) => change({ devCommand })} />
          <LabeledField label="Environment variables">
            <EnvVarGrid
              items={project.envVars}
              onChange={(envVars) => change({ envVars })}
              onAdd={() => change({ envVars: [...project.envVars, { key: "", value: "" }] })}
            />
          </LabeledField>
        </div>
      )}
    </div>
  );
}
