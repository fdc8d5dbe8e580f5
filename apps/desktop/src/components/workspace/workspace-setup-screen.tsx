// The workspace's set-up progress, as its daemon reports it: the four phases, the failure text,
// and a bar that eases towards the current percentage.
import { Alert, QuillbeckMark, VerticalStepper } from "@quillbeck/ui";
import { setupPercent, setupSteps } from "../../stores/workspace-view/setup-progress";
import { useWorkspaceView } from "../../stores/workspace-view/provider";

export function WorkspaceSetupScreen() {
  const setupStatus = useWorkspaceView((s) => s.setupStatus);
  const setupProgress = useWorkspaceView((s) => s.setupProgress);
  const setupError = useWorkspaceView((s) => s.setupError);
  const percent = setupPercent(setupStatus, setupProgress);

  return (
    <div data-testid="workspace-setup" className="flex h-full w-full items-center justify-center bg-[#FAFAF8]">
      <div className="flex w-[360px] flex-col gap-8">
        <QuillbeckMark size={48} className="self-center" />
        <VerticalStepper steps={setupSteps(setupStatus, setupProgress)} />
        {setupStatus === "failed" && (
          <Alert variant="danger" role="alert">
            {setupError ?? "Setup failed. Please try again."}
          </Alert>
        )}
        <div>
          <div
            role="progressbar"
            aria-label="Workspace set-up"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
            className="h-1 w-full overflow-hidden rounded-full bg-[#E8E5E0]"
          >
            <div className="h-full rounded-full bg-[#2EA043] transition-[width] duration-[600ms] ease-out" style={{ width: `${percent}%` }} />
          </div>
          <p className="mt-2 text-center text-[11px] text-[#9C9792]">VM assets are cached locally — subsequent workspaces start faster.</p>
        </div>
      </div>
    </div>
  );
}
