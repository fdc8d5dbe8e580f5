import type { SetupCommand } from "@quillbeck/protocol";
import { cn } from "../lib/cn";
import { Dialog, DialogContent, DialogTitle } from "../primitives/dialog";
import { Chip } from "../primitives/marks";
import { CommandList } from "./command-list";
import { DevCommandField } from "./dev-command-field";
import { EnvVarGrid } from "./env-var-grid";
import type { EnvVar } from "./types";

export type ProjectSettingsDialogProps = {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  projectName: string;
  commands: SetupCommand[];
  onCommandsChange: (commands: SetupCommand[]) => void;
  onCommandAdd: () => void;
  devCommand: string;
  onDevCommandChange: (value: string) => void;
  envVars: EnvVar[];
  onEnvVarsChange: (envVars: EnvVar[]) => void;
  onEnvVarAdd: () => void;
  onSave: () => void;
  onCancel: () => void;
  saving?: boolean;
};

export function ProjectSettingsDialog({
  open,
  onOpenChange,
  projectName,
  commands,
  onCommandsChange,
  onCommandAdd,
  devCommand,
  onDevCommandChange,
  envVars,
  onEnvVarsChange,
  onEnvVarAdd,
  onSave,
  onCancel,
  saving = false,
}: ProjectSettingsDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined} className="w-[560px] max-w-[calc(100vw-2rem)] gap-0 p-0">
        <div className="flex min-w-0 items-center gap-2 px-6 pt-5 pb-4 pr-12">
          <DialogTitle className="min-w-0 truncate text-[16px] font-semibold leading-normal tracking-normal text-text-primary">
            {projectName}
          </DialogTitle>
          <Chip className="shrink-0">Settings</Chip>
        </div>
        <div className="flex flex-col gap-5 px-6 pb-4">
          <CommandList items={commands} onChange={onCommandsChange} onAdd={onCommandAdd} />
          <DevCommandField value={devCommand} onChange={onDevCommandChange} />
          <EnvVarGrid items={envVars} onChange={onEnvVarsChange} onAdd={onEnvVarAdd} />
        </div>
        <div className="flex justify-end gap-2 border-t border-border px-6 py-3">
          <button
            type="button"
            onClick={onCancel}
            className="h-8 rounded-md px-3 text-[12px] font-medium text-text-secondary hover:text-text-primary"
          >
            Cancel
          </button>
          <button
            type="button"
            onClick={onSave}
            disabled={saving}
            className={cn(
              "h-8 rounded-md bg-text-primary px-3 text-[12px] font-medium text-surface-elevated hover:opacity-90",
              "disabled:cursor-not-allowed disabled:opacity-50",
            )}
          >
            {saving ? "Saving…" : "Save"}
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
