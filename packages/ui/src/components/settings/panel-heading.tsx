import type { ReactNode } from "react";

/** The section heading of the preferences and Claude panels. */
export function PanelHeading({ children }: { children: ReactNode }) {
  return <h3 className="mb-3 text-[13px] font-semibold text-text-primary">{children}</h3>;
}
