// The quick-open palette: a fuzzy search over every file path of the workspace, the recent files
// first while nothing is typed; the keyboard moves the selection and Enter opens it.
import { cn } from "@quillbeck/ui";
import { Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { fuzzyMatch, QUICK_OPEN_LIMIT, type FuzzyResult } from "../../lib/fuzzy-match";

export interface QuickOpenProps {
  files: string[];
  recentFiles?: string[];
  onSelect(path: string): void;
  onClose(): void;
}

const KEY_CAP = "rounded-[3px] border border-[#E8E5E0] bg-[#F3F1ED] px-1 font-mono text-[10px] text-[#9C9792]";

function KeyCap({ children }: { children: ReactNode }) {
  return <kbd className={KEY_CAP}>{children}</kbd>;
}

/** The items with an empty query: the recent files once each, then the others in list order. */
export function quickOpenDefaultItems(files: string[], recentFiles: string[]): FuzzyResult[] {
  const seen = new Set<string>();
  const out: FuzzyResult[] = [];
  for (const path of [...recentFiles, ...files]) {
    if (out.length >= QUICK_OPEN_LIMIT) break;
    if (seen.has(path)) continue;
    seen.add(path);
    out.push({ path, score: 0, indices: [] });
  }
  return out;
}

/** `text` with the characters at `marked` (offsets in `text`) highlighted. */
function Marked({ text, marked }: { text: string; marked: Set<number> }) {
  const parts: ReactNode[] = [];
  let run = "";
  let runMarked = false;
  const flush = (key: number) => {
    if (run) parts.push(runMarked ? <span key={key} className="rounded-sm bg-[rgba(46,160,67,0.15)]">{run}</span> : run);
    run = "";
  };
  for (let i = 0; i < text.length; i++) {
    const m = marked.has(i);
    if (m !== runMarked) {
      flush(i);
      runMarked = m;
    }
    run += text[i];
  }
  flush(text.length);
  return <>{parts}</>;
}

function Item({ item, selected, onHover, onOpen }: { item: FuzzyResult; selected: boolean; onHover(): void; onOpen(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (selected) ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);
  const cut = item.path.lastIndexOf("/") + 1;
  const nameMarks = new Set(item.indices.filter((i) => i >= cut).map((i) => i - cut));
  const folderMarks = new Set(item.indices.filter((i) => i < cut));
  return (
    <div
      ref={ref}
      role="option"
      aria-selected={selected}
      className={cn("flex cursor-pointer items-center gap-2 rounded-md px-3 py-1.5", selected && "bg-black/5")}
      onMouseMove={onHover}
      onClick={onOpen}
    >
      <div className="min-w-0 flex-1">
        <div className={cn("truncate text-[13px] text-[#1A1A1A]", selected ? "font-semibold" : "font-medium")}>
          <Marked text={item.path.slice(cut)} marked={nameMarks} />
        </div>
        {cut > 0 && (
          <div className="truncate font-mono text-[11px] text-[#9C9792]">
            <Marked text={item.path.slice(0, cut)} marked={folderMarks} />
          </div>
        )}
      </div>
      {selected && <KeyCap>↵</KeyCap>}
    </div>
  );
}

export function QuickOpen({ files, recentFiles = [], onSelect, onClose }: QuickOpenProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => inputRef.current?.focus(), []);

  const items = useMemo(() => (query === "" ? quickOpenDefaultItems(files, recentFiles) : fuzzyMatch(query, files)), [query, files, recentFiles]);
  const heading = `${query === "" && recentFiles.length > 0 ? "Recent" : "Files"} · ${items.length}`;

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSelected((i) => Math.min(i + 1, items.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSelected((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const item = items[selected];
      if (item) onSelect(item.path);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  };

  return (
    <div className="fixed inset-0 z-50 bg-black/35" data-testid="quick-open-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        role="dialog"
        aria-label="Quick open"
        className="mx-auto mt-[15vh] flex max-h-[520px] w-[560px] flex-col overflow-hidden rounded-xl bg-white shadow-[0_8px_40px_rgba(0,0,0,0.2)]"
        onKeyDown={onKeyDown}
      >
        <div className="flex items-center gap-2 border-b px-3 py-2.5">
          <Search className="size-4 shrink-0 text-[#9C9792]" aria-hidden />
          <input
            ref={inputRef}
            aria-label="Search files"
            className="min-w-0 flex-1 bg-transparent text-[14px] outline-none"
            placeholder="Search by file name or path..."
            autoCorrect="off"
            autoCapitalize="off"
            autoComplete="off"
            spellCheck={false}
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
          />
          <KeyCap>esc</KeyCap>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto p-1.5" role="listbox">
          {items.length === 0 ? (
            <div className="px-3 py-6 text-center">
              <div className="text-[13px] font-medium text-[#1A1A1A]">No files found</div>
              <div className="text-[12px] text-[#9C9792]">No files match “{query}” in this project.</div>
            </div>
          ) : (
            <>
              <div className="px-3 pb-1 pt-1.5 text-[10px] font-semibold uppercase tracking-[0.06em] text-[#9C9792]">{heading}</div>
              {items.map((item, i) => (
                <Item key={item.path} item={item} selected={i === selected} onHover={() => setSelected(i)} onOpen={() => onSelect(item.path)} />
              ))}
            </>
          )}
        </div>
        <div className="flex items-center gap-3 border-t px-3 py-1.5 text-[11px] text-[#9C9792]">
          <span className="flex items-center gap-1">
            <KeyCap>↑↓</KeyCap> navigate
          </span>
          <span className="flex items-center gap-1">
            <KeyCap>↵</KeyCap> open
          </span>
          <span className="flex items-center gap-1">
            <KeyCap>esc</KeyCap> close
          </span>
        </div>
      </div>
    </div>
  );
}
