// The file sidebar: the Sessions section, then the Files section with the workspace's tree in Git
// colours, its context menu, the inline create and rename inputs and the delete question. The
// rows are a virtualised list over the flattened open tree, the inline inputs being rows too.
import type { GitChange } from "@quillbeck/protocol";
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "@quillbeck/ui";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ChevronDown, ChevronRight, File, FilePlus, Folder, FolderPlus } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { copyToClipboard } from "../../lib/clipboard";
import { baseName, joinPath, parentPath, type FileNode } from "../../stores/workspace-view/files-slice";
import { CollapsibleSection } from "./collapsible-section";
import { ContextMenu, type ContextMenuItem } from "./context-menu";
import { createTarget, fileColor, folderColors, renameSelectionEnd, renameTarget } from "./file-colors";
import { SessionsSection, type SessionsSectionProps } from "./sessions-section";

export interface SidebarFilesProps extends SessionsSectionProps {
  fileTree: FileNode[];
  selectedFile: string | null;
  onToggleDir(path: string): void;
  onSelectFile(path: string): void;
  /** Git changes by workspace-relative path. */
  gitDecorations: ReadonlyMap<string, GitChange> | Record<string, GitChange>;
  onOpenDiff(path: string): void;
  onCreateFile(path: string): void;
  onCreateFolder(path: string): void;
  onRenameFile(oldPath: string, newPath: string): void;
  onDeletePath(path: string): void;
}

const ROW_HEIGHT = 24;

type Row =
  | { kind: "node"; node: FileNode; path: string; depth: number }
  | { kind: "create"; folder: string; isDirectory: boolean; depth: number };

interface Creating {
  folder: string;
  isDirectory: boolean;
}

/** The open tree as rows, the inline create input at the head of its folder's children. */
export function flattenTree(tree: FileNode[], creating: Creating | null): Row[] {
  const rows: Row[] = [];
  if (creating?.folder === "") rows.push({ kind: "create", ...creating, depth: 0 });
  const visit = (nodes: FileNode[], parent: string, depth: number) => {
    for (const node of nodes) {
      const path = joinPath(parent, node.name);
      rows.push({ kind: "node", node, path, depth });
      if (!node.isDirectory) continue;
      if (creating?.folder === path) rows.push({ kind: "create", ...creating, depth: depth + 1 });
      if (node.expanded && node.children) visit(node.children, path, depth + 1);
    }
  };
  visit(tree, "", 0);
  return rows;
}

const lookup = (decorations: SidebarFilesProps["gitDecorations"], path: string) =>
  decorations instanceof Map ? decorations.get(path) : (decorations as Record<string, GitChange>)[path];

/** A name input that submits once, on Enter or on leaving it; Escape cancels. */
function NameInput({ initial, select, onSubmit, onCancel }: { initial: string; select?: number; onSubmit(name: string): void; onCancel(): void }) {
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    if (select !== undefined) input.current?.setSelectionRange(0, select);
  }, [select]);
  const finish = (fn: () => void) => {
    if (done.current) return;
    done.current = true;
    fn();
  };
  return (
    <input
      aria-label="Name"
      ref={input}
      defaultValue={initial}
      spellCheck={false}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(() => onSubmit(e.currentTarget.value));
        else if (e.key === "Escape") finish(onCancel);
      }}
      onBlur={(e) => finish(() => onSubmit(e.currentTarget.value))}
      onClick={(e) => e.stopPropagation()}
      className="min-w-0 flex-1 rounded-sm border border-primary bg-white px-1 text-[13px] text-text-primary outline-none"
    />
  );
}

export function SidebarFiles(props: SidebarFilesProps) {
  const { fileTree, selectedFile, gitDecorations, onToggleDir, onSelectFile } = props;
  const [creating, setCreating] = useState<Creating | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; path: string; isDirectory: boolean } | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  const colors = useMemo(() => folderColors(gitDecorations), [gitDecorations]);
  const rows = useMemo(() => flattenTree(fileTree, creating), [fileTree, creating]);
  const virtualizer = useVirtualizer({ count: rows.length, getScrollElement: () => scrollRef.current, estimateSize: () => ROW_HEIGHT, overscan: 12 });

  const openMenu = (e: ReactMouseEvent, path: string, isDirectory: boolean) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu({ x: e.clientX, y: e.clientY, path, isDirectory });
  };

  const menuItems = (path: string, isDirectory: boolean): ContextMenuItem[] => {
    const folder = isDirectory ? path : parentPath(path);
    const items: ContextMenuItem[] = [];
    if (!isDirectory) items.push({ label: "Open File", onClick: () => onSelectFile(path) }, { label: "Open Diff", onClick: () => props.onOpenDiff(path) });
    items.push(
      { label: "New File...", separator: !isDirectory, onClick: () => setCreating({ folder, isDirectory: false }) },
      { label: "New Folder...", onClick: () => setCreating({ folder, isDirectory: true }) },
    );
    if (path !== "") {
      items.push(
        { label: "Copy Path", separator: true, onClick: () => void copyToClipboard(path) },
        { label: "Copy Relative Path", onClick: () => void copyToClipboard(path) },
        { label: "Rename...", separator: true, onClick: () => setRenaming(path) },
        { label: "Delete", danger: true, onClick: () => setDeleting(path) },
      );
    }
    return items;
  };

  const submitCreate = (folder: string, isDirectory: boolean, typed: string) => {
    setCreating(null);
    const path = createTarget(folder, typed);
    if (path !== null) (isDirectory ? props.onCreateFolder : props.onCreateFile)(path);
  };

  const submitRename = (oldPath: string, typed: string) => {
    setRenaming(null);
    const next = renameTarget(oldPath, typed);
    if (next !== null) props.onRenameFile(oldPath, next);
  };

  const renderRow = (row: Row) => {
    const indent = { paddingLeft: row.depth * 20 + 8 };
    if (row.kind === "create") {
      const Icon = row.isDirectory ? Folder : File;
      return (
        <div data-slot="inline-create" className="flex h-full items-center gap-1.5 pr-2" style={indent}>
          <Icon aria-hidden="true" className="size-3.5 shrink-0 text-text-muted" />
          <NameInput initial="" onSubmit={(name) => submitCreate(row.folder, row.isDirectory, name)} onCancel={() => setCreating(null)} />
        </div>
      );
    }
    const { node, path } = row;
    const isRenaming = renaming === path;
    const name = isRenaming ? (
      <NameInput initial={node.name} select={renameSelectionEnd(node.name)} onSubmit={(typed) => submitRename(path, typed)} onCancel={() => setRenaming(null)} />
    ) : (
      <span className="min-w-0 truncate" title={node.name}>
        {node.name}
      </span>
    );
    if (node.isDirectory) {
      const Chevron = node.expanded ? ChevronDown : ChevronRight;
      return (
        <div
          data-path={path}
          data-kind="folder"
          aria-expanded={node.expanded === true}
          className={cn("flex h-full cursor-pointer items-center gap-1 pr-2 text-[13px] hover:bg-black/5", node.gitIgnored && "opacity-40")}
          style={{ ...indent, color: colors.get(path) ?? "var(--color-text-primary)" }}
          onClick={() => !isRenaming && onToggleDir(path)}
          onContextMenu={(e) => openMenu(e, path, true)}
        >
          <Chevron aria-hidden="true" className="size-3 shrink-0" />
          <Folder aria-hidden="true" className="size-3.5 shrink-0" />
          {name}
        </div>
      );
    }
    const change = lookup(gitDecorations, path);
    const selected = selectedFile === path;
    const color = fileColor(change) ?? (selected ? "var(--color-text-primary)" : "var(--color-text-secondary)");
    return (
      <div
        data-path={path}
        data-kind="file"
        data-selected={selected || undefined}
        className={cn(
          "flex h-full cursor-pointer items-center gap-1.5 pr-2 text-[13px]",
          selected ? "bg-black/[0.04]" : "hover:bg-black/5",
          change?.status === "deleted" && "line-through opacity-60",
          node.gitIgnored && "opacity-40",
        )}
        style={{ ...indent, color }}
        onClick={() => !isRenaming && onSelectFile(path)}
        onContextMenu={(e) => openMenu(e, path, false)}
      >
        <File aria-hidden="true" className="size-3.5 shrink-0" />
        {name}
      </div>
    );
  };

  const headerButton = (label: string, Icon: typeof FilePlus, isDirectory: boolean) => (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={() => setCreating({ folder: "", isDirectory })}
      className="flex size-[22px] items-center justify-center rounded text-text-muted hover:bg-black/5 hover:text-text-primary"
    >
      <Icon aria-hidden="true" className="size-3.5" />
    </button>
  );

  return (
    <div data-slot="sidebar-files" className="flex h-full min-h-0 flex-col" onContextMenu={(e) => openMenu(e, "", true)}>
      <div className="contents" onContextMenu={(e) => e.stopPropagation()}>
        <SessionsSection
          sessions={props.sessions}
          activeTabId={props.activeTabId}
          completedSessions={props.completedSessions}
          onSelect={props.onSelect}
          onDelete={props.onDelete}
          onCreateClaude={props.onCreateClaude}
          onCreateTerminal={props.onCreateTerminal}
        />
      </div>
      <CollapsibleSection
        label="Files"
        fill
        separator
        actions={
          <>
            {headerButton("New File", FilePlus, false)}
            {headerButton("New Folder", FolderPlus, true)}
          </>
        }
      >
        <div ref={scrollRef} data-slot="file-tree" role="tree" className="h-full overflow-y-auto">
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((item) => {
              const row = rows[item.index];
              return (
                <div key={row.kind === "node" ? row.path : `create:${row.folder}`} role="treeitem" className="absolute inset-x-0" style={{ top: item.start, height: ROW_HEIGHT }}>
                  {renderRow(row)}
                </div>
              );
            })}
          </div>
        </div>
      </CollapsibleSection>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.path, menu.isDirectory)} onClose={() => setMenu(null)} />}
      <Dialog open={deleting !== null} onOpenChange={(open) => !open && setDeleting(null)}>
        <DialogContent className="max-w-sm">
          <DialogTitle className="sr-only">Delete</DialogTitle>
          <DialogDescription className="text-[13px] text-text-primary">
            Delete <span className="font-mono">{deleting && baseName(deleting)}</span>? This cannot be undone.
          </DialogDescription>
          <DialogFooter>
            <Button variant="secondary" onClick={() => setDeleting(null)}>
              Cancel
            </Button>
            <Button
              className="bg-[#DC2626] text-white hover:bg-[#B91C1C]"
              onClick={() => {
                const path = deleting;
                setDeleting(null);
                if (path !== null) props.onDeletePath(path);
              }}
            >
              Delete
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
