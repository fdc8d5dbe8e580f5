import { useVirtualizer } from "@tanstack/react-virtual";
import { Check, ChevronDown, ChevronUp, RefreshCw, Search } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { cn } from "../lib/cn";

export type RepoOption = {
  id: string;
  name: string;
  /** "owner/name". */
  fullName: string;
  defaultBranch: string;
  branches: string[];
  branchesLoading?: boolean;
  branchesError?: string | null;
};

export type RepoPickerListProps = {
  repos: RepoOption[];
  selected: ReadonlySet<string>;
  branchByRepo: Readonly<Record<string, string>>;
  onToggle: (id: string, selected: boolean) => void;
  onBranchChange: (id: string, branch: string) => void;
  search: string;
  onSearchChange: (text: string) => void;
  onLoadBranches?: (id: string) => void;
  onRefresh?: () => void;
  refreshing?: boolean;
};

/** The repositories whose full name contains the trimmed search text, ignoring case, in order. */
export function visibleRepos(repos: RepoOption[], search: string): RepoOption[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return repos;
  return repos.filter((repo) => repo.fullName.toLowerCase().includes(needle));
}

/** The branches whose name contains the trimmed filter text, ignoring case, in order. */
export function matchingBranches(branches: string[], filter: string): string[] {
  const needle = filter.trim().toLowerCase();
  return branches.filter((branch) => branch.toLowerCase().includes(needle));
}

const withCommand = (event: KeyboardEvent) => event.metaKey || event.ctrlKey;

// A press on a row leaves the keyboard focus where it is (the search input), so the keys keep working.
const keepFocus = (event: MouseEvent) => event.preventDefault();

function RepoName({ fullName, className }: { fullName: string; className?: string }) {
  const slash = fullName.indexOf("/");
  if (slash < 0) return <span className={cn("truncate", className)}>{fullName}</span>;
  return (
    <span className={cn("truncate", className)}>
      <span className="text-[#9C9792]">{fullName.slice(0, slash + 1)}</span>
      {fullName.slice(slash + 1)}
    </span>
  );
}

function EscChip({ className }: { className?: string }) {
  return (
    <kbd
      className={cn(
        "shrink-0 rounded-[4px] border border-[#E8E5E0] bg-[#F3F1ED] px-1.5 py-0.5 font-mono text-[10px] leading-none text-[#9C9792]",
        className,
      )}
    >
      esc
    </kbd>
  );
}

export function RepoPickerList({
  repos,
  selected,
  branchByRepo,
  onToggle,
  onBranchChange,
  search,
  onSearchChange,
  onLoadBranches,
  onRefresh,
  refreshing = false,
}: RepoPickerListProps) {
  const visible = useMemo(() => visibleRepos(repos, search), [repos, search]);
  const [focusIndex, setFocusIndex] = useState(0);
  const [openId, setOpenId] = useState<string | null>(null);
  const searchInput = useRef<HTMLInputElement>(null);
  const rows = useRef(new Map<string, HTMLDivElement>());
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: visible.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 40,
    gap: 4,
    overscan: 8,
    getItemKey: (index) => visible[index].id,
  });

  // The focus index always names a visible row, however the list shrank.
  const focus = visible.length === 0 ? -1 : Math.min(focusIndex, visible.length - 1);
  const focusedRepo = focus >= 0 ? visible[focus] : undefined;
  // A list stays open only while its repository is shown and selected.
  const openRepo = openId ? visible.find((repo) => repo.id === openId && selected.has(repo.id)) : undefined;

  useEffect(() => {
    searchInput.current?.focus();
  }, []);
  useEffect(() => {
    if (openId && !openRepo) setOpenId(null);
  }, [openId, openRepo]);

  const openList = (repo: RepoOption) => {
    setOpenId(repo.id);
    if (onLoadBranches && repo.branches.length <= 1) onLoadBranches(repo.id);
    requestAnimationFrame(() => rows.current.get(repo.id)?.scrollIntoView({ behavior: "smooth", block: "nearest" }));
  };
  const closeList = () => {
    setOpenId(null);
    requestAnimationFrame(() => searchInput.current?.focus());
  };

  // Rows are memoised, so a keystroke re-renders only the rows whose look changed; they reach the
  // latest props and handlers through this one stable object.
  const latest = useRef({ onToggle, onBranchChange, openList, closeList });
  latest.current = { onToggle, onBranchChange, openList, closeList };
  const actions = useMemo<RowActions>(
    () => ({
      register: (id, el) => {
        if (el) rows.current.set(id, el);
        else rows.current.delete(id);
      },
      toggle: (index, id, on) => {
        setFocusIndex(index);
        latest.current.onToggle(id, on);
      },
      toggleList: (repo, isOpen) => (isOpen ? latest.current.closeList() : latest.current.openList(repo)),
      choose: (id, branch) => {
        latest.current.onBranchChange(id, branch);
        latest.current.closeList();
      },
    }),
    [],
  );

  const moveFocus = (next: number) => {
    setFocusIndex(next);
    virtualizer.scrollToIndex(next, { align: "auto" });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Tab") {
      event.preventDefault();
      event.stopPropagation();
      if (openRepo) closeList();
      else if (!event.shiftKey && focusedRepo && selected.has(focusedRepo.id)) openList(focusedRepo);
      return;
    }
    // An open branch list handles its own keys.
    if (openRepo) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (focus < 0) return;
      moveFocus(event.key === "ArrowDown" ? Math.min(focus + 1, visible.length - 1) : Math.max(focus - 1, 0));
    } else if (event.key === " " || (event.key === "Enter" && !withCommand(event))) {
      event.preventDefault();
      if (focusedRepo) onToggle(focusedRepo.id, !selected.has(focusedRepo.id));
    } else if ((event.key === "b" || event.key === "B") && withCommand(event)) {
      event.preventDefault();
      if (focusedRepo && selected.has(focusedRepo.id)) openList(focusedRepo);
    }
  };

  return (
    <div className="flex min-h-0 flex-col" onKeyDown={onKeyDown}>
      <div className="px-7 pb-3">
        <div className="flex h-9 items-center gap-2 rounded-lg border border-[#E8E5E0] px-3">
          <Search aria-hidden="true" className="size-3.5 shrink-0 text-[#9C9792]" />
          <input
            ref={searchInput}
            value={search}
            onChange={(event) => {
              onSearchChange(event.target.value);
              setFocusIndex(0);
            }}
            placeholder="Search repositories..."
            aria-label="Search repositories"
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            className="min-w-0 flex-1 bg-transparent text-[13px] text-text-primary outline-none placeholder:text-[#9C9792]"
          />
          {onRefresh && (
            <button
              type="button"
              title="Refresh repositories (⌘R)"
              aria-label="Refresh repositories"
              disabled={refreshing}
              onClick={onRefresh}
              className="shrink-0 text-[#9C9792] hover:text-[#6B6560] disabled:opacity-50"
            >
              <RefreshCw aria-hidden="true" className={cn("size-[13px]", refreshing && "animate-spin")} />
            </button>
          )}
          <EscChip />
        </div>
      </div>

      <div
        ref={scroller}
        role="listbox"
        aria-multiselectable="true"
        aria-label="Repositories"
        data-testid="repo-list"
        className="max-h-[400px] min-h-0 overflow-y-auto px-7 pb-1.5"
      >
        {visible.length === 0 ? (
          <div className="flex flex-col items-center py-7 text-center">
            <div className="text-[13px] font-semibold text-text-primary">No repositories found</div>
            <div className="max-w-[300px] text-[12px] leading-relaxed text-[#9C9792]">
              Check your OAuth permissions or try a different search term.
            </div>
          </div>
        ) : (
          // Only the rows in view (and a few around them) are rendered, so a keystroke costs the
          // same with 20 repositories as with thousands.
          <div className="relative" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((item) => {
              const repo = visible[item.index];
              return (
                <div
                  key={repo.id}
                  ref={virtualizer.measureElement}
                  data-index={item.index}
                  className="absolute top-0 left-0 w-full"
                  style={{ transform: `translateY(${item.start}px)` }}
                >
                  <RepoRow
                    repo={repo}
                    index={item.index}
                    count={visible.length}
                    isSelected={selected.has(repo.id)}
                    keyboardFocused={item.index === focus && !openRepo}
                    isOpen={openRepo?.id === repo.id}
                    branch={branchByRepo[repo.id] ?? repo.defaultBranch}
                    actions={actions}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}

type RowActions = {
  register: (id: string, el: HTMLDivElement | null) => void;
  toggle: (index: number, id: string, selected: boolean) => void;
  toggleList: (repo: RepoOption, isOpen: boolean) => void;
  choose: (id: string, branch: string) => void;
};

type RepoRowProps = {
  repo: RepoOption;
  index: number;
  /** Number of visible rows. */
  count: number;
  isSelected: boolean;
  keyboardFocused: boolean;
  isOpen: boolean;
  branch: string;
  actions: RowActions;
};

const RepoRow = memo(function RepoRow({ repo, index, count, isSelected, keyboardFocused, isOpen, branch, actions }: RepoRowProps) {
  const register = useCallback((el: HTMLDivElement | null) => actions.register(repo.id, el), [actions, repo.id]);
  if (!isSelected) {
    return (
      <div
        ref={register}
        role="option"
        aria-selected="false"
        aria-setsize={count}
        aria-posinset={index + 1}
        data-focused={keyboardFocused || undefined}
        onMouseDown={keepFocus}
        onClick={() => actions.toggle(index, repo.id, true)}
        className={cn(
          "flex cursor-pointer items-center gap-2.5 rounded-lg px-3 py-2.5 hover:bg-black/[0.03]",
          keyboardFocused && "bg-black/[0.03]",
        )}
      >
        <span className="size-[18px] shrink-0 rounded-[4px] border-[1.5px] border-[#D3C9BE]" />
        <RepoName fullName={repo.fullName} className="min-w-0 flex-1 text-[13px] font-medium text-text-primary" />
        <span className="shrink-0 font-mono text-[11px] text-[#9C9792]">{repo.defaultBranch}</span>
      </div>
    );
  }
  return (
    <div ref={register} className="rounded-lg bg-[rgba(46,160,67,0.04)] shadow-[inset_0_0_0_2px_#2EA043]">
      <div
        role="option"
        aria-selected="true"
        aria-setsize={count}
        aria-posinset={index + 1}
        data-focused={keyboardFocused || undefined}
        onMouseDown={keepFocus}
        onClick={() => actions.toggle(index, repo.id, false)}
        className={cn(
          "flex cursor-pointer items-center gap-2.5 rounded-lg px-3 py-2.5",
          keyboardFocused && "ring-2 ring-[rgba(46,160,67,0.3)]",
        )}
      >
        <span className="flex size-[18px] shrink-0 items-center justify-center rounded-[4px] bg-[#2EA043]">
          <Check aria-hidden="true" className="size-3 text-white" strokeWidth={3} />
        </span>
        <RepoName fullName={repo.fullName} className="min-w-0 flex-1 text-[13px] font-semibold text-text-primary" />
        <button
          type="button"
          tabIndex={-1}
          aria-expanded={isOpen}
          aria-label={`Branch of ${repo.fullName}`}
          onClick={(event) => {
            event.stopPropagation();
            actions.toggleList(repo, isOpen);
          }}
          className={cn(
            "inline-flex shrink-0 items-center gap-1 rounded-[5px] border px-2 py-[3px] font-mono text-[11px]",
            isOpen ? "border-[#1A1A1A] bg-[#1A1A1A] text-white" : "border-[#E8E5E0] bg-[#F3F1ED] text-[#6B6560]",
          )}
        >
          {branch}
          {isOpen ? <ChevronUp aria-hidden="true" className="size-2.5" /> : <ChevronDown aria-hidden="true" className="size-2.5" />}
        </button>
      </div>
      {isOpen && <BranchList repo={repo} chosen={branch} onChoose={(choice) => actions.choose(repo.id, choice)} />}
    </div>
  );
});

function BranchList({
  repo,
  chosen,
  onChoose,
}: {
  repo: RepoOption;
  chosen: string;
  onChoose: (branch: string) => void;
}) {
  const [filter, setFilter] = useState("");
  const [focusIndex, setFocusIndex] = useState(-1);
  const matching = useMemo(() => matchingBranches(repo.branches, filter), [repo.branches, filter]);
  const focus = Math.min(focusIndex, matching.length - 1);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      if (matching.length) setFocusIndex(focus < 0 ? 0 : Math.min(focus + 1, matching.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      if (matching.length) setFocusIndex(Math.max(focus - 1, 0));
    } else if (event.key === "Enter" && !withCommand(event)) {
      event.preventDefault();
      const branch = focus >= 0 ? matching[focus] : undefined;
      if (branch !== undefined && !repo.branchesLoading && !repo.branchesError) onChoose(branch);
    }
  };

  let content: ReactNode;
  if (repo.branchesLoading) {
    content = (
      <div className="flex justify-center py-2" role="status" aria-label="Loading branches">
        <RefreshCw aria-hidden="true" className="size-3.5 animate-spin text-[#9C9792]" />
      </div>
    );
  } else if (repo.branchesError) {
    content = <div className="px-2.5 py-1.5 text-[12px] text-[#C94040]">Failed to load branches</div>;
  } else if (matching.length === 0) {
    content = <div className="px-2.5 py-1.5 text-[12px] text-[#9C9792]">No branches match</div>;
  } else {
    content = matching.map((branch, index) => {
      const isChosen = branch === chosen;
      const keyboardFocused = index === focus && !isChosen;
      return (
        <button
          // Branch names may repeat; each stays its own button.
          key={`${index}:${branch}`}
          type="button"
          tabIndex={-1}
          data-focused={index === focus || undefined}
          aria-pressed={isChosen}
          onClick={() => onChoose(branch)}
          className={cn(
            "flex w-full shrink-0 items-center gap-2 rounded-md px-2.5 py-1.5 text-left",
            isChosen && "bg-black/5",
            keyboardFocused && "bg-black/[0.03]",
          )}
        >
          {isChosen ? (
            <Check aria-hidden="true" className="size-3.5 shrink-0 text-[#2EA043]" />
          ) : (
            <span className="size-3.5 shrink-0" />
          )}
          <span
            className={cn(
              "min-w-0 flex-1 truncate font-mono text-[12px]",
              isChosen ? "font-medium text-[#1A1A1A]" : "text-[#6B6560]",
            )}
          >
            {branch}
            {branch === repo.defaultBranch && (
              <span className="ml-2 font-sans text-[10px] font-normal text-[#9C9792]">default</span>
            )}
          </span>
          <span className="flex w-6 shrink-0 justify-end">
            {keyboardFocused && (
              <kbd className="rounded-[3px] bg-[#F3F1ED] px-1.5 py-px text-[11px] text-[#9C9792]">↵</kbd>
            )}
          </span>
        </button>
      );
    });
  }

  return (
    <div
      data-testid="branch-list"
      className="border-t border-[rgba(46,160,67,0.2)] px-2 py-1.5"
      onClick={(event) => event.stopPropagation()}
    >
      <div className="mb-1.5 flex h-7 items-center gap-1.5 rounded-md border border-[#E8E5E0] px-2">
        <Search aria-hidden="true" className="size-3 shrink-0 text-[#9C9792]" />
        <input
          autoFocus
          value={filter}
          onChange={(event) => {
            setFilter(event.target.value);
            setFocusIndex(0);
          }}
          onKeyDown={onKeyDown}
          placeholder="Filter branches..."
          aria-label="Filter branches"
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          className="min-w-0 flex-1 bg-transparent text-[12px] text-text-primary outline-none placeholder:text-[#9C9792]"
        />
        <EscChip className="px-1.5 py-0.5 text-[9px]" />
      </div>
      <div className="flex max-h-[180px] flex-col gap-0.5 overflow-y-auto">{content}</div>
    </div>
  );
}
