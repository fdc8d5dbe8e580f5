// The layout a workspace page remembers between visits, one JSON object per workspace in local
// storage. Writes merge into what is stored; a field of the wrong type reads as its default, and
// storage that cannot be read or written is ignored.

export interface WorkspaceLayout {
  /** Open folders of the file tree. */
  expandedDirs: string[];
  /** Open tab ids, in order. */
  openTabs: string[];
  /** "" for none. */
  activeTabId: string;
  selectedFile: string | null;
  /** The editor's vertical scroll position per file tab, in pixels. */
  scrollPositions: Record<string, number>;
}

export const layoutKey = (workspaceId: string): string => `quillbeck:workspace-layout:${workspaceId}`;

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;
const defaultStorage = (): Storage | null => (typeof localStorage === "undefined" ? null : localStorage);

const isStringList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === "string");

function readStored(workspaceId: string, storage: Storage | null): Record<string, unknown> {
  try {
    const text = storage?.getItem(layoutKey(workspaceId));
    if (!text) return {};
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** The stored layout, each field checked; an active tab that is not open counts as none. */
export function readWorkspaceLayout(workspaceId: string, storage: Storage | null = defaultStorage()): WorkspaceLayout {
  const raw = readStored(workspaceId, storage);
  const openTabs = isStringList(raw.openTabs) ? raw.openTabs : [];
  const active = typeof raw.activeTabId === "string" ? raw.activeTabId : "";
  const scrollPositions: Record<string, number> = {};
  if (typeof raw.scrollPositions === "object" && raw.scrollPositions !== null && !Array.isArray(raw.scrollPositions)) {
    for (const [id, top] of Object.entries(raw.scrollPositions)) if (typeof top === "number" && Number.isFinite(top)) scrollPositions[id] = top;
  }
  return {
    expandedDirs: isStringList(raw.expandedDirs) ? raw.expandedDirs : [],
    openTabs,
    activeTabId: openTabs.includes(active) ? active : "",
    selectedFile: typeof raw.selectedFile === "string" ? raw.selectedFile : null,
    scrollPositions,
  };
}

/** Replaces the given fields of the stored layout, keeping the others. */
export function writeWorkspaceLayout(workspaceId: string, fields: Partial<WorkspaceLayout>, storage: Storage | null = defaultStorage()): void {
  try {
    storage?.setItem(layoutKey(workspaceId), JSON.stringify({ ...readStored(workspaceId, storage), ...fields }));
  } catch {
    // Storage full or unavailable: the layout is simply not remembered.
  }
}

/** The open folders of a file tree, a folder counting only while all its ancestors are open. */
export function expandedDirsOf(tree: readonly { name: string; isDirectory: boolean; expanded?: boolean; children?: readonly unknown[] }[], prefix = ""): string[] {
  const out: string[] = [];
  for (const node of tree) {
    if (!node.isDirectory || !node.expanded) continue;
    const path = prefix ? `${prefix}/${node.name}` : node.name;
    out.push(path);
    if (node.children) out.push(...expandedDirsOf(node.children as Parameters<typeof expandedDirsOf>[0], path));
  }
  return out;
}
