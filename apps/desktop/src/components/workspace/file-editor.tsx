// The code editor tab: reads the file through the files slice, shows "Loading..." or the failure,
// then the CodeMirror editor, a chunk of its own fetched on first use. Each open file's editor
// state is kept while its tab is open, so a tab switch keeps unsaved edits; the file is read again
// only for a path with no kept state.
import { lazy, Suspense, useEffect, useState } from "react";
import { useWorkspaceView, useWorkspaceViewStore } from "../../stores/workspace-view/provider";
import { editorOpened, keepEditorState, keptEditorState } from "./editor-state-cache";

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

type Phase = { path: string; state: "loading" | "ready" } | { path: string; state: "failed"; message: string };

export function FileEditor({ filePath, onModifiedChange, readOnly = false, revealLine, initialScrollTop, onScrollCapture }: FileEditorProps) {
  const store = useWorkspaceViewStore();
  const entry = useWorkspaceView((s) => s.fileContents[filePath]);
  const saveFileContent = useWorkspaceView((s) => s.saveFileContent);
  const [phase, setPhase] = useState<Phase | null>(null);

  useEffect(() => {
    editorOpened(store, filePath);
    if (keptEditorState(store, filePath)) {
      setPhase({ path: filePath, state: "ready" });
      return;
    }
    setPhase({ path: filePath, state: "loading" });
    let current = true;
    store
      .getState()
      .loadFileContent(filePath)
      .then(() => current && setPhase({ path: filePath, state: "ready" }))
      .catch((e: unknown) => current && setPhase({ path: filePath, state: "failed", message: errorText(e) }));
    return () => {
      current = false;
    };
  }, [store, filePath]);

  if (phase?.path === filePath && phase.state === "failed") return <EditorMessage>Failed to load file: {phase.message}</EditorMessage>;
  const kept = keptEditorState(store, filePath);
  const ready = phase?.path === filePath && phase.state === "ready" && (kept !== undefined || (entry !== undefined && !entry.loading && entry.content !== null));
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
        onKeep={(state) => keepEditorState(store, filePath, state)}
      />
    </Suspense>
  );
}
