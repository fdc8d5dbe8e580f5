// The pure rules of the file sidebar and the tabs: extensions, languages and images; folder and
// file colours; the rename selection and target; the inline create target; the flattened rows.
import type { GitChange } from "@quillbeck/protocol";
import { describe, expect, it } from "vitest";
import { createTarget, fileColor, folderColors, renameSelectionEnd, renameTarget, STATUS_COLORS } from "../../src/components/workspace/file-colors";
import { flattenTree } from "../../src/components/workspace/sidebar-files";
import { lineEnding } from "../../src/components/workspace/code-editor";
import { fileExtension, imageMimeType, isImageFile, languageOf } from "../../src/lib/file-types";
import { decodeFileBytes } from "../../src/stores/workspace-view/files-slice";

const change = (path: string, status: GitChange["status"]): [string, GitChange] => [path, { path, status } as GitChange];

describe("what a path opens as", () => {
  it.each([
    ["Dockerfile", "dockerfile", false],
    ["api/Dockerfile", "plaintext", false],
    ["api/x.dockerfile", "dockerfile", false],
    ["api/logo.SVG", "xml", true],
    ["web/App.TSX", "typescript", false],
    ["a.b/README", "plaintext", false],
    [".env", "plaintext", false],
    ["x.toml", "ini", false],
    ["x.yml", "yaml", false],
    ["pic.avif", "plaintext", true],
  ])("%s: %s, image %s", (path, lang, image) => {
    expect(languageOf(path)).toBe(lang);
    expect(isImageFile(path)).toBe(image);
  });

  it("takes the text after the last dot of the whole path, lower-cased", () => {
    expect(fileExtension("a.b/README")).toBe("b/readme");
    expect(fileExtension("constructor")).toBe("constructor");
    expect(languageOf("constructor")).toBe("plaintext");
    expect(imageMimeType("x/logo.SVG")).toBe("image/svg+xml");
  });
});

describe("tree colours", () => {
  it.each<[string, [string, GitChange["status"]][], string | undefined]>([
    ["2 added, 2 modified", [["api/a", "added"], ["api/b", "added"], ["api/c", "modified"], ["api/d", "modified"]], "#D4930D"],
    ["3 added, 2 modified", [["api/a", "added"], ["api/b", "added"], ["api/e", "added"], ["api/c", "modified"], ["api/d", "modified"]], "#2EA043"],
    ["a deletion among additions", [["api/a", "added"], ["api/b", "added"], ["api/c", "added"], ["api/d", "deleted"]], "#C94040"],
    ["a conflict beside a deletion", [["api/a", "deleted"], ["api/b", "conflict"]], "#E5534B"],
    ["only ignored", [["api/a", "ignored"]], undefined],
    ["untracked counts as an addition", [["api/x/a", "untracked"]], "#2EA043"],
    ["a sibling with a longer name", [["api2/x", "modified"]], undefined],
  ])("%s", (_, changes, color) => {
    expect(folderColors(new Map(changes.map(([p, s]) => change(p, s)))).get("api")).toBe(color);
  });

  it("colours every folder above a change, from a plain object too", () => {
    const colors = folderColors(Object.fromEntries([change("a/b/c/d.ts", "modified")]));
    expect([...colors.keys()].sort()).toEqual(["a", "a/b", "a/b/c"]);
  });

  it.each(Object.entries(STATUS_COLORS))("a %s file is %s", (status, color) => {
    expect(fileColor({ path: "f", status } as GitChange)).toBe(color);
  });
  it("an unchanged file has no status colour", () => expect(fileColor(undefined)).toBeUndefined());
});

describe("inline names", () => {
  it.each([
    [".env", 4],
    ["a.b.c", 3],
    ["README", 6],
    [".a.b", 2],
  ])("the rename input for %s selects %i characters", (name, end) => expect(renameSelectionEnd(name)).toBe(end));

  it.each([
    ["api/src/main.ts", "main.ts", null],
    ["api/src/main.ts", "app.ts", "api/src/app.ts"],
    ["api/src/main.ts", "   ", null],
    ["top.ts", " top.ts", " top.ts"],
  ])("renaming %s to %j gives %j", (old, typed, next) => expect(renameTarget(old, typed)).toBe(next));

  it.each([
    ["", "x.ts", "x.ts"],
    ["api/src", "x.ts", "api/src/x.ts"],
    ["api", "   ", null],
    ["api", " x", "api/ x"],
    ["", "sub/é #?.ts", "sub/é #?.ts"],
  ])("creating in %j with %j gives %j", (folder, typed, path) => expect(createTarget(folder, typed)).toBe(path));

  it("puts the create input at the head of its folder's children, alone under a closed folder", () => {
    const tree = [
      { name: "api", isDirectory: true, expanded: true, children: [{ name: "a.ts", isDirectory: false }] },
      { name: "web", isDirectory: true, children: [] },
    ];
    const shape = (rows: ReturnType<typeof flattenTree>) => rows.map((r) => (r.kind === "node" ? `${r.depth}:${r.path}` : `${r.depth}:+${r.folder}`));
    expect(shape(flattenTree(tree, { folder: "api", isDirectory: false }))).toEqual(["0:api", "1:+api", "1:api/a.ts", "0:web"]);
    expect(shape(flattenTree(tree, { folder: "web", isDirectory: true }))).toEqual(["0:api", "1:api/a.ts", "0:web", "1:+web"]);
    expect(shape(flattenTree(tree, { folder: "", isDirectory: false }))).toEqual(["0:+", "0:api", "1:api/a.ts", "0:web"]);
  });
});

describe("file bytes", () => {
  it("keeps the byte-order mark and the line ending, and marks bytes that are not UTF-8", () => {
    const bom = decodeFileBytes(new Uint8Array([0xef, 0xbb, 0xbf, 0x61, 0x0d, 0x0a]));
    expect(bom).toEqual({ content: "\uFEFFa\r\n", binary: false });
    expect(lineEnding("a\r\nb\n")).toBe("\r\n");
    expect(lineEnding("a\nb\r\n")).toBe("\n");
    expect(decodeFileBytes(new Uint8Array([0xff, 0x00])).binary).toBe(true);
    expect(decodeFileBytes(new Uint8Array([]))).toEqual({ content: "", binary: false });
  });
});

describe("revealing a line", () => {
  it("puts the cursor at the line's start, and goes to the last line past the end", async () => {
    const { EditorState } = await import("@codemirror/state");
    const { EditorView } = await import("@codemirror/view");
    const { revealLineIn, revealedLine } = await import("../../src/components/workspace/code-editor");
    const view = new EditorView({ state: EditorState.create({ doc: "a\nbb\nccc", extensions: revealedLine }), parent: document.body });
    revealLineIn(view, 2);
    expect(view.state.selection.main.head).toBe(2);
    revealLineIn(view, 99);
    expect(view.state.selection.main.head).toBe(5);
    expect(view.dom.querySelectorAll(".cm-revealed-line")).toHaveLength(1);
    view.destroy();
  });
});

describe("the editor's page keys", () => {
  it.each([
    ["k", false, "beck:cmd-k"],
    ["p", false, "beck:quick-open"],
    ["w", false, "beck:close-tab"],
    ["F", true, "beck:open-search"],
  ])("Ctrl+%s (Shift %s) sends %s once and stops there, so no document listener acts on it again", async (key, shiftKey, event) => {
    const { EditorState } = await import("@codemirror/state");
    const { EditorView, keymap } = await import("@codemirror/view");
    const { editorPageKeys } = await import("../../src/components/workspace/code-editor");
    const view = new EditorView({ state: EditorState.create({ extensions: keymap.of(editorPageKeys(() => true)) }), parent: document.body });
    const sent: string[] = [];
    const onEvent = () => sent.push(event);
    const onDocumentKey = (e: KeyboardEvent) => sent.push(`document ${e.key}`);
    window.addEventListener(event, onEvent);
    document.addEventListener("keydown", onDocumentKey);
    // A real keyboard event carries its key code too, which the editor reads for Shift combinations.
    const down = new KeyboardEvent("keydown", { key, keyCode: key.toUpperCase().charCodeAt(0), ctrlKey: true, shiftKey, bubbles: true, cancelable: true });
    view.contentDOM.dispatchEvent(down);
    window.removeEventListener(event, onEvent);
    document.removeEventListener("keydown", onDocumentKey);
    view.destroy();
    expect(sent).toEqual([event]);
    expect(down.defaultPrevented).toBe(true);
  });

  it("saves on Ctrl+S without the key going further", async () => {
    const { EditorState } = await import("@codemirror/state");
    const { EditorView, keymap } = await import("@codemirror/view");
    const { editorPageKeys } = await import("../../src/components/workspace/code-editor");
    let saves = 0;
    const view = new EditorView({ state: EditorState.create({ extensions: keymap.of(editorPageKeys(() => (saves++, true))) }), parent: document.body });
    const reached: string[] = [];
    const onDocumentKey = (e: KeyboardEvent) => reached.push(e.key);
    document.addEventListener("keydown", onDocumentKey);
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true }));
    document.removeEventListener("keydown", onDocumentKey);
    view.destroy();
    expect([saves, reached]).toEqual([1, []]);
  });
});
