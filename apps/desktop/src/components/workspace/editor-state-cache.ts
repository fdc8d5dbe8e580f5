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

interface Kept {
  states: Map<string, KeptEditorState>;
  /** Closed tabs whose editor may still unmount and hand its state in: that state is dropped. */
  closed: Set<string>;
}

const kept = new WeakMap<WorkspaceViewStore, Kept>();

function of(store: WorkspaceViewStore): Kept {
  let k = kept.get(store);
  if (!k) kept.set(store, (k = { states: new Map(), closed: new Set() }));
  return k;
}

export function keptEditorState(store: WorkspaceViewStore, path: string): KeptEditorState | undefined {
  return of(store).states.get(path);
}

/** An editor of `path` is showing: its tab is open (again). */
export function editorOpened(store: WorkspaceViewStore, path: string): void {
  of(store).closed.delete(path);
}

/** Keeps an unmounting editor's state, unless its tab was closed meanwhile. */
export function keepEditorState(store: WorkspaceViewStore, path: string, state: KeptEditorState): void {
  const k = of(store);
  if (k.closed.delete(path)) return;
  k.states.set(path, state);
}

/** Drops the kept editor state of a closed tab; its file is read again when next opened. */
export function forgetEditorState(store: WorkspaceViewStore, path: string): void {
  const k = of(store);
  k.states.delete(path);
  k.closed.add(path);
}
