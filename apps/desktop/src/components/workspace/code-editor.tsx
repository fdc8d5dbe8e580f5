// The CodeMirror editor of a file tab. Only this module imports CodeMirror; it is loaded with
// `import()` on first use, so the editor and its grammars stay out of the initial script.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, codeFolding, defaultHighlightStyle, foldGutter, foldKeymap, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { Compartment, EditorState, Prec, StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import { Decoration, drawSelection, EditorView, gutter, keymap, lineNumbers, type DecorationSet, type KeyBinding } from "@codemirror/view";
import { toast } from "@quillbeck/ui";
import { useEffect, useRef } from "react";
import { loadLanguage } from "../../lib/editor-languages";
import type { KeptEditorState } from "./editor-state-cache";

export interface CodeEditorProps {
  filePath: string;
  /** The file's text as read; used when there is no kept state. */
  content: string;
  /** A kept state of this path from an earlier mount. */
  kept?: KeptEditorState;
  readOnly: boolean;
  /** The bytes are not UTF-8: shown read-only, never saved. */
  binary: boolean;
  revealLine?: number;
  initialScrollTop?: number;
  save(text: string): Promise<void>;
  onModifiedChange?(modified: boolean): void;
  onScrollCapture?(scrollTop: number): void;
  /** Receives the editor's state at unmount, to be kept while the tab stays open. */
  onKeep(kept: KeptEditorState): void;
}

const FONT_FAMILY = 'ui-monospace, SFMono-Regular, "SF Mono", Menlo, monospace';

export const editorTheme = EditorView.theme({
  "&": { fontSize: "13px", height: "100%" },
  ".cm-scroller": { fontFamily: FONT_FAMILY },
  ".cm-content": { paddingTop: "8px" },
  ".cm-revealed-line": { backgroundColor: "#fff3bf" },
  ":root.dark & .cm-revealed-line": { backgroundColor: "#bb800933" },
});

const setRevealed = StateEffect.define<number | null>();
/** The line marked by the last reveal. */
export const revealedLine = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects) {
      if (e.is(setRevealed)) deco = e.value === null ? Decoration.none : Decoration.set([Decoration.line({ class: "cm-revealed-line" }).range(e.value)]);
    }
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

/** Scrolls a 1-based line to the centre (the last line when past the end), puts the cursor at its start and marks it. */
export function revealLineIn(view: EditorView, line: number): void {
  const n = Math.min(Math.max(1, Math.floor(line)), view.state.doc.lines);
  const pos = view.state.doc.line(n).from;
  view.dispatch({ selection: { anchor: pos }, effects: [setRevealed.of(pos), EditorView.scrollIntoView(pos, { y: "center" })] });
}

/** The file's own line ending: CRLF when its first line break is one, else LF. */
export function lineEnding(text: string): "\r\n" | "\n" {
  const lf = text.indexOf("\n");
  return lf > 0 && text[lf - 1] === "\r" ? "\r\n" : "\n";
}

export const fire = (name: string) => () => {
  window.dispatchEvent(new CustomEvent(name));
  return true;
};

/**
 * The editor's own save key (when it saves) and the page's keys, each handed on as its window
 * event. The key stops here: the page and the signed-in area also listen for these keys on the
 * document, and would act on them a second time (Ctrl+K, a toggle, would close the search dialog
 * it opened).
 */
export const editorPageKeys = (save?: () => boolean): KeyBinding[] =>
  [
    ...(save ? [{ key: "Mod-s", run: save }] : []),
    { key: "Mod-p", run: fire("beck:quick-open") },
    { key: "Mod-k", run: fire("beck:cmd-k") },
    { key: "Mod-w", run: fire("beck:close-tab") },
    { key: "Mod-Shift-f", run: fire("beck:open-search") },
  ].map((b) => ({ ...b, preventDefault: true, stopPropagation: true }));

export default function CodeEditor(props: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const readOnlyCompartment = useRef(new Compartment());
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    const p = latest.current;
    const language = new Compartment();
    let saved: Text;
    let bom: boolean;
    let saving = false;
    let modified = false;
    const report = (state: EditorState) => {
      const next = !state.doc.eq(saved);
      if (next !== modified) {
        modified = next;
        latest.current.onModifiedChange?.(next);
      }
    };
    const save = () => {
      const view = viewRef.current;
      if (!view || saving || latest.current.binary || latest.current.readOnly) return true;
      saving = true;
      const doc = view.state.doc;
      latest.current
        .save((bom ? "\uFEFF" : "") + view.state.sliceDoc())
        .then(() => {
          saved = doc;
          if (viewRef.current) report(viewRef.current.state);
        })
        .catch((e: unknown) => toast.error(`Save failed: ${e instanceof Error && e.message ? e.message : "unknown error"}`))
        .finally(() => {
          saving = false;
        });
      return true;
    };
    const extensions: Extension[] = [
      Prec.highest(keymap.of(editorPageKeys(save))),
      gutter({ class: "cm-glyph-margin" }),
      lineNumbers(),
      foldGutter(),
      codeFolding(),
      history(),
      drawSelection(),
      indentOnInput(),
      bracketMatching(),
      highlightSelectionMatches(),
      syntaxHighlighting(defaultHighlightStyle),
      keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, ...foldKeymap, indentWithTab]),
      editorTheme,
      revealedLine,
      language.of([]),
      readOnlyCompartment.current.of(EditorState.readOnly.of(p.readOnly || p.binary)),
      EditorView.updateListener.of((u) => u.docChanged && report(u.state)),
    ];

    let state: EditorState;
    let scrollTop = p.initialScrollTop ?? 0;
    if (p.kept) {
      ({ saved, bom } = p.kept);
      scrollTop = p.kept.scrollTop;
      state = p.kept.state;
    } else {
      bom = p.content.startsWith("\uFEFF");
      const text = bom ? p.content.slice(1) : p.content;
      state = EditorState.create({ doc: text, extensions: [EditorState.lineSeparator.of(lineEnding(text)), extensions] });
      saved = state.doc;
    }
    const view = new EditorView({ state, parent: host.current! });
    if (p.kept) view.dispatch({ effects: StateEffect.reconfigure.of([EditorState.lineSeparator.of(p.kept.state.facet(EditorState.lineSeparator) ?? "\n"), extensions]) });
    viewRef.current = view;
    modified = false;
    report(view.state);
    if (!p.kept) p.onModifiedChange?.(false);

    if (p.revealLine !== undefined) revealLineIn(view, p.revealLine);
    else if (scrollTop > 0) requestAnimationFrame(() => view.scrollDOM.scrollTo({ top: scrollTop }));

    let disposed = false;
    void loadLanguage(p.filePath)
      .then((lang) => !disposed && lang && view.dispatch({ effects: language.reconfigure(lang) }))
      .catch(() => {});

    return () => {
      disposed = true;
      const top = view.scrollDOM.scrollTop;
      latest.current.onScrollCapture?.(top);
      latest.current.onKeep({ state: view.state, saved, bom, scrollTop: top });
      view.destroy();
      viewRef.current = null;
    };
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: readOnlyCompartment.current.reconfigure(EditorState.readOnly.of(props.readOnly || props.binary)) });
  }, [props.readOnly, props.binary]);

  const firstReveal = useRef(true);
  useEffect(() => {
    if (firstReveal.current) {
      firstReveal.current = false;
      return;
    }
    if (viewRef.current && props.revealLine !== undefined) revealLineIn(viewRef.current, props.revealLine);
  }, [props.revealLine]);

  return <div ref={host} data-slot="code-editor" data-read-only={props.readOnly || props.binary || undefined} className="h-full min-h-0 overflow-hidden" />;
}
