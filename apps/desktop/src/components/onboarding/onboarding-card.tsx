// The onboarding screens' white card (480 px wide).
import type { ReactNode } from "react";

export function OnboardingCard({ padding = 36, children }: { padding?: number; children: ReactNode }) {
  return (
    <div
      className="w-full"
      style={{ maxWidth: 480, background: "#FFFFFF", border: "1px solid #E8E5E0", borderRadius: 12, padding }}
    >
      {children}
    </div>
  );
}
