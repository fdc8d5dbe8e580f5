// The author name and e-mail for commits inside workspaces. The form only checks that both are
// filled in; nothing stores them yet, so "Save" reports nothing either.
import { Input } from "@quillbeck/ui";
import { useState } from "react";

export function GitIdentitySection() {
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const filled = name.trim() !== "" && email.trim() !== "";
  return (
    <section data-section="git-identity" className="flex flex-col gap-3">
      <h3 className="text-[14px] font-semibold text-text-primary">Git Identity</h3>
      <p className="text-[13px] text-text-muted">Author name and email used when making commits inside workspaces.</p>
      <label className="flex max-w-[400px] flex-col gap-1 text-[12px] font-medium text-text-secondary">
        Name
        <Input aria-label="Name" placeholder="Your Name" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="flex max-w-[400px] flex-col gap-1 text-[12px] font-medium text-text-secondary">
        Email
        <Input
          aria-label="Email"
          type="email"
          placeholder="you@example.com"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
      </label>
      <div>
        <button
          type="button"
          disabled={!filled}
          className="h-8 rounded-md bg-text-primary px-4 text-[12px] font-medium text-surface-elevated enabled:hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-50"
        >
          Save
        </button>
      </div>
    </section>
  );
}
