// The files slice: the lazily loaded file tree, the selection, the open files' contents and the
// file operations, each a request to the daemon of the workspace's device.
import { deleteWorkspacePath, listWorkspaceFolder, makeWorkspaceFolder, readWorkspaceFile, renameWorkspacePath, writeWorkspaceFile } from "../../lib/daemon-files";
import { createLogger } from "../../lib/logger";
import { createFilesSearch, type FilesSearchSlice } from "./files-search";
import { FILE_SAVED_EVENT } from "./provider";
import type { WorkspaceViewSlice } from "./types";

const log = createLogger("files");

export interface FileNode {
  name: string;
  isDirectory: boolean;
  children?: FileNode[];
  expanded?: boolean;
  gitIgnored?: boolean;
}

export interface FileContent {
  /** The text; null while none is known (never "" for that: an empty file is ""). */
  content: string | null;
  loading: boolean;
  /** The bytes are not valid UTF-8: the text shown is lossy and must never be written back. */
  binary?: boolean;
}

export interface FilesSlice extends FilesSearchSlice {
  fileTree: FileNode[];
  selectedFile: string | null;
  fileContents: Record<string, FileContent>;
  loadFileTree(): Promise<void>;
  refreshFileTree(): Promise<void>;
  toggleDir(path: string): Promise<void>;
  selectFile(path: string | null): void;
  loadFileContent(path: string): Promise<void>;
  saveFileContent(path: string, content: string): Promise<void>;
  createFile(path: string): Promise<void>;
  createFolder(path: string): Promise<void>;
  renameFile(oldPath: string, newPath: string): Promise<void>;
  deletePath(path: string): Promise<void>;
}

/** Bookkeeping of the daemon, hidden at every level. */
export const QUILLBECK_HIDDEN: readonly string[] = [".git-hooks", ".events.log", ".quillbeck-workspace"];
/** Hidden at the top level only. */
export const HIDDEN_ROOT_ENTRIES: readonly string[] = ["CLAUDE.md"];

export const layoutStorageKey = (workspaceId: string) => `quillbeck:workspace-layout:${workspaceId}`;

const collator = new Intl.Collator();

export const joinPath = (parent: string, name: string) => (parent ? `${parent}/${name}` : name);
export const parentPath = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** One folder's nodes: hidden names dropped, folders first, then by name. A failure gives none. */
async function fetchFileTreeEntries(workspaceId: string, path: string, deviceId?: string): Promise<FileNode[]> {
  let entries;
  try {
    entries = await listWorkspaceFolder(workspaceId, path, deviceId);
  } catch (e) {
    log.error("fetchFileTreeEntries failed:", path, e);
    return [];
  }
  return entries
    .filter((e) => !QUILLBECK_HIDDEN.includes(e.name) && !(path === "" && HIDDEN_ROOT_ENTRIES.includes(e.name)))
    .sort((a, b) => (a.isDirectory !== b.isDirectory ? (a.isDirectory ? -1 : 1) : collator.compare(a.name, b.name)))
    .map((e) => ({
      name: e.name,
      isDirectory: e.isDirectory,
      ...(e.isDirectory ? { children: [] } : {}),
      ...(e.gitIgnored ? { gitIgnored: true } : {}),
    }));
}

/** The stored `expandedDirs` of the workspace's layout; unreadable storage counts as none. */
function storedExpandedDirs(workspaceId: string): Set<string> {
  try {
    const raw = globalThis.localStorage?.getItem(layoutStorageKey(workspaceId));
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    const dirs = (parsed as { expandedDirs?: unknown } | null)?.expandedDirs;
    return new Set(Array.isArray(dirs) ? dirs.filter((d): d is string => typeof d === "string") : []);
  } catch {
    return new Set();
  }
}

/** Lists the folders of `nodes` named in `open`, depth first in tree order, one at a time. */
async function walk(nodes: FileNode[], parent: string, open: Set<string>, list: (path: string) => Promise<FileNode[]>): Promise<FileNode[]> {
  const out: FileNode[] = [];
  for (const node of nodes) {
    const path = joinPath(parent, node.name);
    if (node.isDirectory && open.has(path)) {
      const children = await walk(await list(path), path, open, list);
      out.push({ ...node, children, expanded: true });
    } else out.push(node);
  }
  return out;
}

/** The paths of the open folders whose ancestors are all open. */
function openFolders(nodes: FileNode[], parent = "", into = new Set<string>()): Set<string> {
  for (const node of nodes) {
    if (!node.isDirectory || !node.expanded) continue;
    const path = joinPath(parent, node.name);
    into.add(path);
    openFolders(node.children ?? [], path, into);
  }
  return into;
}

export function findNode(nodes: FileNode[], path: string): FileNode | undefined {
  let level = nodes;
  let found: FileNode | undefined;
  for (const name of path.split("/")) {
    found = level.find((n) => n.name === name);
    if (!found) return undefined;
    level = found.children ?? [];
  }
  return found;
}

/** The tree with the node at `path` replaced by `update(node)`; unchanged when absent. */
function updateNode(nodes: FileNode[], path: string, update: (node: FileNode) => FileNode): FileNode[] {
  const slash = path.indexOf("/");
  const head = slash === -1 ? path : path.slice(0, slash);
  return nodes.map((n) => {
    if (n.name !== head) return n;
    if (slash === -1) return update(n);
    return n.children ? { ...n, children: updateNode(n.children, path.slice(slash + 1), update) } : n;
  });
}

const utf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const lossy = new TextDecoder("utf-8", { ignoreBOM: true });

/** The file's text, its byte-order mark kept; bytes that are not UTF-8 decode lossily as binary. */
export function decodeFileBytes(bytes: Uint8Array): { content: string; binary: boolean } {
  try {
    return { content: utf8.decode(bytes), binary: false };
  } catch {
    return { content: lossy.decode(bytes), binary: true };
  }
}

export const createFilesSlice: WorkspaceViewSlice<FilesSlice> = (set, get, api) => {
  const list = (path: string) => fetchFileTreeEntries(get().workspaceId, path, get().deviceId);

  // Before the first listing, the folders to open are the stored ones: a refresh that starts
  // then (a device connecting as the page opens) must not close them.
  const refreshFileTree = async () => {
    const current = get().fileTree;
    const open = current.length > 0 ? openFolders(current) : storedExpandedDirs(get().workspaceId);
    const tree = await walk(await list(""), "", open, list);
    set({ fileTree: tree });
  };

  const setContent = (path: string, entry: FileContent) => set((s) => ({ fileContents: { ...s.fileContents, [path]: entry } }));

  return {
    ...createFilesSearch(set, get, api),
    fileTree: [],
    selectedFile: null,
    fileContents: {},

    loadFileTree: refreshFileTree,
    refreshFileTree,

    async toggleDir(path) {
      const node = findNode(get().fileTree, path);
      if (!node?.isDirectory) return;
      const wasOpen = node.expanded === true;
      set((s) => ({ fileTree: updateNode(s.fileTree, path, (n) => ({ ...n, expanded: !wasOpen })) }));
      if (wasOpen || (node.children?.length ?? 0) > 0) return;
      const children = await list(path);
      set((s) => ({ fileTree: updateNode(s.fileTree, path, (n) => ({ ...n, children, expanded: true })) }));
    },

    selectFile(path) {
      set({ selectedFile: path });
    },

    async loadFileContent(path) {
      setContent(path, { content: null, loading: true });
      try {
        const blob = await readWorkspaceFile(get().workspaceId, path, get().deviceId);
        const { content, binary } = decodeFileBytes(new Uint8Array(await blob.arrayBuffer()));
        setContent(path, binary ? { content, loading: false, binary } : { content, loading: false });
      } catch (e) {
        setContent(path, { content: null, loading: false });
        throw e;
      }
    },

    async saveFileContent(path, content) {
      if (get().fileContents[path]?.binary) throw new Error("the file is not UTF-8 text and cannot be saved here");
      await writeWorkspaceFile(get().workspaceId, path, content, get().deviceId);
      setContent(path, { content, loading: false });
      window.dispatchEvent(new CustomEvent(FILE_SAVED_EVENT, { detail: { path } }));
    },

    async createFile(path) {
      // Creating is writing an empty text, which would empty a file of that name: look first, in
      // the unfiltered listing (a hidden name is a file too).
      const { workspaceId, deviceId } = get();
      try {
        const siblings = await listWorkspaceFolder(workspaceId, parentPath(path), deviceId);
        if (siblings.some((e) => e.name === baseName(path))) {
          log.warn("createFile: the name is taken", path);
          return;
        }
        await writeWorkspaceFile(workspaceId, path, "", deviceId);
      } catch (e) {
        log.warn("createFile failed:", path, e);
        return;
      }
      await refreshFileTree();
      set({ selectedFile: path });
    },

    async createFolder(path) {
      try {
        await makeWorkspaceFolder(get().workspaceId, path, get().deviceId);
      } catch (e) {
        log.warn("createFolder failed:", path, e);
        return;
      }
      await refreshFileTree();
    },

    async renameFile(oldPath, newPath) {
      try {
        await renameWorkspacePath(get().workspaceId, oldPath, newPath, get().deviceId);
      } catch (e) {
        log.warn("renameFile failed:", oldPath, e);
        return;
      }
      await refreshFileTree();
    },

    async deletePath(path) {
      try {
        await deleteWorkspacePath(get().workspaceId, path, get().deviceId);
      } catch (e) {
        log.warn("deletePath failed:", path, e);
        return;
      }
      if (get().selectedFile === path) set({ selectedFile: null });
      await refreshFileTree();
    },
  };
};
