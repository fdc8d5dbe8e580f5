// The workspace page inside its view store: top bar, settings menu, banners, the set-up screen or
// the sidebar and tabs, the page's keys and its remembered layout.
import type { WorkspaceSummary } from "@quillbeck/protocol";
import { FOCUS_WORKSPACE_NAME_EVENT, WorkspaceTopBar, type WorkspaceStatusOverride } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { useDaemonStore } from "../../stores/daemon";
import { useDaemonPoolStore } from "../../stores/daemon-pool";
import { useTeamStore } from "../../stores/team";
import { useWorkspacesStore } from "../../stores/workspaces";
import { useWorkspaceView, useWorkspaceViewStore } from "../../stores/workspace-view";
import { selectGitDecorations } from "../../stores/workspace-view/git-slice";
import { CloseTabDialog } from "./close-tab-dialog";
import { DiffTab } from "./diff-tab";
import { SessionTerminal } from "./session-terminal";
import { SidebarDevices } from "./sidebar-devices";
import { SettingsMenu } from "./workspace-settings-menu";
import { SidebarIconBar, type SidebarView } from "./sidebar-icon-bar";
import { TabStrip } from "./tab-strip";
import { useSetupScreen } from "./use-setup-screen";
import { usePageKeys } from "./use-page-keys";
import { WorkspaceContent } from "./workspace-content";
import { FOCUS_SEARCH_INPUT_EVENT } from "./workspace-keys";
import { expandedDirsOf, readWorkspaceLayout, writeWorkspaceLayout } from "./workspace-layout";
import { WorkspaceSetupScreen } from "./workspace-setup-screen";
import {
  closeQuestion,
  closeTab,
  diffTabId,
  fileTabId,
  newSessionId,
  openTab,
  pushRecent,
  visibleTabs,
  type TabState,
} from "./workspace-tabs";
import { WorkspaceUpdateBanner } from "./workspace-update-banner";
import { useCompletionChime } from "./completion-chime";
import { ReauthDialog } from "./reauth-dialog";
import { SidebarTunnels } from "./sidebar-tunnels";
import { StaleCredentialsNotice } from "./stale-credentials-notice";
import { forgetEditorState } from "./editor-state-cache";
import { FileEditor } from "./file-editor";
import { ImagePreview } from "./image-preview";
import { SidebarFiles } from "./sidebar-files";
import { QuickOpenPalette, SearchSidebar } from "./search-view";
import { GitView } from "./git-view";


/** Counts the connections of a device during the page's life, the first included. */
function useConnectionCount(deviceId: string | undefined): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (!deviceId) return;
    let was = useDaemonPoolStore.getState().connectedDevices.has(deviceId);
    return useDaemonPoolStore.subscribe((s) => {
      const now = s.connectedDevices.has(deviceId);
      if (now && !was) setCount((c) => c + 1);
      was = now;
    });
  }, [deviceId]);
  return count;
}

/** Whether the pool has been connected since the page opened. */
function useEverConnected(): boolean {
  const connected = useDaemonPoolStore((s) => s.daemonConnected);
  const [ever, setEver] = useState(connected);
  if (connected && !ever) setEver(true);
  return ever;
}

export interface WorkspacePageFrameProps {
  workspace: WorkspaceSummary;
  /** The route's `action` search parameter. */
  action?: string | undefined;
}

export function WorkspacePageFrame({ workspace, action }: WorkspacePageFrameProps) {
  const id = workspace.id;
  const navigate = useNavigate();
  const store = useWorkspaceViewStore();
  const sessions = useWorkspaceView((s) => s.sessions);
  const completed = useWorkspaceView((s) => s.completedSessions);
  const setupStatus = useWorkspaceView((s) => s.setupStatus);
  const selectedFile = useWorkspaceView((s) => s.selectedFile);
  const fileTree = useWorkspaceView((s) => s.fileTree);
  const gitDecorations = useWorkspaceView(selectGitDecorations);
  // Counts the changes of `modified`, a set changed in place: the tab strip follows it.
  const [modifiedVersion, rerender] = useReducer((n: number) => n + 1, 0);
  const tunnels = useWorkspaceView((s) => s.tunnels);
  const stale = useWorkspaceView((s) => s.staleCredentials);
  const clearStale = useWorkspaceView((s) => s.clearStaleCredentials);
  const reauth = useWorkspaceView((s) => s.reauthState);
  const dismissReauth = useWorkspaceView((s) => s.dismissReauth);
  const clearCompleted = useWorkspaceView((s) => s.clearCompleted);
  const daemonConnected = useDaemonPoolStore((s) => s.daemonConnected);
  const everConnected = useEverConnected();
  const disconnected = everConnected && !daemonConnected;
  const localRunning = useDaemonStore((s) => s.status?.running === true);
  const connectionCount = useConnectionCount(workspace.deviceId);
  const setupShows = useSetupScreen(setupStatus);

  const [stored] = useState(() => readWorkspaceLayout(id));
  const [tabs, setTabs] = useState<TabState>({ openTabs: stored.openTabs, activeTabId: stored.activeTabId });
  useCompletionChime(completed, tabs.activeTabId, clearCompleted);
  const scrollPositions = useRef(stored.scrollPositions);
  const [modified] = useState(() => new Set<string>());
  const [recent, setRecent] = useState<string[]>([]);
  const [gitSelected, setGitSelected] = useState<string | null>(null);
  const [reveal, setReveal] = useState<{ path: string; line: number } | null>(null);
  const [confirming, setConfirming] = useState<{ id: string; question: string } | null>(null);
  const [view, setView] = useState<SidebarView>("files");
  const [menuOpen, setMenuOpen] = useState(false);
  const pending = useRef<Set<string> | null>(null);
  const createClaudeDone = useRef(false);

  // Opening: the view's data, unless the set-up's ready message will load it.
  useEffect(() => {
    void useTeamStore.getState().hydrate();
    const s = store.getState();
    if (s.setupStatus === "setting_up" || s.setupStatus === "failed") return;
    void s.loadFileTree();
    void s.loadSessions();
    void s.loadGit();
    void s.loadTunnels();
  }, [store]);

  // The stored selection comes back with the first tree, whichever load brings it (the opening's,
  // the device's connection or the set-up's end); until then it is the one kept in the layout.
  const selectionPending = useRef(stored.selectedFile !== null);
  // Layout memory: the open folders whenever the tree changes and is not empty.
  useEffect(
    () =>
      store.subscribe((now, before) => {
        if (now.fileTree === before.fileTree || now.fileTree.length === 0) return;
        writeWorkspaceLayout(id, { expandedDirs: expandedDirsOf(now.fileTree) });
        if (!selectionPending.current) return;
        selectionPending.current = false;
        if (now.selectedFile === null) store.setState({ selectedFile: stored.selectedFile });
      }),
    [store, id, stored],
  );
  // …and the tabs and the selection on every change, and once on opening.
  useEffect(() => {
    writeWorkspaceLayout(id, {
      openTabs: tabs.openTabs,
      activeTabId: tabs.activeTabId,
      selectedFile: selectionPending.current ? stored.selectedFile : selectedFile,
      scrollPositions: scrollPositions.current,
    });
  }, [id, tabs, selectedFile, stored]);

  // A pending new session's tab opens once an id not listed before appears.
  useEffect(() => {
    if (!pending.current) return;
    const fresh = newSessionId(sessions, pending.current);
    if (fresh === null) return;
    pending.current = null;
    setTabs((t) => openTab(t, fresh));
  }, [sessions]);

  const startSession = useCallback(
    (kind: "claude" | "terminal") => {
      if (!useDaemonPoolStore.getState().daemonConnected) return;
      const s = store.getState();
      pending.current = new Set(s.sessions.map((x) => x.id));
      if (kind === "claude") s.createClaude();
      else s.createTerminal();
    },
    [store],
  );

  // `action` "create-claude": once per page, as soon as a daemon is connected and set-up allows.
  useEffect(() => {
    if (action !== "create-claude" || createClaudeDone.current) return;
    if (!daemonConnected || (setupStatus !== "ready" && setupStatus !== null)) return;
    createClaudeDone.current = true;
    startSession("claude");
    void navigate({ to: "/workspaces/$id", params: { id }, search: {}, replace: true });
  }, [action, daemonConnected, setupStatus, startSession, navigate, id]);

  const selectTab = (tabId: string) => {
    setTabs((t) => openTab(t, tabId));
    if (completed.has(tabId)) store.getState().clearCompleted(tabId);
  };
  const openFile = (path: string) => {
    store.setState({ selectedFile: path });
    setTabs((t) => openTab(t, fileTabId(path)));
    setRecent((r) => pushRecent(r, path));
  };
  const openDiff = (project: string, path: string) => setTabs((t) => openTab(t, diffTabId(project, path)));
  const doClose = (tabId: string) => {
    modified.delete(tabId);
    if (tabId.startsWith("file:")) forgetEditorState(store, tabId.slice("file:".length));
    setTabs((t) => closeTab(t, tabId));
  };
  const requestClose = (tabId: string, force = false) => {
    const question = force ? null : closeQuestion(tabId, store.getState().sessions, modified);
    if (question) setConfirming({ id: tabId, question });
    else doClose(tabId);
  };
  const removeSession = (sessionId: string) => {
    store.getState().removeSession(sessionId);
    doClose(sessionId);
  };

  const activeRef = useRef(tabs.activeTabId);
  activeRef.current = tabs.activeTabId;
  usePageKeys({
    "close-tab": () => {
      if (activeRef.current) requestClose(activeRef.current);
    },
    "quick-open": () => void store.getState().openQuickOpen(),
    "open-search": () => {
      setView("search");
      setTimeout(() => window.dispatchEvent(new Event(FOCUS_SEARCH_INPUT_EVENT)), 0);
    },
  });

  const shownTabs = useMemo(() => visibleTabs(tabs, sessions, modified), [tabs, sessions, modified, modifiedVersion]);
  const statusOverride: WorkspaceStatusOverride | undefined = disconnected
    ? { label: "Reconnecting…", variant: "reconnecting" }
    : setupStatus === "failed"
      ? { label: "Setup failed", variant: "failed" }
      : setupStatus === "setting_up"
        ? { label: "Setting up", variant: "setting_up" }
        : undefined;
  const runtimes = [...new Set(workspace.projects.flatMap((p) => p.runtimes ?? []))];
  const withSearch = (extra: Record<string, string>) =>
    void navigate({ to: "/workspaces/$id", params: { id }, search: (prev: Record<string, unknown>) => ({ ...prev, ...extra }) });

  return (
    <div className="flex h-screen flex-col bg-surface" data-screen="workspace" data-testid="workspace-page">
      <WorkspaceTopBar
        name={workspace.name}
        projects={workspace.projects.map((p) => ({ fullName: p.fullName, branch: workspace.branch }))}
        runtimes={runtimes}
        deviceName={workspace.deviceName}
        deviceStatus={localRunning ? "success" : "error"}
        onBack={() => void navigate({ to: "/" })}
        onRename={(name) => void useWorkspacesStore.getState().rename(id, name).catch(() => {})}
        onSettings={() => setMenuOpen((o) => !o)}
        {...(statusOverride ? { statusOverride } : {})}
      />
      <SettingsMenu
        open={menuOpen}
        onClose={() => setMenuOpen(false)}
        onRename={() => window.dispatchEvent(new Event(FOCUS_WORKSPACE_NAME_EVENT))}
        onDuplicate={() => withSearch({ dialog: "create-workspace", duplicate: id })}
        onSettings={() => withSearch({ "workspace-settings": id })}
        onDelete={() => withSearch({ "workspace-settings": id })}
      />
      <div className="relative flex min-h-0 flex-1 flex-col" onClick={() => menuOpen && setMenuOpen(false)}>
        {!disconnected && !setupShows && <WorkspaceUpdateBanner />}
        {stale && stale.workspaceId === id && <StaleCredentialsNotice credentials={stale} onDismiss={clearStale} />}
        {setupShows ? (
          <WorkspaceSetupScreen />
        ) : (
          <div className="flex min-h-0 flex-1">
            <aside className="flex w-[240px] shrink-0 flex-col border-r border-border bg-[#FAFAF8] dark:bg-surface-elevated">
              <div className="min-h-0 flex-1 overflow-auto" data-sidebar-view={view}>
                {/* The file tree mounts under the Sessions section; the Git, search and tunnels sidebars by their view. */}
                {view === "files" && (
                  <SidebarFiles
                    sessions={sessions}
                    activeTabId={tabs.activeTabId}
                    completedSessions={completed}
                    onSelect={selectTab}
                    onDelete={removeSession}
                    onCreateClaude={() => startSession("claude")}
                    onCreateTerminal={() => startSession("terminal")}
                    fileTree={fileTree}
                    selectedFile={selectedFile}
                    gitDecorations={gitDecorations}
                    onToggleDir={(p) => void store.getState().toggleDir(p)}
                    onSelectFile={openFile}
                    onOpenDiff={(p) => {
                      const slash = p.indexOf("/");
                      if (slash > 0) openDiff(p.slice(0, slash), p.slice(slash + 1));
                    }}
                    onCreateFile={(p) => void store.getState().createFile(p)}
                    onCreateFolder={(p) => void store.getState().createFolder(p)}
                    onRenameFile={(a, b) => void store.getState().renameFile(a, b)}
                    onDeletePath={(p) => void store.getState().deletePath(p)}
                  />
                )}
                {view === "git" && (
                  <GitView
                    store={store}
                    projectPaths={workspace.projects.map((p) => p.fullName.slice(p.fullName.lastIndexOf("/") + 1))}
                    selectedFile={gitSelected}
                    onSelectChange={(project, path) => {
                      setGitSelected(`${project}/${path}`);
                      openDiff(project, path);
                    }}
                    onOpenFile={(project, path) => openFile(`${project}/${path}`)}
                  />
                )}
                {view === "search" && (
                  <SearchSidebar
                    onOpen={(path, line) => {
                      setReveal({ path, line });
                      openFile(path);
                    }}
                  />
                )}
                {view === "tunnels" && <SidebarTunnels tunnels={tunnels} />}
                {view === "devices" && <SidebarDevices />}
              </div>
              <SidebarIconBar active={view} onChange={setView} tunnelCount={tunnels.length} />
            </aside>
            <main className="flex min-w-0 flex-1 flex-col">
              <TabStrip tabs={shownTabs} activeTabId={tabs.activeTabId} completedSessionIds={completed} onSelect={selectTab} onClose={(t) => requestClose(t)} />
              <WorkspaceContent
                activeTabId={tabs.activeTabId}
                sessions={sessions}
                {...(workspace.deviceId ? { deviceId: workspace.deviceId } : {})}
                connectionCount={connectionCount}
                daemonConnected={daemonConnected}
                renderTerminal={(p) => <SessionTerminal {...p} />}
                renderFile={({ path, image, readOnly }) =>
                  image ? (
                    <ImagePreview key={path} filePath={path} />
                  ) : (
                    <FileEditor
                      key={path}
                      filePath={path}
                      readOnly={readOnly}
                      {...(reveal?.path === path ? { revealLine: reveal.line } : {})}
                      onModifiedChange={(m) => {
                        if (m) modified.add(fileTabId(path));
                        else modified.delete(fileTabId(path));
                        rerender();
                      }}
                    />
                  )
                }
                renderDiff={(p) => <DiffTab {...p} onOpenFile={openFile} />}
              />
            </main>
          </div>
        )}
        {disconnected && <div className="pointer-events-none absolute inset-0 bg-white/50" data-testid="reconnecting-layer" />}
      </div>
      <QuickOpenPalette recentFiles={recent} onOpen={openFile} />
      {reauth?.open && (
        <ReauthDialog reason={reauth.reason} isOwnerToken={reauth.isOwnerToken} failedUserId={reauth.failedUserId} onClose={dismissReauth} />
      )}
      <CloseTabDialog
        question={confirming?.question ?? null}
        onCancel={() => setConfirming(null)}
        onConfirm={() => {
          if (confirming) doClose(confirming.id);
          setConfirming(null);
        }}
      />
    </div>
  );
}

