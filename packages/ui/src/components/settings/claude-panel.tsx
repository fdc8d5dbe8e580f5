import { SwitchRow } from "../../primitives/switch";
import { ClaudeStatusCard, type ClaudeStatusCardProps } from "./claude-status-card";
import { ModelSelect } from "./model-select";
import { PanelHeading } from "./panel-heading";
import type { ModelGroups } from "./types";

export type ClaudePanelProps = ClaudeStatusCardProps & {
  shareWithTeam: boolean;
  onShareChange: (share: boolean) => void;
  /** The default-model picker shows only when all three are given. */
  modelGroups?: ModelGroups;
  model?: string;
  onModelChange?: (modelId: string) => void;
};

export function ClaudePanel({
  version,
  path,
  status,
  account,
  shareWithTeam,
  onShareChange,
  modelGroups,
  model,
  onModelChange,
}: ClaudePanelProps) {
  return (
    <div className="flex flex-col">
      <div className="mb-6">
        <ClaudeStatusCard version={version} path={path} status={status} account={account} />
      </div>
      <section>
        <PanelHeading>Team Sharing</PanelHeading>
        <SwitchRow
          title="Share Claude with team"
          description="Allow team members using this device to access your Claude subscription"
          checked={shareWithTeam}
          onCheckedChange={onShareChange}
        />
      </section>
      {modelGroups && model && onModelChange && (
        <section className="mt-5">
          <PanelHeading>Default Model</PanelHeading>
          <ModelSelect groups={modelGroups} value={model} onValueChange={onModelChange} aria-label="Default Model" />
        </section>
      )}
    </div>
  );
}
