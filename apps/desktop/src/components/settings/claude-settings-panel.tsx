// The settings dialog's Claude panel ("settings=claude"): the tool on this machine, whether the
// cloud service holds its token, team sharing and the default model. Preference changes show at
// once and reach the cloud service through the identity store's debounced update.
import { CLAUDE_MODEL_GROUPS, CLAUDE_MODELS } from "@quillbeck/protocol";
import { Button, ClaudePanel, toast } from "@quillbeck/ui";
import { useEffect } from "react";
import { useAuthStore } from "../../stores/auth";
import { useClaudeSetupStore } from "../../stores/claude-setup";

/** The model the panel shows while the user has chosen none: the recommended one. */
export const PANEL_DEFAULT_MODEL: string = (CLAUDE_MODELS.find((m) => m.recommended) ?? CLAUDE_MODELS[0])?.id ?? "";

async function reauthenticate(): Promise<void> {
  await useClaudeSetupStore.getState().authenticate();
  const { authStatus, error } = useClaudeSetupStore.getState();
  if (authStatus !== "authenticated" && error !== null) toast.error(error);
}

export function ClaudeSettingsPanel() {
  const localStatus = useClaudeSetupStore((s) => s.localStatus);
  const authStatus = useClaudeSetupStore((s) => s.authStatus);
  const appUser = useAuthStore((s) => s.appUser);
  const setPreference = useAuthStore((s) => s.setPreference);

  useEffect(() => {
    if (useClaudeSetupStore.getState().localStatus === null) void useClaudeSetupStore.getState().detectLocal();
  }, []);

  const hasToken = appUser?.hasClaudeToken === true;
  const authenticating = authStatus === "started";
  // The model in effect: the chosen preference, else what onboarding saved, else the default.
  const model = appUser?.preferences.defaultClaudeModel || appUser?.defaultClaudeModel || PANEL_DEFAULT_MODEL;

  return (
    <div data-panel="claude" className="flex flex-col">
      <ClaudePanel
        version={localStatus?.version ?? undefined}
        path={localStatus?.path ?? undefined}
        status={hasToken ? "auth" : "not-auth"}
        account={appUser?.email}
        shareWithTeam={appUser?.preferences.shareClaudeWithTeam ?? false}
        onShareChange={(share) => setPreference("shareClaudeWithTeam", share)}
        modelGroups={CLAUDE_MODEL_GROUPS}
        model={model}
        onModelChange={(id) => setPreference("defaultClaudeModel", id)}
      />
      {hasToken && (
        <div style={{ marginTop: 16 }}>
          <Button type="button" variant="outline" size="xs" loading={authenticating} onClick={() => void reauthenticate()}>
            {authenticating ? "Authenticating…" : "Re-authenticate Claude"}
          </Button>
        </div>
      )}
    </div>
  );
}
