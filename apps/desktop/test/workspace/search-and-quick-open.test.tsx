// The search sidebar's totals line, hit text and endless scrolling, and the quick-open palette's
// items, headings and keys.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QuickOpen } from "../../src/components/workspace/quick-open";
import { SidebarSearch, type SidebarSearchProps } from "../../src/components/workspace/sidebar-search";
import type { WorkspaceSearchFileResult } from "../../src/lib/daemon-search";

afterEach(() => cleanup());

const hits = (file: string, n: number): WorkspaceSearchFileResult => ({
  file,
  matches: Array.from({ length: n }, (_, i) => ({ line: i + 1, text: `x TODO ${i}`, matchStart: 2, matchEnd: 6 })),
});

function renderSidebar(over: Partial<SidebarSearchProps> = {}) {
  const props: SidebarSearchProps = {
    results: [],
    totalMatches: 0,
    totalFiles: 0,
    hasMore: false,
    loadingMore: false,
    onSearch: vi.fn(),
    onLoadMore: vi.fn(),
    onSelectMatch: vi.fn(),
    selectedMatch: null,
    ...over,
  };
  return { props, ...render(<SidebarSearch {...props} />) };
}

describe("SidebarSearch", () => {
  it.each([
    [1, 1, false, "1 result in 1 file"],
    [2, 1, false, "2 results in 1 file"],
    [100, 12, true, "100+ results in 12 files"],
  ])("shows %i matches in %i files (more: %s) as %j", (totalMatches, totalFiles, hasMore, text) => {
    renderSidebar({ results: [hits("a.ts", 1)], totalMatches, totalFiles, hasMore });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shows hit text literally, clamps offsets outside it, and reports picks and every change", () => {
    const { props } = renderSidebar({
      results: [{ file: "a.ts", matches: [{ line: 7, text: "<b>x</b>", matchStart: 3, matchEnd: 99 }, { line: 8, text: "ok", matchStart: -4, matchEnd: 1 }] }],
      totalMatches: 2,
      totalFiles: 1,
    });
    const [first] = screen.getAllByTestId("search-hit");
    expect(first!.textContent).toBe("L7<b>x</b>");
    expect(first!.querySelector("b")).toBeNull();
    expect(first!.querySelector("mark")!.textContent).toBe("x</b>");
    fireEvent.click(first!);
    expect(props.onSelectMatch).toHaveBeenCalledWith("a.ts", 7);
    fireEvent.change(screen.getByPlaceholderText("Search..."), { target: { value: "q" } });
    fireEvent.click(screen.getByLabelText("Match Case"));
    expect(props.onSearch).toHaveBeenLastCalledWith("q", { caseSensitive: true, wholeWord: false, regex: false });
  });

  describe("end marker", () => {
    let fire: (visible: boolean) => void = () => {};
    beforeEach(() => {
      vi.stubGlobal(
        "IntersectionObserver",
        class {
          constructor(cb: (e: { isIntersecting: boolean }[]) => void) {
            fire = (visible) => cb([{ isIntersecting: visible }]);
          }
          observe() {}
          disconnect() {}
        },
      );
    });
    afterEach(() => vi.unstubAllGlobals());

    it("calls onLoadMore once per visibility, never while a page loads", () => {
      const { props, rerender } = renderSidebar({ results: [hits("a.ts", 3)], totalMatches: 3, totalFiles: 1, hasMore: true });
      act(() => fire(true));
      expect(props.onLoadMore).toHaveBeenCalledTimes(1);
      rerender(<SidebarSearch {...props} hasMore loadingMore />);
      act(() => fire(true));
      expect(props.onLoadMore).toHaveBeenCalledTimes(1);
      expect(screen.getByRole("status")).toBeTruthy();
      rerender(<SidebarSearch {...props} hasMore loadingMore={false} />);
      act(() => fire(true));
      expect(props.onLoadMore).toHaveBeenCalledTimes(2);
    });
  });
});

describe("QuickOpen", () => {
  const others = Array.from({ length: 100 }, (_, i) => `src/f${i}.ts`);
  const recent = Array.from({ length: 20 }, (_, i) => `lib/r${i}.ts`);
  const names = () => screen.getAllByRole("option").map((o) => o.textContent);

  it("lists the recent files first, then the first others, up to 50", () => {
    render(<QuickOpen files={[...others, ...recent]} recentFiles={recent} onSelect={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByText("Recent · 50")).toBeTruthy();
    const listed = names();
    expect(listed).toHaveLength(50);
    expect(listed[0]).toBe("r0.tslib/↵");
    expect(listed[19]).toBe("r19.tslib/");
    expect(listed[20]).toBe("f0.tssrc/");
    expect(listed[49]).toBe("f29.tssrc/");
  });

  it("moves with Down and Up without wrapping, resets on typing, opens with Enter and closes with Escape", () => {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    render(<QuickOpen files={["src/domain.ts", "src/main.ts", "README.md"]} onSelect={onSelect} onClose={onClose} />);
    const input = screen.getByPlaceholderText("Search by file name or path...");
    expect(document.activeElement).toBe(input);
    fireEvent.keyDown(input, { key: "ArrowUp" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelect).toHaveBeenLastCalledWith("src/domain.ts");
    for (let i = 0; i < 5; i++) fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelect).toHaveBeenLastCalledWith("README.md");
    fireEvent.change(input, { target: { value: "main" } });
    expect(screen.getByText("Files · 2")).toBeTruthy();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelect).toHaveBeenLastCalledWith("src/main.ts");
    fireEvent.keyDown(input, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("says so when nothing matches, with the query in curly quotation marks", () => {
    render(<QuickOpen files={["a.ts"]} onSelect={vi.fn()} onClose={vi.fn()} />);
    fireEvent.change(screen.getByPlaceholderText("Search by file name or path..."), { target: { value: "zzz" } });
    expect(screen.getByText("No files found")).toBeTruthy();
    expect(screen.getByText("No files match “zzz” in this project.")).toBeTruthy();
  });
});
