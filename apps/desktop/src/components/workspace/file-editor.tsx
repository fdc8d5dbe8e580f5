// The code editor tab: reads the file through the files slice, shows "Loading..." or the failure,
// then the CodeMirror editor, a chunk of its own fetched on first use. Each open file's editor
// state is kept while its tab is open, so a tab switch keeps unsaved edits; the file is read again
// only for a path with no kept state.
import { lazy, Suspense, useEffect, useState } from "react";
import { useWorkspaceView, useWorkspaceViewStore } from "../../stores/workspace-view/provider";
import { keptEditorStates } from "./editor-state-cache";

const CodeEditor = lazy(() => import("./code-editor"));

export interface FileEditorProps {
  filePath: string;
  onModifiedChange?(modified: boolean): void;
  readOnly?: boolean;
  /** 1-based line to scroll to, select and mark. */
  revealLine?: number;
  initialScrollTop?: number;
  onScrollCapture?(scrollTop: number): void;
}

const errorText = (e: unknown) => (e instanceof Error && e.message ? e.message : String(e));

export function EditorMessage({ children }: { children: React.ReactNode }) {
  return <div className="flex h-full items-center justify-center text-[14px] text-text-muted">{children}</div>;
}

export function FileEditor({ filePath, onModifiedChange, readOnly = false, revealLine, initialScrollTop, onScrollCapture }: FileEditorProps) {
  const store = useWorkspaceViewStore();
  const entry = useWorkspaceView((s) => s.fileContents[filePath]);
  const saveFileContent = useWorkspaceView((s) => s.saveFileContent);
  const [error, setError] = useState<{ path: string; message: string } | null>(null);
  const kept = keptEditorStates(store).get(filePath);

  useEffect(() => {
    setError(null);
    if (keptEditorStates(store).has(filePath)) return;
    let current = true;
    store
      .getState()
      .loadFileContent(filePath)
      .catch((e: unknown) => current && setError({ path: filePath, message: errorText(e) }));
    return () => {
      current = false;
    };
  }, [store, filePath]);

  if (error?.path === filePath) return <EditorMessage>Failed to load file: {error.message}</EditorMessage>;
  const ready = kept !== undefined || (entry !== undefined && !entry.loading && entry.content !== null);
  if (!ready) return <EditorMessage>Loading...</EditorMessage>;
  return (
    <Suspense fallback={<EditorMessage>Loading...</EditorMessage>}>
      <CodeEditor
        key={filePath}
        filePath={filePath}
        content={entry?.content ?? ""}
        kept={kept}
        binary={entry?.binary === true}
        readOnly={readOnly}
        revealLine={revealLine}
        initialScrollTop={initialScrollTop}
        save={(text) => saveFileContent(filePath, text)}
        onModifiedChange={onModifiedChange}
        onScrollCapture={onScrollCapture}
        onKeep={(state) => keptEditorStates(store).set(filePath, state)}
      />
    </Suspense>
  );
}
