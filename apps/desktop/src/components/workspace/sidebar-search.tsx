// The search sidebar: the search box with its three toggles, the totals line, the hits grouped by
// file with the match span marked, and endless scrolling through the daemon's pages.
import { cn } from "@quillbeck/ui";
import { CaseSensitive, Loader2, Regex, Search, WholeWord } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { SearchOptions, WorkspaceSearchFileResult, WorkspaceSearchMatch } from "../../lib/daemon-search";

export const FOCUS_SEARCH_INPUT_EVENT = "beck:focus-search-input";

export interface SidebarSearchProps {
  results: WorkspaceSearchFileResult[];
  totalMatches: number;
  /** The number of files received so far. */
  totalFiles: number;
  hasMore: boolean;
  loadingMore: boolean;
  onSearch(query: string, options: SearchOptions): void;
  onLoadMore(): void;
  onSelectMatch(file: string, line: number): void;
  selectedMatch: { file: string; line: number } | null;
}

/** "100+ results in 12 files": the singular exactly for 1. */
export function searchTotalsText(totalMatches: number, hasMore: boolean, totalFiles: number): string {
  return `${totalMatches}${hasMore ? "+" : ""} ${totalMatches === 1 ? "result" : "results"} in ${totalFiles} ${totalFiles === 1 ? "file" : "files"}`;
}

/** The line with its match span marked; offsets outside the text are clamped, text stays text. */
function MatchText({ match }: { match: WorkspaceSearchMatch }): ReactNode {
  const { text } = match;
  const start = Math.min(Math.max(0, Math.floor(match.matchStart) || 0), text.length);
  const end = Math.min(Math.max(start, Math.floor(match.matchEnd) || 0), text.length);
  return (
    <>
      {text.slice(0, start)}
      <mark className="bg-[#FFF3BF] text-foreground">{text.slice(start, end)}</mark>
      {text.slice(end)}
    </>
  );
}

const TOGGLES: { key: keyof SearchOptions; label: string; icon: typeof CaseSensitive }[] = [
  { key: "caseSensitive", label: "Match Case", icon: CaseSensitive },
  { key: "wholeWord", label: "Match Whole Word", icon: WholeWord },
  { key: "regex", label: "Use Regular Expression", icon: Regex },
];

export function SidebarSearch(props: SidebarSearchProps) {
  const { results, totalMatches, totalFiles, hasMore, loadingMore, onSearch, onLoadMore, onSelectMatch, selectedMatch } = props;
  const [query, setQuery] = useState("");
  const [options, setOptions] = useState<SearchOptions>({ caseSensitive: false, wholeWord: false, regex: false });
  const inputRef = useRef<HTMLInputElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  const canLoad = useRef(false);
  canLoad.current = hasMore && !loadingMore;
  const loadMore = useRef(onLoadMore);
  loadMore.current = onLoadMore;

  useEffect(() => {
    inputRef.current?.focus();
    const focus = () => {
      inputRef.current?.focus();
      inputRef.current?.select();
    };
    window.addEventListener(FOCUS_SEARCH_INPUT_EVENT, focus);
    return () => window.removeEventListener(FOCUS_SEARCH_INPUT_EVENT, focus);
  }, []);

  useEffect(() => {
    const marker = markerRef.current;
    if (!marker || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting) && canLoad.current) loadMore.current();
      },
      { threshold: 0.1 },
    );
    observer.observe(marker);
    return () => observer.disconnect();
  }, [hasMore]);

  const change = (nextQuery: string, nextOptions: SearchOptions) => {
    setQuery(nextQuery);
    setOptions(nextOptions);
    onSearch(nextQuery, nextOptions);
  };

  return (
    <div className="flex h-full flex-col" data-testid="sidebar-search">
      <div className="flex h-8 items-center gap-1 border-b px-2">
        <Search className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
        <input
          ref={inputRef}
          aria-label="Search"
          className="min-w-0 flex-1 bg-transparent text-[13px] outline-none"
          placeholder="Search..."
          autoCorrect="off"
          autoCapitalize="off"
          autoComplete="off"
          spellCheck={false}
          value={query}
          onChange={(e) => change(e.target.value, options)}
        />
        {TOGGLES.map(({ key, label, icon: Icon }) => (
          <button
            key={key}
            type="button"
            title={label}
            aria-label={label}
            aria-pressed={options[key]}
            className={cn("flex size-6 items-center justify-center rounded", options[key] && "bg-black/[0.08]")}
            onClick={() => change(query, { ...options, [key]: !options[key] })}
          >
            <Icon className="size-3.5" aria-hidden />
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {totalMatches > 0 && <div className="px-2 py-1 text-[11px] text-muted-foreground">{searchTotalsText(totalMatches, hasMore, totalFiles)}</div>}
        {results.map((r) => (
          <div key={r.file}>
            <div className="truncate px-2 pt-1.5 text-[12px] font-semibold" title={r.file}>
              {r.file}
            </div>
            {r.matches.map((m, i) => (
              <button
                key={i}
                type="button"
                data-testid="search-hit"
                className={cn("flex w-full items-baseline gap-1.5 px-2 py-0.5 text-left font-mono text-[11px]", selectedMatch?.file === r.file && selectedMatch.line === m.line && "bg-black/[0.04]")}
                onClick={() => onSelectMatch(r.file, m.line)}
              >
                <span className="min-w-6 shrink-0 text-muted-foreground">L{m.line}</span>
                <span className="truncate whitespace-pre">
                  <MatchText match={m} />
                </span>
              </button>
            ))}
          </div>
        ))}
        {loadingMore && (
          <div className="flex justify-center py-2" role="status" aria-label="Loading">
            <Loader2 className="size-4 animate-spin text-muted-foreground" aria-hidden />
          </div>
        )}
        {hasMore && <div ref={markerRef} className="h-4" data-testid="search-end-marker" />}
      </div>
    </div>
  );
}
