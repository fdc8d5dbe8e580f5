// The set-up screen and the update banner as rendered: step states, labels, badges, download
// rows, the failure notice and the bar; the banner's two forms and its button.
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { WorkspaceSetupScreen } from "../../src/components/workspace/workspace-setup-screen";
import { WorkspaceUpdateBanner } from "../../src/components/workspace/workspace-update-banner";
import { setLogAdapter } from "../../src/lib/logger";
import { useDaemonStore, type DaemonUpdateStatus } from "../../src/stores/daemon";
import { WorkspaceViewProvider, useWorkspaceViewStore } from "../../src/stores/workspace-view/provider";
import type { WorkspaceViewState } from "../../src/stores/workspace-view/types";

setLogAdapter(() => {});
afterEach(() => cleanup());

function showSetup(state: Partial<WorkspaceViewState>) {
  function Seed() {
    const store = useWorkspaceViewStore();
    useState(() => store.setState(state));
    return <WorkspaceSetupScreen />;
  }
  render(
    <WorkspaceViewProvider workspaceId="w1">
      <Seed />
    </WorkspaceViewProvider>,
  );
  const steps = screen.getAllByRole("listitem").filter((li) => li.hasAttribute("data-state"));
  return {
    steps: steps.map((li) => {
      const row = li.firstElementChild as HTMLElement;
      return [li.dataset.state, row.children[1].textContent, row.querySelector("[data-slot=badge]")?.textContent ?? null];
    }),
    rows: (i: number) => within(steps[i]).queryAllByRole("listitem").map((r) => r.textContent),
    bar: (screen.getByRole("progressbar").firstElementChild as HTMLElement).style.width,
    alert: screen.queryByRole("alert")?.textContent ?? null,
  };
}

describe("the set-up screen", () => {
  it("with no record: first step active, bar at 2 %, the notice about cached assets", () => {
    const v = showSetup({ setupStatus: "setting_up" });
    expect(v.steps).toEqual([
      ["active", "Cloning repositories", null],
      ["pending", "Downloading VM assets", null],
      ["pending", "Booting workspace VM", null],
      ["pending", "Starting services", null],
    ]);
    expect(v.bar).toBe("2%");
    expect(v.alert).toBeNull();
    expect(screen.getByText("VM assets are cached locally — subsequent workspaces start faster.")).toBeTruthy();
  });

  it("cloning a project at 50 %", () => {
    const v = showSetup({ setupStatus: "setting_up", setupProgress: { phase: "cloning", status: "active", project: "acme/api", clonePercent: 50 } });
    expect(v.steps[0]).toEqual(["active", "Cloning acme/api — 50%", "50%"]);
    expect(v.bar).toBe("15%");
  });

  it("downloading with one unknown size: no aggregate badge, 35 %, every row with what it knows", () => {
    const v = showSetup({
      setupStatus: "setting_up",
      setupProgress: {
        phase: "downloading_assets",
        status: "active",
        downloads: { "runtime:kernel": { downloadedBytes: 1572864, totalBytes: 3145728 }, "service:rootfs": { downloadedBytes: 1536, totalBytes: -1 } },
      },
    });
    expect(v.steps.slice(0, 2)).toEqual([
      ["done", "Cloning repositories", "Done"],
      ["active", "Downloading VM assets", null],
    ]);
    expect(v.rows(1)).toEqual(["· kernel1.5 MB / 3.0 MB", "· rootfs2 KB"]);
    expect(v.bar).toBe("35%");
  });

  it.each([
    ["with a text", "VM did not boot", "VM did not boot"],
    ["without a text", null, "Setup failed. Please try again."],
  ])("a failure %s", (_name, setupError, shown) => {
    const v = showSetup({ setupStatus: "failed", setupError, setupProgress: { phase: "booting_vm", status: "failed", step: "agent_connected" } });
    expect(v.steps.map((s) => s[0])).toEqual(["done", "done", "failed", "pending"]);
    expect(v.alert).toBe(shown);
    expect(v.bar).toBe("82%");
  });

  it("ready: every step done, bar full", () => {
    const v = showSetup({ setupStatus: "ready" });
    expect(v.steps.map((s) => s[0])).toEqual(["done", "done", "done", "done"]);
    expect(v.bar).toBe("100%");
  });
});

describe("the update banner", () => {
  const status = (over: Partial<DaemonUpdateStatus>): DaemonUpdateStatus => ({
    currentVersion: "1.3.0",
    latestVersion: "1.4.0",
    state: "ready",
    readyVersion: "1.4.0",
    blockedReason: null,
    error: null,
    minDesktopVersion: null,
    ...over,
  });

  it.each(["idle", "checking", "downloading", "applying"] as const)("shows nothing while %s", (state) => {
    useDaemonStore.setState({ updateStatus: status({ state }) });
    const { container } = render(<WorkspaceUpdateBanner />);
    expect(container.innerHTML).toBe("");
  });

  it("says the helper restarts by itself unless sessions hold it", () => {
    useDaemonStore.setState({ updateStatus: status({ blockedReason: "vm_booting" }) });
    render(<WorkspaceUpdateBanner />);
    expect(screen.getByRole("status").textContent).toBe("Restarting helper to apply update 1.3.0 → 1.4.0…");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("waits for sessions, and Restart now opens the confirmation", async () => {
    const setConfirmRestartOpen = vi.fn();
    useDaemonStore.setState({ updateStatus: status({ blockedReason: "active_sessions" }), setConfirmRestartOpen });
    render(<WorkspaceUpdateBanner />);
    expect(screen.getByRole("status").textContent).toBe("Update ready: 1.3.0 → 1.4.0 — waiting for sessions to finishRestart now");
    expect(screen.getByText("— waiting for sessions to finish", { exact: false }).className).toContain("text-amber-600");
    await userEvent.click(screen.getByRole("button", { name: "Restart now" }));
    expect(setConfirmRestartOpen).toHaveBeenCalledExactlyOnceWith(true);
  });
});
