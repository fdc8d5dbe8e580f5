// The signed-in area's settings dialog, open while the address's `settings` parameter names a
// panel. The sidebar and the close button change only that parameter; every other one is kept.
import { SettingsDialog, SettingsPanel, SettingsSidebar } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { Bot, KeyRound, Link2, Palette, SlidersHorizontal, User, Users } from "lucide-react";
import type { ComponentType } from "react";
import { useAuthStore } from "../../stores/auth";
import type { SettingsPanel as SettingsPanelId } from "../../routes/search";
import { AccountPanel } from "./account-panel";
import { AppearancePanel } from "./appearance-panel";
import { ClaudeSettingsPanel } from "./claude-settings-panel";
import { GitSshPanel } from "./git-ssh/git-ssh-panel";
import { ConnectionsPanel } from "./connections-panel";
import { PreferencesPanel } from "./preferences-panel";
import { useDropSearchParam } from "./search-param";
import { TeamPanel } from "./team-panel";

interface PanelDef {
  id: SettingsPanelId;
  label: string;
  icon: ComponentType<{ "aria-hidden"?: boolean }>;
  Body: ComponentType;
}

export const SETTINGS_PANEL_DEFS: readonly PanelDef[] = [
  { id: "account", label: "Account", icon: User, Body: AccountPanel },
  { id: "team", label: "Team", icon: Users, Body: TeamPanel },
  { id: "connections", label: "Connections", icon: Link2, Body: ConnectionsPanel },
  { id: "git-ssh", label: "Git & SSH", icon: KeyRound, Body: GitSshPanel },
  { id: "claude", label: "Claude", icon: Bot, Body: ClaudeSettingsPanel },
  { id: "preferences", label: "Preferences", icon: SlidersHorizontal, Body: PreferencesPanel },
  { id: "appearance", label: "Appearance", icon: Palette, Body: AppearancePanel },
];

const NAV_ITEMS = SETTINGS_PANEL_DEFS.map(({ id, label, icon: Icon }) => ({
  id,
  label,
  icon: <Icon aria-hidden />,
}));

export function SettingsDialogContainer({ panel }: { panel?: SettingsPanelId }) {
  const navigate = useNavigate();
  const close = useDropSearchParam("settings");
  const def = SETTINGS_PANEL_DEFS.find((p) => p.id === panel);
  if (!def) return null;

  const choose = (id: string) => {
    void navigate({
      to: ".",
      search: ((prev: Record<string, unknown>) => ({ ...prev, settings: id })) as never,
      replace: true,
    });
  };
  const { Body } = def;

  return (
    <SettingsDialog
      open
      onOpenChange={(open) => {
        if (!open) close();
      }}
      className="h-[80vh]"
      sidebar={
        <SettingsSidebar
          items={NAV_ITEMS}
          value={def.id}
          onChange={choose}
          footer={
            <button
              type="button"
              onClick={() => void useAuthStore.getState().signOut()}
              className="w-full rounded-md px-2.5 py-[7px] text-left text-[13px] text-text-secondary hover:text-text-primary"
            >
              Sign out
            </button>
          }
        />
      }
    >
      <SettingsPanel title={def.label} onClose={close}>
        {/* Keyed by panel, so each showing starts afresh (a new invitation, fields read anew). */}
        <Body key={def.id} />
      </SettingsPanel>
    </SettingsDialog>
  );
}
