// The set-up arithmetic: the bar, the steps, the download rows and the byte format; then the
// set-up handlers of the store.
import { describe, expect, it } from "vitest";
import { setLogAdapter } from "../../src/lib/logger";
import {
  downloadRows,
  formatBytes,
  nextSetupProgress,
  setupPercent,
  setupSteps,
  type SetupStatus,
  type WorkspaceSetupProgressState as P,
} from "../../src/stores/workspace-view/setup-progress";
import { createWorkspaceViewStore } from "../../src/stores/workspace-view/store";

const dl = (...sizes: [number, number][]) => Object.fromEntries(sizes.map(([d, t], i) => [`asset${i}`, { downloadedBytes: d, totalBytes: t }]));

describe("the bar's percentage", () => {
  it.each<[string, SetupStatus | null, P | null, number]>([
    ["no record", null, null, 2],
    ["cloning at 50 %", "setting_up", { phase: "cloning", status: "active", clonePercent: 50 }, 15],
    ["cloning at 12.5 %, half up", "setting_up", { phase: "cloning", status: "active", clonePercent: 12.5 }, 8],
    ["cloning without a percentage", "setting_up", { phase: "cloning", status: "active" }, 10],
    ["downloading, nothing yet", "setting_up", { phase: "downloading_assets", status: "active", downloads: dl([0, 100]) }, 30],
    ["downloading, half", "setting_up", { phase: "downloading_assets", status: "active", downloads: dl([25, 50], [25, 50]) }, 50],
    ["downloading, all", "setting_up", { phase: "downloading_assets", status: "active", downloads: dl([100, 100]) }, 70],
    ["downloading, more than the total", "setting_up", { phase: "downloading_assets", status: "active", downloads: dl([300, 100]) }, 70],
    ["downloading, one unknown total", "setting_up", { phase: "downloading_assets", status: "active", downloads: dl([10, 100], [5, -1]) }, 35],
    ["downloading, no map", "setting_up", { phase: "downloading_assets", status: "active" }, 35],
    ["vm_started", "setting_up", { phase: "booting_vm", status: "active", step: "vm_started" }, 72],
    ["waiting_for_agent", "setting_up", { phase: "booting_vm", status: "active", step: "waiting_for_agent" }, 76],
    ["agent_connected", "setting_up", { phase: "booting_vm", status: "active", step: "agent_connected" }, 82],
    ["configuring", "setting_up", { phase: "booting_vm", status: "active", step: "configuring" }, 86],
    ["boot ready", "setting_up", { phase: "booting_vm", status: "active", step: "ready" }, 88],
    ["another boot step", "setting_up", { phase: "booting_vm", status: "active", step: "toString" }, 75],
    ["no boot step", "setting_up", { phase: "booting_vm", status: "active" }, 75],
    ["starting services", "setting_up", { phase: "starting_services", status: "running" }, 90],
    ["ready", "ready", null, 100],
    ["a failed boot", "failed", { phase: "booting_vm", status: "failed" }, 75],
    ["a failed boot step", "failed", { phase: "booting_vm", status: "failed", step: "configuring" }, 86],
  ])("%s", (_name, status, progress, percent) => {
    expect(setupPercent(status, progress)).toBe(percent);
  });
});

describe("the steps", () => {
  const view = (status: SetupStatus | null, progress: P | null) =>
    setupSteps(status, progress).map((s) => [s.state, s.label, s.badge ?? null]);

  it.each<[string, SetupStatus | null, P | null, [string, string, string | null][]]>([
    ["no record", null, null, [
      ["active", "Cloning repositories", null],
      ["pending", "Downloading VM assets", null],
      ["pending", "Booting workspace VM", null],
      ["pending", "Starting services", null],
    ]],
    ["cloning a project at 50 %", "setting_up", { phase: "cloning", status: "active", project: "acme/api", clonePercent: 50 }, [
      ["active", "Cloning acme/api — 50%", "50%"],
      ["pending", "Downloading VM assets", null],
      ["pending", "Booting workspace VM", null],
      ["pending", "Starting services", null],
    ]],
    ["downloading with a total", "setting_up", { phase: "downloading_assets", status: "active", downloads: dl([1, 3]) }, [
      ["done", "Cloning repositories", null],
      ["active", "Downloading VM assets", "33%"],
      ["pending", "Booting workspace VM", null],
      ["pending", "Starting services", null],
    ]],
    ["downloading without a total", "setting_up", { phase: "downloading_assets", status: "active", downloads: dl([1, 3], [1, -1]) }, [
      ["done", "Cloning repositories", null],
      ["active", "Downloading VM assets", null],
      ["pending", "Booting workspace VM", null],
      ["pending", "Starting services", null],
    ]],
    ["a boot detail", "setting_up", { phase: "booting_vm", status: "active", detail: "Waiting for the agent" }, [
      ["done", "Cloning repositories", null],
      ["done", "Downloading VM assets", null],
      ["active", "Waiting for the agent", null],
      ["pending", "Starting services", null],
    ]],
    ["booting failed", "failed", { phase: "booting_vm", status: "failed" }, [
      ["done", "Cloning repositories", null],
      ["done", "Downloading VM assets", null],
      ["failed", "Booting workspace VM", null],
      ["pending", "Starting services", null],
    ]],
    ["ready", "ready", null, [
      ["done", "Cloning repositories", null],
      ["done", "Downloading VM assets", null],
      ["done", "Booting workspace VM", null],
      ["done", "Starting services", null],
    ]],
  ])("%s", (_name, status, progress, rows) => {
    expect(view(status, progress)).toEqual(rows);
  });

  it("puts the download rows under the downloading step, in first-seen order with the prefixes removed once", () => {
    const downloads = {
      "runtime:service:kernel": { downloadedBytes: 1536, totalBytes: 1048576 },
      "service:rootfs": { downloadedBytes: 2048, totalBytes: -1 },
      "runtime:initrd": { downloadedBytes: 0, totalBytes: -1 },
    };
    expect(downloadRows(downloads)).toEqual([
      { key: "runtime:service:kernel", label: "kernel", badge: "2 KB / 1.0 MB" },
      { key: "service:rootfs", label: "rootfs", badge: "2 KB" },
      { key: "runtime:initrd", label: "initrd" },
    ]);
    expect(downloadRows({ "runtime:runtime:x": { downloadedBytes: 0, totalBytes: 0 } })).toEqual([{ key: "runtime:runtime:x", label: "runtime:x" }]);
    const step = setupSteps("setting_up", { phase: "downloading_assets", status: "active", downloads })[1];
    expect(step.subItems?.map((r) => r.key)).toEqual(Object.keys(downloads));
  });
});

it.each([
  [1023, "1023 B"],
  [1024, "1 KB"],
  [1535, "1 KB"],
  [1536, "2 KB"],
  [1048576, "1.0 MB"],
  [1572864, "1.5 MB"],
])("formats %i bytes as %s", (n, text) => {
  expect(formatBytes(n)).toBe(text);
});

describe("the set-up handlers", () => {
  const make = () => {
    const store = createWorkspaceViewStore("w1", "dev", "setting_up");
    const calls: string[] = [];
    const rec = (name: string) => async () => void calls.push(name);
    store.setState({ loadFileTree: rec("loadFileTree"), loadSessions: rec("loadSessions"), loadGit: rec("loadGit"), loadTunnels: rec("loadTunnels") });
    return { store, calls, s: () => store.getState() };
  };
  const progress = (fields: Record<string, unknown>) => ({ type: "workspace:setup:progress", workspaceId: "w1", status: "active", ...fields });

  it("keeps the downloads map across assets, leaves it unchanged without an asset, drops it in another phase", () => {
    const { s } = make();
    s().onSetupProgress(progress({ phase: "downloading_assets", asset: "runtime:kernel", downloadedBytes: 10, totalBytes: 100 }));
    s().onSetupProgress(progress({ phase: "downloading_assets", asset: "service:rootfs" }));
    s().onSetupProgress(progress({ phase: "downloading_assets", asset: "runtime:kernel", downloadedBytes: 50, totalBytes: 100 }));
    const both = { "runtime:kernel": { downloadedBytes: 50, totalBytes: 100 }, "service:rootfs": { downloadedBytes: 0, totalBytes: -1 } };
    expect(s().setupProgress?.downloads).toEqual(both);
    expect(Object.keys(s().setupProgress!.downloads!)).toEqual(["runtime:kernel", "service:rootfs"]);
    s().onSetupProgress(progress({ phase: "downloading_assets" }));
    expect(s().setupProgress).toEqual({ phase: "downloading_assets", status: "active", downloads: both });
    s().onSetupProgress(progress({ phase: "booting_vm", step: "vm_started" }));
    expect(s().setupProgress).toEqual({ phase: "booting_vm", status: "active", step: "vm_started" });
  });

  it("takes only the message's own fields, and ignores what it cannot read", () => {
    const warnings: unknown[][] = [];
    setLogAdapter((level, _ns, _t, values) => level === "warn" && warnings.push(values));
    const { s } = make();
    s().onSetupProgress(progress({ phase: "cloning", project: "acme/api", clonePercent: 40, detail: "x" }));
    s().onSetupProgress(progress({ phase: "cloning", clonePercent: Number.NaN }));
    expect(s().setupProgress).toEqual({ phase: "cloning", status: "active" });
    s().onSetupProgress(progress({ phase: "cloning", clonePercent: 250 }));
    expect(s().setupProgress?.clonePercent).toBe(100);
    const before = s().setupProgress;
    s().onSetupProgress(progress({ phase: "compiling" }));
    s().onSetupProgress(progress({ phase: "cloning", status: "paused" }));
    expect(s().setupProgress).toBe(before);
    expect(warnings).toHaveLength(2);
    setLogAdapter(() => {});
  });

  it.each([
    ["with a phase", { phase: "booting_vm", error: "VM did not start" }, { phase: "booting_vm", status: "failed", project: "acme/api" }, "VM did not start"],
    ["without a phase", { error: "disk full" }, { phase: "cloning", status: "active", project: "acme/api" }, "disk full"],
    ["without a text", { phase: "cloning" }, { phase: "cloning", status: "failed", project: "acme/api" }, "Unknown error"],
  ])("records a failure %s", (_name, fields, record, error) => {
    const { s } = make();
    s().onSetupProgress(progress({ phase: "cloning", project: "acme/api" }));
    s().onSetupFailed({ type: "workspace:setup:failed", workspaceId: "w1", ...fields });
    expect(s()).toMatchObject({ setupStatus: "failed", setupProgress: record, setupError: error });
  });

  it("makes an empty record the failed phase when there was none", () => {
    const { s } = make();
    s().onSetupFailed({ type: "workspace:setup:failed", workspaceId: "w1", phase: "starting_services", error: "e" });
    expect(s().setupProgress).toEqual({ phase: "starting_services", status: "failed" });
  });

  it("clears progress and error when ready, loads the view's data, and a new progress message starts again", () => {
    const { s, calls } = make();
    s().onSetupFailed({ type: "workspace:setup:failed", workspaceId: "w1", phase: "cloning", error: "e" });
    s().onSetupReady({ type: "workspace:setup:ready", workspaceId: "w1" });
    expect(s()).toMatchObject({ setupStatus: "ready", setupProgress: null, setupError: null });
    expect(calls).toEqual(["loadFileTree", "loadSessions", "loadGit", "loadTunnels"]);
    s().onSetupProgress(progress({ phase: "cloning" }));
    expect(s().setupStatus).toBe("setting_up");
  });

  it("starts from the given set-up status", () => {
    expect(createWorkspaceViewStore("w").getState()).toMatchObject({ workspaceId: "w", setupStatus: null, setupProgress: null, setupError: null });
    expect(createWorkspaceViewStore("w", "d", "failed").getState()).toMatchObject({ deviceId: "d", setupStatus: "failed" });
    expect(nextSetupProgress(null, { phase: "cloning", status: "done" })).toEqual({ record: { phase: "cloning", status: "done" } });
  });
});
