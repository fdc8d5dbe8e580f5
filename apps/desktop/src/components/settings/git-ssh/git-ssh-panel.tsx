// The settings dialog's "Git & SSH" panel: the SSH keys the cloud service holds, the OAuth
// connections to Git providers, and the Git identity form.
import { ApiConnectionsSection } from "./api-connections-section";
import { GitIdentitySection } from "./git-identity-section";
import { SshKeysSection } from "./ssh-keys-section";

export function GitSshPanel() {
  return (
    <div data-panel="git-ssh" className="flex max-w-[640px] flex-col gap-8">
      <SshKeysSection />
      <ApiConnectionsSection />
      <GitIdentitySection />
    </div>
  );
}
