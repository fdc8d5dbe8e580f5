// The rows of the onboarding summary, from what the stores hold at the moment.
import { CLAUDE_MODELS, type Device, type GitConnection } from "@quillbeck/protocol";
import type { TeamSummary } from "../../lib/api";
import type { ClaudeLocalStatus } from "../../lib/claude";
import type { OnboardingResponse } from "../../stores/onboarding";

export interface SummaryRow {
  key: "team" | "device" | "claude" | "git";
  primary: string;
  secondary?: string;
}

export interface SummaryInputs {
  response: OnboardingResponse | null;
  team: TeamSummary | null;
  memberCount: number;
  devices: Pick<Device, "name" | "os">[];
  localStatus: ClaudeLocalStatus | null;
  authStatus: string;
  appUser: { hasClaudeToken: boolean; defaultClaudeModel: string | null } | null;
  connections: Pick<GitConnection, "provider" | "hasSshKey" | "hasOAuth">[];
  urlPrefix: string;
}

const count = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function summaryRows(s: SummaryInputs): SummaryRow[] {
  const rows: SummaryRow[] = [];
  const steps = s.response?.steps;

  if (steps?.team?.satisfied && s.team?.name) {
    rows.push({
      key: "team",
      primary: `Joined ${s.team.name}`,
      secondary:
        s.memberCount > 0 ? count(s.memberCount, "member") : s.team.slug ? `${s.urlPrefix}${s.team.slug}` : "Team workspace",
    });
  }

  const device = s.devices[s.devices.length - 1];
  if (steps?.device?.satisfied && device) {
    const os = device.os || "Online";
    rows.push({
      key: "device",
      primary: `${device.name || "Device"} provisioned`,
      secondary: steps.environment?.vmReady === true ? `VM runtime ready · ${os}` : os,
    });
  }

  if (s.localStatus?.installed && (s.authStatus === "authenticated" || s.appUser?.hasClaudeToken === true)) {
    const model = s.appUser?.defaultClaudeModel;
    const label = model ? (CLAUDE_MODELS.find((m) => m.id === model)?.label ?? model) : null;
    rows.push({
      key: "claude",
      primary: `Claude CLI${s.localStatus.version ? ` v${s.localStatus.version}` : ""} authenticated`,
      secondary: [label, "OAuth token stored"].filter(Boolean).join(" · "),
    });
  }

  if (s.connections.length > 0) {
    const providers = [...new Set(s.connections.map((c) => (c.provider === "github" ? "GitHub" : "GitLab")))];
    const keys = s.connections.filter((c) => c.hasSshKey).length;
    const parts = [keys > 0 ? count(keys, "SSH key") : null, s.connections.some((c) => c.hasOAuth) ? "OAuth authorized" : null];
    const shown = parts.filter(Boolean).join(" · ");
    rows.push({
      key: "git",
      primary: `${providers.join(" & ")} connected`,
      secondary: shown || count(s.connections.length, "connection"),
    });
  }
  return rows;
}
