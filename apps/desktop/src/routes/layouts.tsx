// The root layout (every route) and the signed-in area's layout.
import { Toaster } from "@quillbeck/ui";
import { Outlet, useNavigate, useSearch } from "@tanstack/react-router";
import { lazy, Suspense, useEffect } from "react";
import { anyCommand } from "../components/workspace/workspace-keys";
import { useGlobalDialogsStore } from "../stores/global-dialogs";
import { useOnboardingStore } from "../stores/onboarding";
import { onboardingStepPath } from "./onboarding-steps";

// The global dialogs and what fills them are a chunk of their own, loaded once the signed-in area
// shows; the area's screen does not wait for it.
const GlobalDialogs = lazy(() => import("../components/global-dialogs").then((m) => ({ default: m.GlobalDialogs })));

/** Window event that toggles the search dialog (sent by the file and diff editors). */
export const CMD_K_EVENT = "beck:cmd-k";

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

  useEffect(() => {
    const dialogs = useGlobalDialogsStore.getState();
    const onDocumentKey = (e: KeyboardEvent) => {
      if (e.key === "k" && anyCommand(e)) {
        e.preventDefault();
        dialogs.toggleSearch();
      }
    };
    const onWindowKey = (e: KeyboardEvent) => {
      if (e.key === "n" && anyCommand(e)) {
        e.preventDefault();
        dialogs.setAddProjectOpen(true);
      }
    };
    const onCmdK = () => dialogs.toggleSearch();
    document.addEventListener("keydown", onDocumentKey);
    window.addEventListener("keydown", onWindowKey);
    window.addEventListener(CMD_K_EVENT, onCmdK);
    return () => {
      document.removeEventListener("keydown", onDocumentKey);
      window.removeEventListener("keydown", onWindowKey);
      window.removeEventListener(CMD_K_EVENT, onCmdK);
    };
  }, []);

  return (
    <>
      <Outlet />
      <Suspense fallback={null}>
        <GlobalDialogs search={search} />
      </Suspense>
    </>
  );
}
