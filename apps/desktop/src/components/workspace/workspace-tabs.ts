// The workspace page's tab rules: which tabs show, opening files, changes and sessions, closing,
// and the recent files. Pure functions over the page's tab state.
import type { WorkspaceTab } from "./tab-strip";

export interface TabSession {
  id: string;
  kind: "claude" | "terminal";
  label: string;
  busy: boolean;
}

export interface TabState {
  openTabs: string[];
  /** "" for none. */
  activeTabId: string;
}

export const RECENT_FILES_MAX = 20;

export const fileTabId = (path: string): string => `file:${path}`;
export const diffTabId = (project: string, path: string): string => `diff:${project}/${path}`;

const lastSegment = (path: string): string => path.slice(path.lastIndexOf("/") + 1);

/** The tab of an id, or null for a session id not (yet) in the session list. */
export function tabOf(id: string, sessions: readonly TabSession[], modified: ReadonlySet<string>): WorkspaceTab | null {
  if (id.startsWith("file:")) return { id, kind: "file", label: lastSegment(id.slice(5)), modified: modified.has(id) };
  if (id.startsWith("diff:")) return { id, kind: "diff", label: lastSegment(id.slice(5)), modified: false };
  const session = sessions.find((s) => s.id === id);
  return session ? { id, kind: session.kind, label: session.label, modified: false } : null;
}

export function visibleTabs(state: TabState, sessions: readonly TabSession[], modified: ReadonlySet<string>): WorkspaceTab[] {
  return state.openTabs.map((id) => tabOf(id, sessions, modified)).filter((t): t is WorkspaceTab => t !== null);
}

/** Adds the tab at the end if absent and makes it active. */
export function openTab(state: TabState, id: string): TabState {
  return { openTabs: state.openTabs.includes(id) ? state.openTabs : [...state.openTabs, id], activeTabId: id };
}

/** Removes the tab; if it was active, the first remaining open tab becomes active. */
export function closeTab(state: TabState, id: string): TabState {
  const openTabs = state.openTabs.filter((t) => t !== id);
  return { openTabs, activeTabId: state.activeTabId === id ? (openTabs[0] ?? "") : state.activeTabId };
}

/** The path at the front, no duplicates, at most 20. */
export function pushRecent(recent: readonly string[], path: string): string[] {
  return [path, ...recent.filter((p) => p !== path)].slice(0, RECENT_FILES_MAX);
}

/** The question to ask before closing a tab, or null to close at once. */
export function closeQuestion(id: string, sessions: readonly TabSession[], modified: ReadonlySet<string>): string | null {
  if (id.startsWith("file:")) return modified.has(id) ? "This file has unsaved changes. Close anyway?" : null;
  const session = sessions.find((s) => s.id === id);
  if (!session?.busy) return null;
  return session.kind === "claude" ? "This Claude session is still running. Close anyway?" : "This terminal is still running. Close anyway?";
}

/** The session a pending creation waits for: the first id not listed when it was requested. */
export function newSessionId(sessions: readonly TabSession[], listedBefore: ReadonlySet<string>): string | null {
  return sessions.find((s) => !listedBefore.has(s.id))?.id ?? null;
}

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "avif"]);
export const isImagePath = (path: string): boolean => IMAGE_EXTENSIONS.has(path.slice(path.lastIndexOf(".") + 1).toLowerCase());
