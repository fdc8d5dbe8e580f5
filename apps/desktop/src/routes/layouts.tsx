// The root layout (every route) and the signed-in area's layout.
import { Toaster } from "@quillbeck/ui";
import { Outlet, useNavigate, useSearch } from "@tanstack/react-router";
import { lazy, Suspense, useEffect } from "react";
import { useOnboardingStore } from "../stores/onboarding";
import { useAppLayoutKeys } from "./app-layout-keys";
import { onboardingStepPath } from "./onboarding-steps";

// The global dialogs and what fills them are a chunk of their own, loaded once the signed-in area
// shows; the area's screen does not wait for it.
const GlobalDialogs = lazy(() => import("../components/global-dialogs").then((m) => ({ default: m.GlobalDialogs })));

export { CMD_K_EVENT } from "./app-layout-keys";

export function RootLayout() {
  return (
    <>
      <Outlet />
      <Toaster />
    </>
  );
}

export function AppLayout() {
  const navigate = useNavigate();
  const search = useSearch({ from: "/_app" });
  const completed = useOnboardingStore((s) => s.response?.completed);
  const nextStep = useOnboardingStore((s) => s.response?.nextStep);

  // Onboarding turning incomplete (another user's cached state replaced, say) leaves the area.
  useEffect(() => {
    if (completed === false) void navigate({ to: onboardingStepPath(nextStep) });
  }, [completed, nextStep, navigate]);

  useAppLayoutKeys();

  return (
    <>
      <Outlet />
      <Suspense fallback={null}>
        <GlobalDialogs search={search} />
      </Suspense>
    </>
  );
}
