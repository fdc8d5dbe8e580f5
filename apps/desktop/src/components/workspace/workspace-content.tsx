// The content area under the tab strip: the active tab's view, or a hint when no tab is open.
// Each view's own component mounts at the point named for it here.
import type { ReactNode } from "react";
import { SESSION_TERMINAL_ATTR } from "./workspace-keys";
import { isImagePath, type TabSession } from "./workspace-tabs";

export interface WorkspaceContentProps {
  activeTabId: string;
  sessions: readonly TabSession[];
  /** The workspace's device, whose terminals these are. */
  deviceId?: string;
  /** Grows with every connection of the device during the page's life: a terminal is rebuilt for each. */
  connectionCount: number;
  daemonConnected: boolean;
  /** The view of each kind; absent until that view exists. */
  renderTerminal?: (props: { sessionId: string; deviceId?: string; daemonConnected: boolean }) => ReactNode;
  renderFile?: (props: { path: string; image: boolean; readOnly: boolean }) => ReactNode;
  renderDiff?: (props: { project: string; path: string; readOnly: boolean }) => ReactNode;
}

export const NO_TAB_TEXT = "No files selected or terminals open";

export function WorkspaceContent(props: WorkspaceContentProps) {
  const { activeTabId: id, sessions, deviceId, connectionCount, daemonConnected } = props;
  const readOnly = !daemonConnected;

  if (id.startsWith("file:")) {
    const path = id.slice(5);
    return (
      <div className="min-h-0 flex-1" data-mount="file-view" key={id}>
        {props.renderFile?.({ path, image: isImagePath(path), readOnly })}
      </div>
    );
  }
  if (id.startsWith("diff:")) {
    const rest = id.slice(5);
    const slash = rest.indexOf("/");
    return (
      <div className="min-h-0 flex-1" data-mount="diff-view" key={id}>
        {props.renderDiff?.({ project: rest.slice(0, slash), path: rest.slice(slash + 1), readOnly })}
      </div>
    );
  }
  if (id && sessions.some((s) => s.id === id)) {
    return (
      <div className="relative min-h-0 flex-1" {...{ [SESSION_TERMINAL_ATTR]: id }} key={`${id}:${connectionCount}`}>
        {props.renderTerminal?.({ sessionId: id, ...(deviceId === undefined ? {} : { deviceId }), daemonConnected })}
      </div>
    );
  }
  return (
    <div className="flex min-h-0 flex-1 items-center justify-center">
      <p className="text-[14px] text-text-muted">{NO_TAB_TEXT}</p>
    </div>
  );
}
