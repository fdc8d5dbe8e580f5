// The diff tab: the file's change side by side (HEAD or the index on the left, the index or the
// work tree on the right) with a "Stage Hunk"/"Unstage Hunk" button at each hunk. Only this
// module imports @codemirror/merge; it is loaded with `import()` on first use, like the editor.
import { MergeView } from "@codemirror/merge";
import { defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { Compartment, EditorState, Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import type { DiffHunk, GitDiffResult } from "@quillbeck/protocol";
import { toast } from "@quillbeck/ui";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { fetchGitDiff, fetchGitDiffHunks, stageGitHunk, unstageGitHunk } from "../../lib/daemon-git";
import { loadLanguage } from "../../lib/editor-languages";
import { editorPageKeys, editorTheme } from "./code-editor";
import { ContextMenu } from "./context-menu";
import { clampLine, hunkForSelection } from "./diff-hunk-lines";

export interface DiffEditorProps {
  /** The path inside the project. */
  filePath: string;
  /** The project's folder name. */
  projectPath: string;
  readOnly: boolean;
  staged: boolean;
  onStage(): void;
  onUnstage(): void;
  onRevert?(): void;
  onOpenFile(): void;
  /** After a hunk was staged or unstaged: the page reloads the status. */
  onHunkApplied?(): void | Promise<void>;
  deviceId?: string;
}

/** The ids of the right side's context-menu commands. */
export const STAGE_SELECTED_LINES = "beck.stageSelectedLines";
export const UNSTAGE_SELECTED_LINES = "beck.unstageSelectedLines";

const message = (e: unknown) => (e instanceof Error && e.message ? e.message : "");

const shortcuts = Prec.highest(keymap.of(editorPageKeys()));

interface Loaded {
  key: string;
  diff: GitDiffResult;
}

type DiffState = { phase: "loading" } | { phase: "failed"; error: string } | ({ phase: "ready" } & Loaded);

/** How many lines around the viewport still get their hunk buttons. */
const BUTTON_MARGIN_LINES = 50;

export default function DiffEditor(props: DiffEditorProps) {
  const { filePath, projectPath, staged, deviceId } = props;
  const key = `${projectPath}\u0000${filePath}\u0000${staged}`;
  const current = useRef(key);
  current.current = key;
  const [state, setState] = useState<DiffState>({ phase: "loading" });
  const [hunks, setHunks] = useState<{ key: string; list: DiffHunk[] }>({ key: "", list: [] });
  const [reload, setReload] = useState(0);

  useEffect(() => {
    const mine = key;
    setState((s) => (s.phase === "ready" && s.key === mine ? s : { phase: "loading" }));
    fetchGitDiff(projectPath, filePath, staged, deviceId).then(
      (diff) => {
        if (current.current !== mine) return;
        setState({ phase: "ready", key: mine, diff });
        fetchGitDiffHunks(projectPath, filePath, staged, deviceId).then(
          (list) => current.current === mine && setHunks({ key: mine, list }),
          () => current.current === mine && setHunks({ key: mine, list: [] }),
        );
      },
      (e: unknown) => current.current === mine && setState({ phase: "failed", error: message(e) }),
    );
  }, [key, reload, projectPath, filePath, staged, deviceId]);

  const applyHunk = useCallback(
    async (hunk: DiffHunk, unstage: boolean) => {
      try {
        await (unstage ? unstageGitHunk : stageGitHunk)(projectPath, hunk.patch, deviceId);
      } catch (e) {
        toast.error(`${unstage ? "Unstage" : "Stage"} hunk failed: ${message(e) || "unknown"}`);
        return;
      }
      await props.onHunkApplied?.();
      setReload((n) => n + 1);
    },
    [projectPath, deviceId, props.onHunkApplied],
  );

  const title = `${filePath} ${staged ? "(Staged)" : "(Working Tree)"}`;
  const button = "rounded px-1.5 py-0.5 text-[11px] hover:bg-black/5";
  return (
    <div data-slot="diff-editor" className="flex h-full min-h-0 flex-col">
      <div className="flex h-8 shrink-0 items-center gap-2 border-b border-border px-3">
        <span className="min-w-0 flex-1 truncate text-[12px] text-text-muted" title={title}>
          {title}
        </span>
        {staged ? (
          <button type="button" className={button} onClick={props.onUnstage}>
            Unstage
          </button>
        ) : (
          <button type="button" className={button} onClick={props.onStage}>
            Stage
          </button>
        )}
        {!staged && props.onRevert && (
          <button type="button" className={`${button} text-[#C94040]`} onClick={props.onRevert}>
            Revert
          </button>
        )}
        <button type="button" className={button} onClick={props.onOpenFile}>
          Open File
        </button>
      </div>
      {state.phase === "loading" && <div className="flex flex-1 items-center justify-center text-[12px] text-text-muted">Loading diff...</div>}
      {state.phase === "failed" && <div className="flex flex-1 items-center justify-center text-[12px] text-[#C94040]">Failed to load diff: {state.error || "failed to load diff"}</div>}
      {state.phase === "ready" && (
        <MergePane
          diff={state.diff}
          filePath={filePath}
          editable={!staged && !props.readOnly}
          staged={staged}
          hunks={hunks.key === state.key ? hunks.list : []}
          onHunk={(h) => void applyHunk(h, staged)}
        />
      )}
    </div>
  );
}

interface MergePaneProps {
  diff: GitDiffResult;
  filePath: string;
  editable: boolean;
  staged: boolean;
  hunks: DiffHunk[];
  onHunk(hunk: DiffHunk): void;
}

interface Placed {
  hunk: DiffHunk;
  top: number;
}

function MergePane({ diff, filePath, editable, staged, hunks, onHunk }: MergePaneProps) {
  const host = useRef<HTMLDivElement>(null);
  const merge = useRef<MergeView | null>(null);
  const readOnly = useRef(new Compartment());
  const [placed, setPlaced] = useState<Placed[]>([]);
  const [menu, setMenu] = useState<{ x: number; y: number; hunk: DiffHunk | undefined } | null>(null);
  const latest = useRef({ hunks, staged, onHunk });
  latest.current = { hunks, staged, onHunk };

  const place = useCallback(() => {
    const view = merge.current?.b;
    const box = host.current;
    if (!view || !box) return;
    const doc = view.state.doc;
    const { from, to } = view.viewport;
    const first = doc.lineAt(from).number - BUTTON_MARGIN_LINES;
    const last = doc.lineAt(to).number + BUTTON_MARGIN_LINES;
    const offset = view.documentTop - box.getBoundingClientRect().top;
    const next: Placed[] = [];
    for (const hunk of latest.current.hunks) {
      const line = clampLine(hunk.newStart, doc.lines);
      if (line < first || line > last) continue;
      next.push({ hunk, top: view.lineBlockAt(doc.line(line).from).top + offset + 2 });
    }
    setPlaced(next);
  }, []);

  useEffect(() => {
    const shared: Extension[] = [lineNumbers(), syntaxHighlighting(defaultHighlightStyle), editorTheme, shortcuts];
    const language = new Compartment();
    const view = new MergeView({
      a: { doc: diff.original, extensions: [shared, language.of([]), EditorView.editable.of(false), EditorState.readOnly.of(true)] },
      b: {
        doc: diff.modified,
        extensions: [
          shared,
          language.of([]),
          readOnly.current.of(EditorState.readOnly.of(!editable)),
          EditorView.domEventHandlers({
            contextmenu: (e, v) => {
              e.preventDefault();
              const sel = v.state.selection.main;
              const fromLine = v.state.doc.lineAt(sel.from).number;
              const toLine = v.state.doc.lineAt(sel.to).number;
              const { hunks: list, staged: isStaged } = latest.current;
              setMenu({ x: e.clientX, y: e.clientY, hunk: hunkForSelection(list, fromLine, toLine, isStaged, v.state.doc.lines) });
              return true;
            },
          }),
          EditorView.updateListener.of((u) => (u.geometryChanged || u.viewportChanged) && place()),
        ],
      },
      parent: host.current!,
      highlightChanges: true,
      gutter: true,
      diffConfig: { scanLimit: 5000, timeout: 500 },
    });
    merge.current = view;
    const onScroll = () => place();
    view.b.scrollDOM.addEventListener("scroll", onScroll);
    view.dom.addEventListener("scroll", onScroll, true);
    let disposed = false;
    void loadLanguage(filePath)
      .then((lang) => {
        if (disposed || !lang) return;
        view.a.dispatch({ effects: language.reconfigure(lang) });
        view.b.dispatch({ effects: language.reconfigure(lang) });
      })
      .catch(() => {});
    return () => {
      disposed = true;
      view.dom.removeEventListener("scroll", onScroll, true);
      view.destroy();
      merge.current = null;
    };
  }, [diff, filePath, place]);

  useEffect(() => {
    merge.current?.b.dispatch({ effects: readOnly.current.reconfigure(EditorState.readOnly.of(!editable)) });
  }, [editable]);

  useLayoutEffect(() => place(), [hunks, place]);

  const label = staged ? "Unstage Hunk" : "Stage Hunk";
  return (
    <div className="relative min-h-0 flex-1">
      <div ref={host} data-slot="diff-view" className="h-full overflow-hidden [&_.cm-mergeView]:h-full" />
      {placed.map(({ hunk, top }) => (
        <button
          key={`${hunk.newStart}:${hunk.oldStart}:${hunk.header}`}
          type="button"
          data-slot="hunk-button"
          data-new-start={hunk.newStart}
          className="absolute z-10 rounded border border-border bg-white/90 px-1.5 py-px text-[10px] shadow-sm hover:bg-white"
          style={{ right: 16, top }}
          onClick={() => onHunk(hunk)}
        >
          {label}
        </button>
      ))}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            {
              // STAGE_SELECTED_LINES / UNSTAGE_SELECTED_LINES
              label: staged ? "Unstage Selected Lines" : "Stage Selected Lines",
              disabled: !menu.hunk,
              onClick: () => menu.hunk && latest.current.onHunk(menu.hunk),
            },
          ]}
        />
      )}
    </div>
  );
}
