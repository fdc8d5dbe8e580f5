// The create-team form's invitation rows: one e-mail per row, checked on every keystroke (an
// empty row is valid), as many rows as the user adds.
import { Input, Label } from "@quillbeck/ui";
import { z } from "zod";

export interface InviteRow {
  email: string;
  valid: boolean;
}

const emailRule = z.email();

export const inviteRow = (email = ""): InviteRow => ({
  email,
  valid: email === "" || emailRule.safeParse(email).success,
});

export function InviteMembersField({ value, onChange }: { value: InviteRow[]; onChange(rows: InviteRow[]): void }) {
  const setRow = (i: number, email: string) => onChange(value.map((row, j) => (j === i ? inviteRow(email) : row)));
  return (
    <div className="flex flex-col gap-2" data-field="invites">
      <Label>
        Invite Members <span className="font-normal text-[#9C9792]">(optional)</span>
      </Label>
      {value.map((row, i) => (
        <div key={i} className="flex items-center gap-2">
          <Input
            type="email"
            aria-label={`Invite e-mail ${i + 1}`}
            aria-invalid={!row.valid || undefined}
            placeholder="teammate@example.com"
            value={row.email}
            onChange={(e) => setRow(i, e.target.value)}
            style={row.valid ? undefined : { borderColor: "#E5484D" }}
            className="flex-1"
          />
          {value.length > 1 && (
            <button
              type="button"
              className="text-xs text-[#9C9792] hover:text-[#1A1A1A]"
              onClick={() => onChange(value.filter((_, j) => j !== i))}
            >
              Remove
            </button>
          )}
        </div>
      ))}
      <button
        type="button"
        className="self-start text-xs font-medium"
        style={{ color: "#2EA043" }}
        onClick={() => onChange([...value, inviteRow()])}
      >
        + Add another
      </button>
    </div>
  );
}
