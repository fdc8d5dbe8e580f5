import { Avatar } from "../../primitives/avatar";
import { Input } from "../../primitives/input";
import { LabeledField } from "../../primitives/labeled-field";
import { cn } from "../../lib/cn";

export type AccountPanelUser = {
  initials: string;
  src?: string;
  name: string;
  email: string;
};

export type AccountPanelProps = {
  user: AccountPanelUser;
  onChangeAvatar: () => void;
  onNameChange: (name: string) => void;
  onEmailChange: (email: string) => void;
  onSave: () => void;
  saving?: boolean;
  onDelete: () => void;
  /** Shows the e-mail address without letting it be edited. */
  emailReadOnly?: boolean;
};

export function AccountPanel({
  user,
  onChangeAvatar,
  onNameChange,
  onEmailChange,
  onSave,
  saving = false,
  onDelete,
  emailReadOnly = false,
}: AccountPanelProps) {
  return (
    <div className="flex flex-col">
      <div className="mb-5 flex items-center gap-4 border-b border-border pb-5">
        <Avatar initials={user.initials} src={user.src} size={56} />
        <div className="flex min-w-0 flex-1 flex-col">
          <div className="truncate text-[14px] font-semibold text-text-primary">{user.name}</div>
          <div className="truncate text-[13px] text-text-muted">{user.email}</div>
        </div>
        <button
          type="button"
          onClick={onChangeAvatar}
          className="h-8 shrink-0 rounded-md border border-border px-3 text-[12px] font-medium text-text-secondary hover:bg-surface"
        >
          Change Avatar
        </button>
      </div>
      <div className="flex flex-col gap-[18px]">
        <LabeledField label="Full Name">
          <Input aria-label="Full Name" value={user.name} onChange={(e) => onNameChange(e.target.value)} />
        </LabeledField>
        <LabeledField label="Email">
          <Input
            aria-label="Email"
            type="email"
            value={user.email}
            readOnly={emailReadOnly}
            onChange={(e) => onEmailChange(e.target.value)}
            className={cn(emailReadOnly && "text-text-secondary")}
          />
        </LabeledField>
      </div>
      <div className="mt-7 flex items-center justify-between gap-3 border-t border-border pt-5">
        <button
          type="button"
          onClick={onDelete}
          className="h-[34px] rounded-[8px] border border-border px-3.5 text-[13px] font-medium text-danger hover:bg-danger/10"
        >
          Delete Account
        </button>
        <button
          type="button"
          onClick={onSave}
          disabled={saving}
          className={cn(
            "h-[34px] rounded-[8px] bg-text-primary px-4 text-[13px] font-medium text-surface-elevated enabled:hover:opacity-90",
            "disabled:cursor-not-allowed disabled:opacity-50",
          )}
        >
          {saving ? "Saving…" : "Save Changes"}
        </button>
      </div>
    </div>
  );
}
