// The Git view as the workspace page wires it: the Git sidebar on the Git slice's actions, the
// status reloaded after each stage, unstage, stage all, unstage all, discard, ignore, checkout and
// branch creation that succeeded (a failure shows nothing and skips it), and refresh as `loadGit`.
import { useStore } from "zustand";
import type { WorkspaceViewStore } from "../../stores/workspace-view/types";
import { SidebarGit } from "./sidebar-git";

export interface GitViewProps {
  store: WorkspaceViewStore;
  /** One folder name per project of the workspace. */
  projectPaths: string[];
  selectedFile: string | null;
  onSelectChange(project: string, path: string): void;
  onOpenFile(project: string, path: string): void;
}

export function GitView({ store, projectPaths, selectedFile, onSelectChange, onOpenFile }: GitViewProps) {
  const projects = useStore(store, (s) => s.gitProjects);
  const st = store.getState();
  const reloadAfter = (run: Promise<void>) => void run.then(() => st.loadGit(), () => {});
  return (
    <SidebarGit
      projects={projects}
      projectPaths={projectPaths}
      selectedFile={selectedFile}
      deviceId={st.deviceId}
      onSelectChange={onSelectChange}
      onOpenFile={onOpenFile}
      onStage={(b, p) => reloadAfter(st.stage(b, p))}
      onUnstage={(b, p) => reloadAfter(st.unstage(b, p))}
      onStageAll={(b) => reloadAfter(st.stageAll(b))}
      onUnstageAll={(b) => reloadAfter(st.unstageAll(b))}
      onRevert={(b, p, status, o) => reloadAfter(st.revert(b, p, status, o))}
      onIgnore={(b, p) => reloadAfter(st.ignore(b, p))}
      onCheckout={(b, r) => reloadAfter(st.checkoutRef(b, r))}
      onCreateBranch={(b, n, sp) => reloadAfter(st.createBranch(b, n, sp))}
      onCommit={st.commit}
      onAmend={st.amend}
      onPush={st.push}
      onPull={st.pull}
      onStash={st.stash}
      onStashPop={st.stashPop}
      onUndoCommit={st.undoCommit}
      onFetch={st.fetchRemote}
      onSync={st.sync}
      onLastCommitMessage={st.lastCommitMessage}
      onRefresh={st.loadGit}
    />
  );
}
