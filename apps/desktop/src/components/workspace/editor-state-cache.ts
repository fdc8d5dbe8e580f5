// The editor states of a workspace's open file tabs, kept while a tab is open so that switching
// tabs keeps the unsaved edits, the undo history, the selection and the scroll position. The page
// drops a path's state when its tab closes (`forgetEditorState`).
import type { EditorState, Text } from "@codemirror/state";
import type { WorkspaceViewStore } from "../../stores/workspace-view/types";

export interface KeptEditorState {
  state: EditorState;
  /** The text last read or saved. */
  saved: Text;
  /** The file began with a byte-order mark, written back on save. */
  bom: boolean;
  scrollTop: number;
}

const kept = new WeakMap<WorkspaceViewStore, Map<string, KeptEditorState>>();

export function keptEditorStates(store: WorkspaceViewStore): Map<string, KeptEditorState> {
  let map = kept.get(store);
  if (!map) kept.set(store, (map = new Map()));
  return map;
}

/** Drops the kept editor state of a closed tab; its file is read again when next opened. */
export function forgetEditorState(store: WorkspaceViewStore, path: string): void {
  kept.get(store)?.delete(path);
}
