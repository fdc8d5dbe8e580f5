// The onboarding screens' white card (480 px wide unless a step asks for more).
import type { ReactNode } from "react";

export function OnboardingCard({
  padding = 36,
  width = 480,
  children,
}: {
  padding?: number;
  width?: number;
  children: ReactNode;
}) {
  return (
    <div
      className="w-full"
      style={{ maxWidth: width, background: "#FFFFFF", border: "1px solid #E8E5E0", borderRadius: 12, padding }}
    >
      {children}
    </div>
  );
}
