// The workspace page's own rules: tabs, closing questions, pending sessions, the remembered layout,
// the page's keys against a session terminal, and how long the set-up screen stays.
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SETUP_READY_HOLD_MS, useSetupScreen } from "../../src/components/workspace/use-setup-screen";
import { usePageKeys } from "../../src/components/workspace/use-page-keys";
import { useAppLayoutKeys } from "../../src/routes/app-layout-keys";
import { useGlobalDialogsStore } from "../../src/stores/global-dialogs";
import { SESSION_TERMINAL_ATTR, pageKeyAction } from "../../src/components/workspace/workspace-keys";
import { expandedDirsOf, layoutKey, readWorkspaceLayout, writeWorkspaceLayout } from "../../src/components/workspace/workspace-layout";
import {
  closeQuestion,
  closeTab,
  fileTabId,
  newSessionId,
  openTab,
  pushRecent,
  visibleTabs,
  type TabSession,
  type TabState,
} from "../../src/components/workspace/workspace-tabs";
import type { SetupStatus } from "../../src/stores/workspace-view";

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
  localStorage.clear();
  vi.useRealTimers();
});

const session = (id: string, kind: "claude" | "terminal", busy = false): TabSession => ({ id, kind, label: kind === "claude" ? "Claude" : "Terminal", busy });

describe("tabs", () => {
  const none = new Set<string>();

  it("opens a file once, at the end, and activates it", () => {
    let s: TabState = { openTabs: ["s1"], activeTabId: "s1" };
    s = openTab(s, fileTabId("a.ts"));
    s = openTab(s, "s1");
    s = openTab(s, fileTabId("a.ts"));
    expect(s).toEqual({ openTabs: ["s1", "file:a.ts"], activeTabId: "file:a.ts" });
  });

  it("keeps the 20 newest recent files, newest first, without duplicates", () => {
    let recent: string[] = [];
    for (let i = 0; i < 21; i++) recent = pushRecent(recent, `f${i}`);
    expect(recent).toHaveLength(20);
    expect(recent[0]).toBe("f20");
    expect(recent).not.toContain("f0");
    expect(pushRecent(recent, "f5").filter((p) => p === "f5")).toHaveLength(1);
    expect(pushRecent(recent, "f5")[0]).toBe("f5");
  });

  it.each([
    { name: "the active middle of three activates the first", close: "b", active: "b", next: "a" },
    { name: "an inactive one keeps the active", close: "a", active: "b", next: "b" },
    { name: "the last one leaves none", close: "only", active: "only", next: "", tabs: ["only"] },
  ])("closing $name", ({ close, active, next, tabs }) => {
    const s = closeTab({ openTabs: tabs ?? ["a", "b", "c"], activeTabId: active }, close);
    expect(s.activeTabId).toBe(next);
    expect(s.openTabs).not.toContain(close);
  });

  it.each([
    { id: "file:a.ts", modified: ["file:a.ts"], sessions: [], question: "This file has unsaved changes. Close anyway?" },
    { id: "file:a.ts", modified: [], sessions: [], question: null },
    { id: "c1", modified: [], sessions: [session("c1", "claude", true)], question: "This Claude session is still running. Close anyway?" },
    { id: "t1", modified: [], sessions: [session("t1", "terminal", true)], question: "This terminal is still running. Close anyway?" },
    { id: "t1", modified: [], sessions: [session("t1", "terminal", false)], question: null },
  ])("closing $id asks $question", ({ id, modified, sessions, question }) => {
    expect(closeQuestion(id, sessions, new Set(modified))).toBe(question);
  });

  it("opens a pending session's tab only for an id not listed before", () => {
    const before = new Set(["old"]);
    expect(newSessionId([session("old", "claude")], before)).toBeNull();
    expect(newSessionId([session("old", "claude"), session("new", "claude")], before)).toBe("new");
  });

  it("shows no tab for a stored session id not listed, then shows it in its place", () => {
    const s: TabState = { openTabs: ["file:a.ts", "gone", "file:b.ts"], activeTabId: "gone" };
    expect(visibleTabs(s, [], none).map((t) => t.id)).toEqual(["file:a.ts", "file:b.ts"]);
    const listed = visibleTabs(s, [session("gone", "terminal")], none);
    expect(listed.map((t) => [t.id, t.kind, t.label])).toEqual([
      ["file:a.ts", "file", "a.ts"],
      ["gone", "terminal", "Terminal"],
      ["file:b.ts", "file", "b.ts"],
    ]);
  });
});

describe("layout memory", () => {
  it("merges writes, keeping the fields it does not own", () => {
    localStorage.setItem(layoutKey("w"), JSON.stringify({ expandedDirs: ["src"], other: 1 }));
    writeWorkspaceLayout("w", { openTabs: ["file:a"], activeTabId: "file:a" });
    expect(JSON.parse(localStorage.getItem(layoutKey("w"))!)).toEqual({ expandedDirs: ["src"], other: 1, openTabs: ["file:a"], activeTabId: "file:a" });
    expect(readWorkspaceLayout("w")).toEqual({ expandedDirs: ["src"], openTabs: ["file:a"], activeTabId: "file:a", selectedFile: null, scrollPositions: {} });
  });

  const defaults = { expandedDirs: [], openTabs: [], activeTabId: "", selectedFile: null, scrollPositions: {} };
  it.each([
    { name: "unreadable text", text: "{not json" },
    { name: "an array", text: "[1,2]" },
    { name: "wrong types", text: JSON.stringify({ expandedDirs: "src", openTabs: [1], activeTabId: 3, selectedFile: 4, scrollPositions: [] }) },
    { name: "an active tab not open", text: JSON.stringify({ openTabs: [], activeTabId: "file:x" }) },
  ])("$name gives the defaults", ({ text }) => {
    localStorage.setItem(layoutKey("w"), text);
    expect(readWorkspaceLayout("w")).toEqual(defaults);
  });

  it("keeps only finite scroll positions", () => {
    localStorage.setItem(layoutKey("w"), '{"scrollPositions":{"file:a":120,"file:b":"9","file:c":null}}');
    expect(readWorkspaceLayout("w").scrollPositions).toEqual({ "file:a": 120 });
  });

  it("ignores a storage that throws", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(() => writeWorkspaceLayout("w", { openTabs: ["x"] }, broken)).not.toThrow();
    expect(readWorkspaceLayout("w", broken)).toEqual(defaults);
  });

  it("lists a folder as open only while its ancestors are", () => {
    const tree = [
      { name: "src", isDirectory: true, expanded: true, children: [{ name: "lib", isDirectory: true, expanded: true, children: [] }] },
      { name: "docs", isDirectory: true, expanded: false, children: [{ name: "img", isDirectory: true, expanded: true }] },
      { name: "README.md", isDirectory: false },
    ];
    expect(expandedDirsOf(tree)).toEqual(["src", "src/lib"]);
  });
});

describe("page keys", () => {
  let terminal: HTMLElement;
  let outside: HTMLElement;
  beforeEach(() => {
    terminal = document.createElement("textarea");
    const holder = document.createElement("div");
    holder.setAttribute(SESSION_TERMINAL_ATTR, "s1");
    holder.append(terminal);
    outside = document.createElement("input");
    document.body.append(holder, outside);
  });

  const press = (target: HTMLElement, init: KeyboardEventInit) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => {
      target.dispatchEvent(event);
    });
    return event;
  };

  it.each([
    // Linux: Control is the page's modifier, except inside a terminal.
    { key: "w", mod: "ctrlKey", where: "outside", mac: false, acts: "close-tab" },
    { key: "p", mod: "ctrlKey", where: "outside", mac: false, acts: "quick-open" },
    { key: "w", mod: "ctrlKey", where: "terminal", mac: false, acts: null },
    { key: "p", mod: "ctrlKey", where: "terminal", mac: false, acts: null },
    { key: "F", mod: "ctrlKey", shift: true, where: "terminal", mac: false, acts: "open-search" },
    // macOS: Command acts everywhere, the terminal included; Control never does.
    { key: "w", mod: "metaKey", where: "terminal", mac: true, acts: "close-tab" },
    { key: "p", mod: "metaKey", where: "outside", mac: true, acts: "quick-open" },
    { key: "w", mod: "ctrlKey", where: "outside", mac: true, acts: null },
    { key: "w", mod: "ctrlKey", where: "terminal", mac: true, acts: null },
  ] as const)("$mod+$key $where (mac $mac) → $acts", ({ key, mod, where, mac, acts, ...rest }) => {
    const shift = "shift" in rest && rest.shift;
    const event = new KeyboardEvent("keydown", { key, [mod]: true, shiftKey: shift, bubbles: true });
    (where === "terminal" ? terminal : outside).dispatchEvent(event);
    expect(pageKeyAction(event, mac)).toBe(acts);
  });

  it("acts through the page's listener only where the key is the page's, and drops the listener on unmount", () => {
    const handlers = { "close-tab": vi.fn(), "quick-open": vi.fn(), "open-search": vi.fn() };
    const { unmount } = renderHook(() => usePageKeys(handlers));

    expect(press(terminal, { key: "w", ctrlKey: true }).defaultPrevented).toBe(false);
    expect(press(terminal, { key: "p", ctrlKey: true }).defaultPrevented).toBe(false);
    expect(handlers["close-tab"]).not.toHaveBeenCalled();
    expect(handlers["quick-open"]).not.toHaveBeenCalled();

    expect(press(outside, { key: "w", ctrlKey: true }).defaultPrevented).toBe(true);
    expect(press(outside, { key: "p", ctrlKey: true }).defaultPrevented).toBe(true);
    expect(press(terminal, { key: "F", ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true);
    expect(handlers["close-tab"]).toHaveBeenCalledTimes(1);
    expect(handlers["quick-open"]).toHaveBeenCalledTimes(1);
    expect(handlers["open-search"]).toHaveBeenCalledTimes(1);

    act(() => {
      window.dispatchEvent(new Event("beck:close-tab"));
      window.dispatchEvent(new Event("beck:quick-open"));
      window.dispatchEvent(new Event("beck:open-search"));
    });
    expect(handlers["close-tab"]).toHaveBeenCalledTimes(2);
    expect(handlers["quick-open"]).toHaveBeenCalledTimes(2);
    expect(handlers["open-search"]).toHaveBeenCalledTimes(2);

    unmount();
    press(outside, { key: "w", ctrlKey: true });
    window.dispatchEvent(new Event("beck:close-tab"));
    expect(handlers["close-tab"]).toHaveBeenCalledTimes(2);
  });

  it.each([
    // Control inside a terminal is the shell's kill-line and next-history; Command acts everywhere.
    { key: "k", mod: "ctrlKey", where: "terminal", opens: null },
    { key: "n", mod: "ctrlKey", where: "terminal", opens: null },
    { key: "k", mod: "ctrlKey", where: "outside", opens: "searchOpen" },
    { key: "n", mod: "ctrlKey", where: "outside", opens: "addProjectOpen" },
    { key: "k", mod: "metaKey", where: "terminal", opens: "searchOpen" },
    { key: "n", mod: "metaKey", where: "terminal", opens: "addProjectOpen" },
    { key: "k", mod: "metaKey", where: "outside", opens: "searchOpen" },
  ] as const)("the layout's $mod+$key $where opens $opens", ({ key, mod, where, opens }) => {
    useGlobalDialogsStore.setState({ searchOpen: false, addProjectOpen: false });
    const { unmount } = renderHook(() => useAppLayoutKeys());
    const event = press(where === "terminal" ? terminal : outside, { key, [mod]: true });
    const { searchOpen, addProjectOpen } = useGlobalDialogsStore.getState();
    expect({ searchOpen, addProjectOpen, prevented: event.defaultPrevented }).toEqual({
      searchOpen: opens === "searchOpen",
      addProjectOpen: opens === "addProjectOpen",
      prevented: opens !== null,
    });
    unmount();
    press(outside, { key, [mod]: true });
    expect(useGlobalDialogsStore.getState().searchOpen).toBe(opens === "searchOpen");
  });
});

describe("set-up screen", () => {
  it.each<{ name: string; from: SetupStatus | null; shows: boolean }>([
    { name: "setting up", from: "setting_up", shows: true },
    { name: "failed", from: "failed", shows: true },
    { name: "ready", from: "ready", shows: false },
    { name: "no status", from: null, shows: false },
  ])("on opening $name: $shows", ({ from, shows }) => {
    const { result } = renderHook(() => useSetupScreen(from));
    expect(result.current).toBe(shows);
  });

  it("shows when the status becomes setting up, stays 1500 ms after ready, and hides at once for null", () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ status }: { status: SetupStatus | null }) => useSetupScreen(status), { initialProps: { status: "ready" } });
    expect(result.current).toBe(false);
    rerender({ status: "setting_up" });
    expect(result.current).toBe(true);
    rerender({ status: "ready" });
    act(() => void vi.advanceTimersByTime(SETUP_READY_HOLD_MS - 1));
    expect(result.current).toBe(true);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBe(false);
    rerender({ status: "failed" });
    expect(result.current).toBe(true);
    rerender({ status: null });
    expect(result.current).toBe(false);
  });
});
