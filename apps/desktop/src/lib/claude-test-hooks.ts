// Journey hooks of the Claude set-up store, present only in builds whose `testHooks` setting is
// on: a script runs detection, installation and the sign-in as the screens do and reads the store.
import { useClaudeSetupStore, type ClaudeAuthStatus, type ClaudeLocalStatus } from "../stores/claude-setup";

export interface ClaudeSetupSnapshot {
  localStatus: ClaudeLocalStatus | null;
  installing: boolean;
  authStatus: ClaudeAuthStatus;
  error: string | null;
}

export interface ClaudeTestHooks {
  claudeDetectLocal(): Promise<ClaudeSetupSnapshot>;
  claudeInstall(): Promise<ClaudeSetupSnapshot>;
  claudeAuthenticate(): Promise<ClaudeSetupSnapshot>;
  claudeSetup(): ClaudeSetupSnapshot;
}

function snapshot(): ClaudeSetupSnapshot {
  const { localStatus, installing, authStatus, error } = useClaudeSetupStore.getState();
  return { localStatus, installing, authStatus, error };
}

export function claudeTestHooks(): ClaudeTestHooks {
  const store = () => useClaudeSetupStore.getState();
  return {
    claudeDetectLocal: () => store().detectLocal().then(snapshot),
    claudeInstall: () => store().install().then(snapshot),
    claudeAuthenticate: () => store().authenticate().then(snapshot),
    claudeSetup: snapshot,
  };
}
