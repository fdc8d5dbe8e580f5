// The search and quick-open part of the files slice: the paged workspace search (debounced, only
// the newest search's replies landing) and the cached path list of the quick-open palette.
import { listAllWorkspaceFiles, searchWorkspace, type SearchOptions, type WorkspaceSearchFileResult } from "../../lib/daemon-search";
import { createLogger } from "../../lib/logger";
import type { WorkspaceViewSlice } from "./types";

const log = createLogger("search");

export const SEARCH_DEBOUNCE_MS = 300;

export interface SearchMatchRef {
  file: string;
  line: number;
}

export interface FilesSearchSlice {
  searchResults: WorkspaceSearchFileResult[];
  searchMatch: SearchMatchRef | null;
  searchHasMore: boolean;
  searchLoadingMore: boolean;
  searchTotalMatches: number;
  quickOpenVisible: boolean;
  quickOpenFileList: string[];
  search(query: string, options: SearchOptions): void;
  loadMoreSearch(): Promise<void>;
  selectSearchMatch(file: string, line: number): void;
  openQuickOpen(): Promise<void>;
  closeQuickOpen(): void;
  invalidateQuickOpenCache(): void;
}

const countMatches = (results: WorkspaceSearchFileResult[]) => results.reduce((n, r) => n + r.matches.length, 0);

/** Files keep their order; a listed file gets the new matches appended; new files go last. */
export function mergeSearchResults(old: WorkspaceSearchFileResult[], page: WorkspaceSearchFileResult[]): WorkspaceSearchFileResult[] {
  const out = old.slice();
  const at = new Map(out.map((r, i) => [r.file, i]));
  for (const r of page) {
    const i = at.get(r.file);
    if (i === undefined) {
      at.set(r.file, out.length);
      out.push(r);
    } else {
      out[i] = { file: r.file, matches: [...out[i]!.matches, ...r.matches] };
    }
  }
  return out;
}

export const createFilesSearch: WorkspaceViewSlice<FilesSearchSlice> = (set, get) => {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running: AbortController | null = null;
  let last: { query: string; options: SearchOptions; offset: number } | null = null;
  let quickOpenCache: string[] | null = null;

  /** Ends the pending timer and the running request; a cancelled request's outcome is dropped. */
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    running?.abort();
    running = null;
  };

  const firstPage = async (query: string, options: SearchOptions) => {
    // Also cancels a next page started during the wait: it is of the previous query.
    running?.abort();
    const controller = new AbortController();
    running = controller;
    set({ searchLoadingMore: false });
    try {
      const reply = await searchWorkspace(get().workspaceId, query, options, 0, { deviceId: get().deviceId, signal: controller.signal });
      if (controller.signal.aborted) return;
      last = { query, options, offset: countMatches(reply.results) };
      set({ searchResults: reply.results, searchHasMore: reply.hasMore, searchTotalMatches: reply.totalMatches });
    } catch (e) {
      if (controller.signal.aborted) return;
      log.warn("search failed:", e);
      last = null;
      set({ searchResults: [], searchHasMore: false, searchTotalMatches: 0 });
    } finally {
      if (running === controller) running = null;
    }
  };

  return {
    searchResults: [],
    searchMatch: null,
    searchHasMore: false,
    searchLoadingMore: false,
    searchTotalMatches: 0,
    quickOpenVisible: false,
    quickOpenFileList: [],

    search(query, options) {
      cancel();
      // A cancelled next page drops its outcome, so its flag ends here.
      set({ searchLoadingMore: false });
      if (query.trim() === "") {
        last = null;
        set({ searchResults: [], searchHasMore: false, searchTotalMatches: 0 });
        return;
      }
      const opts = { caseSensitive: options.caseSensitive, wholeWord: options.wholeWord, regex: options.regex };
      timer = setTimeout(() => {
        timer = null;
        void firstPage(query, opts);
      }, SEARCH_DEBOUNCE_MS);
    },

    async loadMoreSearch() {
      const search = last;
      if (!search || get().searchLoadingMore) return;
      const controller = new AbortController();
      running = controller;
      set({ searchLoadingMore: true });
      try {
        const reply = await searchWorkspace(get().workspaceId, search.query, search.options, search.offset, { deviceId: get().deviceId, signal: controller.signal });
        if (controller.signal.aborted) return;
        search.offset += countMatches(reply.results);
        set((s) => ({ searchResults: mergeSearchResults(s.searchResults, reply.results), searchHasMore: reply.hasMore, searchTotalMatches: reply.totalMatches }));
      } catch (e) {
        if (controller.signal.aborted) return;
        log.warn("loadMoreSearch failed:", e);
        set({ searchHasMore: false });
      } finally {
        if (running === controller) {
          running = null;
          set({ searchLoadingMore: false });
        }
      }
    },

    selectSearchMatch(file, line) {
      set({ searchMatch: { file, line }, selectedFile: file });
    },

    async openQuickOpen() {
      if (quickOpenCache === null) {
        try {
          const files = await listAllWorkspaceFiles(get().workspaceId, get().deviceId);
          quickOpenCache = files;
          set({ quickOpenFileList: files });
        } catch (e) {
          log.warn("openQuickOpen: the path list failed:", e);
          return;
        }
      }
      set({ quickOpenVisible: true });
    },

    closeQuickOpen() {
      set({ quickOpenVisible: false });
    },

    invalidateQuickOpenCache() {
      quickOpenCache = null;
    },
  };
};
