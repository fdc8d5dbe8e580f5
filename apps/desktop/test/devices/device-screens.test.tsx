// The Devices tab and the device settings dialog on the stores' records: cards and their
// metrics, the feed, the info grid, renaming, the daemon updates block of the local device, the
// VM configuration rows and form, and the toasts of refused row actions.
import type { Device } from "@quillbeck/protocol";
import { toast } from "@quillbeck/ui";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deviceCardMetrics, deviceInfoMetrics, deviceSubtitle } from "../../src/components/devices/device-labels";
import { DeviceSettingsDialog } from "../../src/components/devices/device-settings-dialog";
import { DevicesView } from "../../src/components/devices/devices-view";
import { useActivityStore } from "../../src/stores/activity";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDevicesStore } from "../../src/stores/devices";
import { useWorkspacesStore } from "../../src/stores/workspaces";

const NOW = Date.parse("2026-12-26T12:00:00Z");
const device = (over: Partial<Device> = {}): Device =>
  ({
    id: "d1",
    name: "Laptop",
    os: "darwin",
    arch: "arm64",
    daemonVersion: "0.9.0",
    tailscaleIp: null,
    lastSeenAt: new Date(NOW - 5 * 60_000).toISOString(),
    isOnline: false,
    diskFreeGb: 120,
    ramTotalGb: 16,
    cpuModel: "M3",
    cpuCores: 8,
    vmConfigs: [],
    vmConfigHost: null,
    ...over,
  }) as Device;
const initialDevices = useDevicesStore.getState();
const setDevices = (list: Device[], over: Partial<ReturnType<typeof useDevicesStore.getState>> = {}) =>
  useDevicesStore.setState({ devices: list, entries: Object.fromEntries(list.map((d) => [d.id, d])), loading: false, refresh: async () => {}, ...over });

afterEach(() => {
  cleanup();
  useDevicesStore.setState(initialDevices, true);
  vi.restoreAllMocks();
});

describe("device facts", () => {
  it.each([
    [device(), "macOS · arm64 (v0.9.0)"],
    [device({ os: "FREEBSD", arch: "", daemonVersion: "" }), "FreeBSD"],
    [device({ os: "haiku", arch: "x86" }), "haiku · x86 (v0.9.0)"],
  ])("subtitle %#", (d, text) => {
    expect(deviceSubtitle(d)).toBe(text);
  });

  it("leaves unknown facts out of the card and the info grid", () => {
    const bare = device({ cpuCores: null, ramTotalGb: null, diskFreeGb: null, cpuModel: null, daemonVersion: "" } as never);
    expect(deviceCardMetrics(bare, 2)).toEqual([{ label: "Workspaces", value: "2" }]);
    expect(deviceCardMetrics(device(), 0).map((m) => `${m.label}=${m.value}`)).toEqual(["Workspaces=0", "CPU Cores=8", "Memory=16 GB", "Disk Free=120 GB"]);
    const grid = (d: Device) => deviceInfoMetrics(d, 1, NOW).map((m) => `${m.label}=${m.value}`);
    expect(grid(bare)).toEqual(["Platform=macOS · arm64", "Workspaces=1", "Last Seen=5m ago"]);
    expect(grid(device({ isOnline: true, tailscaleIp: "100.64.0.2" }))).toEqual([
      "Platform=macOS · arm64",
      "CPU=M3 (8 cores)",
      "Memory=16 GB",
      "Disk Free=120 GB",
      "Workspaces=1",
      "Last Seen=Now",
      "Mesh IP=100.64.0.2",
      "Daemon=v0.9.0",
    ]);
    expect(grid(device({ cpuCores: 0 }))).toContain("CPU=M3");
    expect(grid(device({ cpuModel: null, cpuCores: 4 } as never))).toContain("CPU Cores=4");
    expect(grid(device({ lastSeenAt: new Date(NOW + 60_000).toISOString() }))).toContain("Last Seen=Just now");
  });
});

describe("DevicesView", () => {
  beforeEach(() => {
    useWorkspacesStore.setState({ workspaces: [] });
    useActivityStore.setState({ events: [], loading: false });
  });

  it("shows placeholders while loading, the empty state, then a card per device with its workspaces", () => {
    setDevices([], { loading: true });
    const { rerender } = render(<DevicesView />);
    expect(screen.queryByText("No devices")).toBeNull();
    act(() => setDevices([]));
    rerender(<DevicesView />);
    expect(screen.getByText("Install the Quillbeck daemon on a machine to register it as a device.")).toBeTruthy();
    expect(screen.getByText("No recent activity")).toBeTruthy();
    act(() => {
      setDevices([device(), device({ id: "d2", name: "Desktop", isOnline: true })]);
      useWorkspacesStore.setState({ workspaces: [{ id: "w1", name: "api", deviceId: "d2", branch: "main", createdAt: new Date().toISOString(), isOnline: true }] as never });
    });
    expect(screen.getByText("Laptop")).toBeTruthy();
    expect(screen.getByText("Desktop")).toBeTruthy();
    const items = [...document.querySelectorAll('[data-part="feed-item"]')].map((i) => i.textContent);
    expect(items).toEqual(["Desktop — created workspace api/mainjust now"]);
    fireEvent.click(screen.getAllByLabelText("Device settings")[1]!);
    expect((screen.getByLabelText("Device Name") as HTMLInputElement).value).toBe("Desktop");
  });
});

describe("DeviceSettingsDialog", () => {
  it("renames with the trimmed name and closes; a refusal shows its message", async () => {
    const rename = vi.fn(async () => {});
    setDevices([device()], { rename });
    const onClose = vi.fn();
    render(<DeviceSettingsDialog device={device()} open onClose={onClose} />);
    const save = () => screen.getByText("Save").closest("button")!;
    expect(save().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Device Name"), { target: { value: "  Laptop  " } });
    expect(save().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Device Name"), { target: { value: " Studio " } });
    fireEvent.click(save());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(rename).toHaveBeenCalledWith("d1", "Studio");

    rename.mockRejectedValueOnce(new Error("name taken"));
    onClose.mockClear();
    fireEvent.click(save());
    expect(await screen.findByText("name taken")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("shows the daemon updates only for the local device, with Check reaching the store", () => {
    const checkForUpdate = vi.fn(async () => {});
    useDaemonStore.setState({ checkForUpdate, updateStatus: null });
    setDevices([device()], { localDeviceId: "d1" });
    render(<DeviceSettingsDialog device={device()} open onClose={() => {}} />);
    fireEvent.click(screen.getByText("Check for updates"));
    act(() => useDaemonStore.setState({ updateStatus: { currentVersion: "0.9.0", latestVersion: null, state: "idle", readyVersion: null, blockedReason: null, error: null, minDesktopVersion: null } }));
    expect(screen.getByText(/v0.9.0 — up to date/)).toBeTruthy();
    fireEvent.click(screen.getByText("Check"));
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
    cleanup();
    setDevices([device()], { localDeviceId: "other" });
    render(<DeviceSettingsDialog device={device()} open onClose={() => {}} />);
    expect(screen.queryByText("Daemon Updates")).toBeNull();
  });

  const configs = [
    { id: "c1", name: "Default", vcpus: 2, memoryMb: 3072, diskGb: 20, isDefault: true, isSystem: true },
    { id: "c2", name: "Big", vcpus: 1, memoryMb: 3584, diskGb: 40, isDefault: false, isSystem: false },
  ];
  const openConfigs = (over: Partial<Device> = {}, actions: Record<string, unknown> = {}) => {
    const d = device({ vmConfigs: configs, ...over } as never);
    setDevices([d], actions);
    render(<DeviceSettingsDialog device={d} open onClose={() => {}} />);
    fireEvent.click(screen.getByText("VM Configs"));
  };
  const rows = () => [...document.querySelectorAll('[data-part="vm-config"]')];

  it("lists configurations with only the actions each allows, and toasts refused ones", async () => {
    const errors = vi.spyOn(toast, "error").mockImplementation(() => "");
    openConfigs({}, { removeVmConfig: async () => Promise.reject(new Error("daemon refused: 409")), setDefaultVmConfig: async () => {} });
    expect(rows().map((r) => r.textContent)).toEqual([
      "DefaultDefault2 vCPUs · 3 GB RAM · 20 GB diskEdit",
      "Big1 vCPU · 3.5 GB RAM · 40 GB diskEditSet as defaultDelete",
    ]);
    fireEvent.click(screen.getByText("Delete"));
    await waitFor(() => expect(errors).toHaveBeenCalledWith("daemon refused: 409"));
    expect(rows()).toHaveLength(2);
  });

  it("checks the form against the host and sends the trimmed data", async () => {
    const createVmConfig = vi.fn(async () => ({}));
    openConfigs({ vmConfigHost: { cpuCores: 8, ramMb: 16384, diskFreeGb: 100 } } as never, { createVmConfig });
    fireEvent.click(screen.getByText("Add Custom Profile"));
    expect(screen.getByText("New Custom Profile")).toBeTruthy();
    expect(screen.getByText("0 / 8")).toBeTruthy();
    expect(screen.getByText("0.3 GB / 15.5 GB")).toBeTruthy();
    fireEvent.click(screen.getByText("Create"));
    for (const m of ["Name is required", "Must be at least 1", "Must be at least 256 MB", "Must be at least 1 GB"]) expect(screen.getByText(m)).toBeTruthy();
    expect(createVmConfig).not.toHaveBeenCalled();

    fireEvent.click(screen.getAllByText("Edit")[1]!);
    expect(screen.getByText("Edit Profile")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: " Bigger " } });
    const updateVmConfig = vi.fn(async () => Promise.reject(new Error("device d1 offline: no mesh IP")));
    useDevicesStore.setState({ updateVmConfig });
    fireEvent.click(screen.getByText("Save", { selector: '[data-part="vm-config-form"] button' }));
    expect(await screen.findByText("device d1 offline: no mesh IP")).toBeTruthy();
    expect(updateVmConfig).toHaveBeenCalledWith("d1", "c2", { name: "Bigger", vcpus: 1, memoryMb: 3584, diskGb: 40 });
  });
});
