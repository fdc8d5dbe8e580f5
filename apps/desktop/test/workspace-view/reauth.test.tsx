// The re-authentication watcher: failed Claude sessions restart once, 1500 ms after the set-up
// store turns "authenticated" from another value; staying "authenticated" does not repeat it.
import { cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setLogAdapter } from "../../src/lib/logger";
import { useClaudeSetupStore } from "../../src/stores/claude-setup";
import { WorkspaceViewProvider, useWorkspaceView, useWorkspaceViewStore } from "../../src/stores/workspace-view/provider";

beforeEach(() => {
  vi.useFakeTimers();
  setLogAdapter(() => {});
  useClaudeSetupStore.setState({ authStatus: "idle" });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it("restarts the failed sessions 1500 ms after each change to authenticated", async () => {
  const restart = vi.fn(async () => {});
  function Probe() {
    const store = useWorkspaceViewStore();
    useState(() => store.setState({ restartFailedSessions: restart }));
    return null;
  }
  const view = render(
    <WorkspaceViewProvider workspaceId="w1">
      <Probe />
    </WorkspaceViewProvider>,
  );
  const auth = (authStatus: "idle" | "started" | "authenticated") => useClaudeSetupStore.setState({ authStatus });

  auth("started");
  auth("authenticated");
  await vi.advanceTimersByTimeAsync(1499);
  expect(restart).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(1);
  expect(restart).toHaveBeenCalledOnce();

  auth("authenticated");
  useClaudeSetupStore.setState({ error: null });
  await vi.advanceTimersByTimeAsync(5000);
  expect(restart).toHaveBeenCalledOnce();

  auth("idle");
  auth("started");
  auth("authenticated");
  // The timer outlives the page.
  view.unmount();
  await vi.advanceTimersByTimeAsync(1500);
  expect(restart).toHaveBeenCalledTimes(2);
});

it("throws outside a provider", () => {
  function Orphan() {
    useWorkspaceView((s) => s.workspaceId);
    return null;
  }
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => render(<Orphan />)).toThrow("useWorkspaceView must be used within WorkspaceViewProvider");
});

it("keeps its store when the properties change", () => {
  const seen: unknown[] = [];
  function Probe() {
    seen.push(useWorkspaceViewStore());
    return null;
  }
  const view = render(<WorkspaceViewProvider workspaceId="w1"><Probe /></WorkspaceViewProvider>);
  view.rerender(<WorkspaceViewProvider workspaceId="w2" initialSetupStatus="ready"><Probe /></WorkspaceViewProvider>);
  expect(new Set(seen).size).toBe(1);
  expect((seen[0] as ReturnType<typeof useWorkspaceViewStore>).getState()).toMatchObject({ workspaceId: "w1", setupStatus: null });
});
