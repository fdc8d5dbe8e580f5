// The update badge per store state: its text, its one button and what the button calls, and the
// determinate bar against the sliding one.
import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppUpdateBadge } from "../../src/components/update/app-update-badge";
import { useAppUpdateStore, type AppUpdateState } from "../../src/stores/updater";

const actions = { downloadUpdate: vi.fn(async () => {}), applyUpdate: vi.fn(async () => {}), dismiss: vi.fn() };
beforeEach(() => {
  Object.values(actions).forEach((a) => a.mockClear());
  useAppUpdateStore.setState({ ...actions, state: "idle", progress: null, error: null, availableVersion: "0.8.53" });
});

describe("AppUpdateBadge", () => {
  type Row = [
    name: string,
    state: Partial<AppUpdateState>,
    expected: { text: string | null; button?: [string, keyof typeof actions]; bar?: "determinate" | "indeterminate"; dot?: string },
  ];
  it.each<Row>([
    ["available", { state: "available" }, { text: "v0.8.53Update", button: ["Update", "downloadUpdate"], dot: "blue" }],
    ["downloading with progress", { state: "downloading", progress: 41.6 }, { text: "v0.8.53 42%", bar: "determinate" }],
    ["downloading without progress", { state: "downloading", progress: null }, { text: "v0.8.53 …", bar: "indeterminate" }],
    ["ready", { state: "ready", progress: 100 }, { text: "v0.8.53 readyRestart", button: ["Restart", "applyUpdate"], dot: "blue" }],
    [
      "error",
      { state: "error", error: "Download failed: updater.download: verify the update: signature mismatch" },
      { text: "Download failed: updater.download: verify the update: signature mismatch×", button: ["Dismiss", "dismiss"], dot: "red" },
    ],
    ["error without text", { state: "error", error: "" }, { text: null }],
    ["idle", { state: "idle" }, { text: null }],
    ["checking", { state: "checking" }, { text: null }],
    ["installing", { state: "installing" }, { text: null }],
  ])("%s", (_name, state, expected) => {
    useAppUpdateStore.setState(state);
    const { container } = render(<AppUpdateBadge />);
    const badge = container.querySelector("[data-testid=app-update-badge]");
    if (expected.text === null) {
      expect(container.innerHTML).toBe("");
      return;
    }
    expect(badge?.textContent).toBe(expected.text);
    expect(badge?.querySelector("[data-dot]")?.getAttribute("data-dot") ?? undefined).toBe(expected.dot);
    expect(badge?.querySelector("[data-bar]")?.getAttribute("data-bar") ?? undefined).toBe(expected.bar);
    const buttons = screen.queryAllByRole("button");
    if (!expected.button) {
      expect(buttons).toEqual([]);
      return;
    }
    const [name, action] = expected.button;
    expect(buttons.map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual([name]);
    fireEvent.click(screen.getByRole("button", { name }));
    expect(actions[action]).toHaveBeenCalledTimes(1);
  });

  it("fills the determinate bar to the progress", () => {
    useAppUpdateStore.setState({ state: "downloading", progress: 37.5 });
    const { container } = render(<AppUpdateBadge />);
    expect((container.querySelector("[data-bar=determinate]") as HTMLElement).style.width).toBe("37.5%");
  });
});
