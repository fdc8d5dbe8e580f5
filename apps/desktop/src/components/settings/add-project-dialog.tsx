// Adding a repository by its SSH address, with one of the user's SSH connections to the address's
// Git host. The field, the notice and the loaded connections outlive a closing.
import { parseManualSshAddress } from "@quillbeck/protocol";
import {
  Alert,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
} from "@quillbeck/ui";
import { useEffect, useId } from "react";
import { create } from "zustand";
import { addManualRepo, listSshKeys, ManualRepoError, type StoredSshKey } from "../../lib/api";
import { settings } from "../../lib/config";
import { failureText } from "../../stores/user-scope";

/** Git host (lower case) to provider, from the build settings: the GitHub host, then the GitLab host. */
export function providerOfHost(host: string, hosts: readonly string[] = settings.gitSshHosts): string | null {
  const wanted = host.toLowerCase();
  const providers = ["github", "gitlab"];
  for (let i = 0; i < providers.length; i++) {
    if (hosts[i] && hosts[i]!.toLowerCase() === wanted) return providers[i]!;
  }
  return null;
}

interface AddProjectFormState {
  url: string;
  notice: string | null;
  connections: StoredSshKey[];
  loadError: boolean;
  sending: boolean;
}

// What the dialog keeps between openings.
const useAddProjectForm = create<AddProjectFormState>()(() => ({
  url: "",
  notice: null,
  connections: [],
  loadError: false,
  sending: false,
}));

export function AddProjectDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { url, notice, connections, loadError, sending } = useAddProjectForm();
  const fieldId = useId();

  useEffect(() => {
    if (!open) return;
    let current = true;
    listSshKeys().then(
      (list) => current && useAddProjectForm.setState({ connections: list, loadError: false }),
      () => current && useAddProjectForm.setState({ loadError: true }),
    );
    return () => {
      current = false;
    };
  }, [open]);

  const address = parseManualSshAddress(url);
  const provider = address ? providerOfHost(address.host) : null;
  const connection = provider ? connections.find((c) => c.provider === provider) : undefined;

  const add = async () => {
    if (!address || !connection) return;
    useAddProjectForm.setState({ sending: true, notice: null });
    try {
      await addManualRepo({ name: address.name, sshUrl: url, connectionId: connection.id, provider: connection.provider });
      useAddProjectForm.setState({ sending: false });
      onClose();
    } catch (e) {
      const message =
        e instanceof ManualRepoError ? (e.reason ?? "Failed to add project") : failureText(e, "Failed to add project");
      useAddProjectForm.setState({ sending: false, notice: message });
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="w-[480px] max-w-[calc(100vw-2rem)]">
        <DialogHeader>
          <DialogTitle>Add Project</DialogTitle>
          <DialogDescription>Add a repository manually by SSH URL.</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          {loadError && <Alert variant="danger">Failed to load SSH connections</Alert>}
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={fieldId}>SSH URL</Label>
            <Input
              id={fieldId}
              value={url}
              autoComplete="off"
              spellCheck={false}
              placeholder={`git@${settings.gitSshHosts[0] ?? "github.com"}:org/repo.git`}
              onChange={(e) => useAddProjectForm.setState({ url: e.target.value })}
            />
          </div>
          {address &&
            (connection ? (
              <p data-testid="ssh-key-line" className="text-[13px] text-text-secondary">
                SSH Key: {address.host} — {connection.providerUserId ?? connection.sshKeyFingerprint}
              </p>
            ) : (
              <p data-testid="ssh-key-line" className="text-[13px] text-danger">
                No SSH key for {address.host}. Add one in Settings.
              </p>
            ))}
          {notice && <Alert variant="danger">{notice}</Alert>}
        </div>
        <DialogFooter>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={!address || !connection || sending} onClick={() => void add()}>
            {sending ? "Adding..." : "Add Project"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
