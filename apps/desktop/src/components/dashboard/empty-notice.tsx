// A dashboard section's notice when it has nothing to list.
import type { ReactNode } from "react";

export function EmptyNotice({ title, text, actions }: { title: string; text: string; actions: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-border px-6 py-8 text-center">
      <p className="text-sm font-medium text-text-primary">{title}</p>
      <p className="max-w-sm text-xs text-text-secondary">{text}</p>
      <div className="mt-2 flex gap-2">{actions}</div>
    </div>
  );
}
