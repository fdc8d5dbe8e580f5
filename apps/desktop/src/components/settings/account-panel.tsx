// The settings dialog's account panel: the display name (saved through the cloud service), the
// e-mail shown read-only, and the deletion of the account behind the platform's confirmation.
import { AccountPanel as KitAccountPanel, toast } from "@quillbeck/ui";
import { useState } from "react";
import { computeInitials } from "../../lib/compute-initials";
import { useAuthStore } from "../../stores/auth";
import { failureText } from "../../stores/user-scope";

/** The initials the avatar shows without a photo: of the name, else of the e-mail, else of "?". */
export function avatarInitials(name: string, email: string): string {
  const source = name.trim() || email.trim() || "?";
  return computeInitials(source);
}

export function deleteFailureText(e: unknown): string {
  const text = failureText(e, "Delete failed");
  return text.includes("owner_cannot_delete") ? "Transfer team ownership before deleting your account." : text;
}

export function AccountPanel() {
  const user = useAuthStore((s) => s.user);
  // Taken once when the panel opens; later reloads of the user never replace what is being typed.
  const [name, setName] = useState(() => {
    const { appUser, user: identity } = useAuthStore.getState();
    return appUser?.displayName || identity?.displayName || "";
  });
  const [email, setEmail] = useState(() => {
    const { appUser, user: identity } = useAuthStore.getState();
    return appUser?.email || identity?.email || "";
  });
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setSaving(true);
    try {
      await useAuthStore.getState().updateDisplayName(name);
      toast.success("Saved");
    } catch (e) {
      toast.error(failureText(e, "Save failed"));
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!window.confirm("Delete account permanently? This removes your team memberships.")) return;
    try {
      await useAuthStore.getState().deleteAccount();
    } catch (e) {
      toast.error(deleteFailureText(e));
      return;
    }
    toast.success("Account deleted");
  };

  return (
    <KitAccountPanel
      user={{ initials: avatarInitials(name, email), src: user?.photoURL ?? undefined, name, email }}
      onChangeAvatar={() => toast.info("Avatar upload coming soon")}
      onNameChange={setName}
      onEmailChange={setEmail}
      // Only the display name is saved, so the address is not offered for editing.
      emailReadOnly
      onSave={() => void save()}
      saving={saving}
      onDelete={() => void remove()}
    />
  );
}
