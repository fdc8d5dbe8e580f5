// The search sidebar and quick open on the workspace view's search state, as the page places them.
import { useWorkspaceView } from "../../stores/workspace-view/provider";
import { QuickOpen } from "./quick-open";
import { SidebarSearch } from "./sidebar-search";

/** The search sidebar on the view's search state; a picked hit opens its file at the line. */
export function SearchSidebar({ onOpen }: { onOpen(path: string, line: number): void }) {
  const s = useWorkspaceView((st) => st);
  return (
    <SidebarSearch
      results={s.searchResults}
      totalMatches={s.searchTotalMatches}
      totalFiles={s.searchResults.length}
      hasMore={s.searchHasMore}
      loadingMore={s.searchLoadingMore}
      onSearch={s.search}
      onLoadMore={() => void s.loadMoreSearch()}
      onSelectMatch={(file, line) => {
        s.selectSearchMatch(file, line);
        onOpen(file, line);
      }}
      selectedMatch={s.searchMatch}
    />
  );
}

/** Quick open over the page while the view shows it; recent files come first. */
export function QuickOpenPalette({ recentFiles, onOpen }: { recentFiles: string[]; onOpen(path: string): void }) {
  const visible = useWorkspaceView((st) => st.quickOpenVisible);
  const files = useWorkspaceView((st) => st.quickOpenFileList);
  const close = useWorkspaceView((st) => st.closeQuickOpen);
  if (!visible) return null;
  return (
    <QuickOpen
      files={files}
      recentFiles={recentFiles}
      onClose={close}
      onSelect={(path) => {
        close();
        onOpen(path);
      }}
    />
  );
}
