// The frame of the sign-in screens: a light dot-grid page (whatever the theme) with one card.
import { Link, useLocation } from "@tanstack/react-router";
import type { ReactNode } from "react";
import { BrandMark } from "./brand-mark";

const TABS = [
  { to: "/login", label: "Sign In" },
  { to: "/register", label: "Register" },
] as const;

export function AuthLayout({ showTabs = true, children }: { showTabs?: boolean; children: ReactNode }) {
  const path = useLocation({ select: (l) => l.pathname });
  return (
    <main
      data-screen="auth"
      className="relative flex min-h-screen items-center justify-center p-4"
      style={{ background: "#F8F7F5" }}
    >
      <div
        aria-hidden="true"
        className="pointer-events-none absolute inset-0"
        style={{
          backgroundImage: "radial-gradient(circle, #E0DDD8 1px, transparent 1px)",
          backgroundSize: "28px 28px",
          opacity: 0.5,
        }}
      />
      <div
        className="relative w-full"
        style={{
          maxWidth: 440,
          background: "#FFFFFF",
          border: "1px solid #E8E5E0",
          borderRadius: 12,
          boxShadow: "0 1px 8px rgba(0, 0, 0, 0.03)",
          padding: 40,
          color: "#1A1A1A",
        }}
      >
        <div style={{ marginBottom: 32 }}>
          <BrandMark />
        </div>
        {showTabs && (
          <nav className="mb-6 flex" style={{ borderBottom: "1px solid #E8E5E0" }}>
            {TABS.map((tab) => {
              const current = path === tab.to;
              return (
                <Link
                  key={tab.to}
                  to={tab.to}
                  aria-current={current ? "page" : undefined}
                  className="flex-1 pb-2.5 text-center text-sm"
                  style={{
                    color: current ? "#1A1A1A" : "#9C9792",
                    fontWeight: current ? 600 : 400,
                    borderBottom: current ? "2px solid #1A1A1A" : "2px solid transparent",
                    marginBottom: -1,
                  }}
                >
                  {tab.label}
                </Link>
              );
            })}
          </nav>
        )}
        {children}
      </div>
    </main>
  );
}
