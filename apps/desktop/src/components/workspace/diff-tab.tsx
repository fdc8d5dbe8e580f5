// A diff tab wired to the workspace view store: `staged` follows the project's first change of the
// path in the status; the whole-file buttons stage, unstage or revert and reload the status; the
// diff view itself is loaded lazily with the editor.
import { toast } from "@quillbeck/ui";
import { lazy, Suspense } from "react";
import { useWorkspaceView, useWorkspaceViewStore } from "../../stores/workspace-view";

const DiffEditor = lazy(() => import("./diff-editor"));

export interface DiffTabProps {
  /** The project's folder name. */
  project: string;
  /** The path inside the project. */
  path: string;
  readOnly: boolean;
  /** Opens "<project>/<path>" in the editor. */
  onOpenFile(path: string): void;
}

export function DiffTab({ project, path, readOnly, onOpenFile }: DiffTabProps) {
  const store = useWorkspaceViewStore();
  const change = useWorkspaceView((s) => s.gitProjects.find((p) => p.name === project)?.changes.find((c) => c.path === path));
  const deviceId = useWorkspaceView((s) => s.deviceId);
  const git = () => store.getState();
  const run = (what: string, act: () => Promise<void>) =>
    act().then(
      () => git().loadGit(),
      (e: unknown) => toast.error(`${what} failed: ${e instanceof Error && e.message ? e.message : "unknown"}`),
    );
  return (
    <Suspense fallback={null}>
      <DiffEditor
        filePath={path}
        projectPath={project}
        readOnly={readOnly}
        staged={change?.staged ?? false}
        {...(deviceId === undefined ? {} : { deviceId })}
        onStage={() => void run("Stage", () => git().stage(project, [path]))}
        onUnstage={() => void run("Unstage", () => git().unstage(project, [path]))}
        onRevert={change ? () => void run("Revert", () => git().revert(project, path, change.status, change.originalPath)) : undefined}
        onOpenFile={() => onOpenFile(`${project}/${path}`)}
        onHunkApplied={() => git().loadGit()}
      />
    </Suspense>
  );
}
