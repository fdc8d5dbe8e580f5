// The device screens' labels and checks, and the device picker driven by keys and clicks.
import type { Device } from "@quillbeck/protocol";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  buildFeed,
  eventLabel,
  osLabel,
  timeAgo,
  validateVmConfig,
  vmConfigLine,
  vmSliderRanges,
  type FeedWorkspace,
} from "../../src/components/devices/device-labels";
import { DeviceSelect } from "../../src/components/devices/device-select";

afterEach(cleanup);

const NOW = Date.parse("2026-12-26T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe("labels", () => {
  it.each([
    ["darwin", false, "macOS"],
    ["DARWIN", false, "macOS"],
    ["Linux", false, "Linux"],
    ["windows", false, "Windows"],
    ["freebsd", false, "freebsd"],
    ["freebsd", true, "FreeBSD"],
    ["plan9", true, "plan9"],
  ])("%s (FreeBSD known: %s) → %s", (os, withFreeBsd, label) => {
    expect(osLabel(os, withFreeBsd)).toBe(label);
  });

  it.each([
    [30_000, "just now"],
    [59 * 60_000, "59m ago"],
    [5 * 3600_000 + 59 * 60_000, "5h ago"],
    [3 * 86400_000 + 23 * 3600_000, "3d ago"],
    [-3600_000, "just now"],
  ])("%i ms ago → %s", (ms, label) => {
    expect(timeAgo(ago(ms), NOW)).toBe(label);
  });

  it("labels known activity types and shows others as given", () => {
    expect(eventLabel("git:push")).toBe("pushed to");
    expect(eventLabel("claude:sub:switched")).toBe("switched Claude on");
    expect(eventLabel("robot:arrived")).toBe("robot:arrived");
    expect(eventLabel("toString")).toBe("toString");
  });

  it.each([
    [{ vcpus: 1, memoryMb: 3072, diskGb: 20 }, "1 vCPU · 3 GB RAM · 20 GB disk"],
    [{ vcpus: 2, memoryMb: 3584, diskGb: 40 }, "2 vCPUs · 3.5 GB RAM · 40 GB disk"],
  ])("configuration %o → %s", (c, line) => {
    expect(vmConfigLine(c)).toBe(line);
  });
});

describe("buildFeed", () => {
  const ws = (id: string, createdMsAgo: number, over: Partial<FeedWorkspace> = {}): FeedWorkspace => ({
    id,
    name: `w-${id}`,
    deviceId: "d1",
    branch: "main",
    createdAt: ago(createdMsAgo),
    isOnline: true,
    ...over,
  });
  const ev = (id: string, workspaceId: string, eventType: string, msAgo: number, deviceId = "d1") => ({
    id,
    workspaceId,
    eventType,
    worktreeBranch: null,
    createdAt: ago(msAgo),
    workspaceName: `w-${workspaceId}`,
    deviceId,
    deviceName: "Event device",
  });
  const devices = { d1: { name: "Laptop", isOnline: false } };

  it("keeps a creation event in place of the workspace's own item, with the fallbacks for unknown devices", () => {
    const feed = buildFeed(
      [ev("e1", "a", "workspace:created", 1000), ev("e2", "b", "robot:arrived", 500, "gone")],
      [ws("a", 5000), ws("b", 9000), ws("c", 100, { deviceId: "gone", isOnline: true })],
      devices,
    );
    expect(feed.map((i) => [i.key, i.deviceName, i.online, i.action])).toEqual([
      ["ws-c", "Unknown device", true, "created workspace"],
      ["ev-e2", "Event device", false, "robot:arrived"],
      ["ev-e1", "Event device", false, "created workspace"],
      ["ws-b", "Laptop", false, "created workspace"],
    ]);
    expect(feed[3]!.createdAt).toBe(ago(9000));
  });

  it("keeps the 20 newest of 30", () => {
    const feed = buildFeed([], Array.from({ length: 30 }, (_, i) => ws(String(i), i * 1000)), devices);
    expect(feed).toHaveLength(20);
    expect(feed[0]!.key).toBe("ws-0");
    expect(feed[19]!.key).toBe("ws-19");
  });
});

describe("VM configuration form", () => {
  const host = { cpuCores: 8, ramMb: 16384, diskFreeGb: 200 };
  const form = (over: Partial<Record<"name" | "vcpus" | "memoryMb" | "diskGb", string>>) => ({ name: "Large", vcpus: "2", memoryMb: "2048", diskGb: "20", ...over });

  it.each([
    ["an untouched new form", { name: "", vcpus: "", memoryMb: "", diskGb: "" }, host, { name: "Name is required", vcpus: "Must be at least 1", memoryMb: "Must be at least 256 MB", diskGb: "Must be at least 1 GB" }],
    ["too many cores", { vcpus: "9" }, host, { vcpus: "Cannot exceed host cores (8)" }],
    ["too much memory", { memoryMb: "16000" }, host, { memoryMb: "Cannot exceed 15872 MB" }],
    ["no host: only lower bounds", { vcpus: "64", memoryMb: "999999", diskGb: "5000" }, null, {}],
    ["a blank name", { name: "   " }, null, { name: "Name is required" }],
    ["text that is no number", { vcpus: "two" }, null, { vcpus: "Must be at least 1" }],
  ])("%s", (_, over, h, errors) => {
    expect(validateVmConfig(form(over), h)).toEqual(errors);
  });

  it("gives slider ranges from the host, never a maximum under the minimum", () => {
    expect(vmSliderRanges(host)).toEqual({ vcpus: { min: 1, max: 8, step: 1 }, memoryMb: { min: 256, max: 15872, step: 256 }, diskGb: { min: 1, max: 100, step: 1 } });
    expect(vmSliderRanges(null)).toMatchObject({ vcpus: { max: 16 }, memoryMb: { max: 32768 } });
    expect(vmSliderRanges({ cpuCores: 0, ramMb: 512, diskFreeGb: 1 })).toMatchObject({ vcpus: { min: 1, max: 1 }, memoryMb: { min: 256, max: 256 } });
  });
});

describe("DeviceSelect", () => {
  const device = (id: string, over: Partial<Device> = {}) => ({ id, name: id, os: "darwin", isOnline: true, ...over }) as Device;
  const devices = [device("alpha"), device("beta", { isOnline: false, os: "linux" }), device("gamma")];

  it("shows the loading and empty states, with Retry only when given", () => {
    const { rerender } = render(<DeviceSelect devices={[]} selectedId={null} onSelect={() => {}} loading />);
    expect(screen.getByText("Loading devices\u2026")).toBeTruthy();
    rerender(<DeviceSelect devices={[]} selectedId={null} onSelect={() => {}} />);
    expect(screen.getByText("No devices found")).toBeTruthy();
    expect(screen.queryByText("Retry")).toBeNull();
    const retry = vi.fn();
    rerender(<DeviceSelect devices={[]} selectedId={null} onSelect={() => {}} onRetry={retry} />);
    fireEvent.click(screen.getByText("Retry"));
    expect(retry).toHaveBeenCalled();
  });

  const open = (props: Partial<Parameters<typeof DeviceSelect>[0]> = {}) => {
    const onSelect = vi.fn();
    render(<DeviceSelect devices={devices} selectedId="alpha" onSelect={onSelect} {...props} />);
    fireEvent.click(screen.getByRole("button"));
    return { onSelect, filter: screen.getByPlaceholderText("Filter devices...") };
  };
  const focusedName = () => document.querySelector("[data-focused] .truncate")?.textContent ?? null;

  it("moves with the arrows between the ends, focuses the first match when typing, selects with Enter", () => {
    const { onSelect, filter } = open();
    expect(document.activeElement).toBe(filter);
    expect(focusedName()).toBeNull();
    fireEvent.keyDown(filter, { key: "ArrowUp" });
    expect(focusedName()).toBe("alpha");
    for (let i = 0; i < 5; i++) fireEvent.keyDown(filter, { key: "ArrowDown" });
    expect(focusedName()).toBe("gamma");
    fireEvent.change(filter, { target: { value: " BE " } });
    expect(screen.getAllByRole("option")).toHaveLength(1);
    expect(focusedName()).toBe("beta");
    fireEvent.keyDown(filter, { key: "Enter" });
    expect(onSelect).toHaveBeenCalledWith("beta");
    expect(screen.queryByPlaceholderText("Filter devices...")).toBeNull();
  });

  it("leaves disabled rows inert to Enter and clicks, with the reason beside them", () => {
    const { onSelect, filter } = open({ disabledIds: new Set(["alpha"]), disabledReason: "Busy" });
    fireEvent.keyDown(filter, { key: "ArrowDown" });
    fireEvent.keyDown(filter, { key: "Enter" });
    fireEvent.click(screen.getAllByRole("option")[0]!);
    expect(onSelect).not.toHaveBeenCalled();
    expect(screen.getAllByRole("option")[0]!.textContent).toContain("macOS · Online \u2014 Busy");
    fireEvent.click(screen.getAllByRole("option")[2]!);
    expect(onSelect).toHaveBeenCalledWith("gamma");
  });

  it("says when nothing matches, and shows the chosen device in the header", () => {
    const { filter } = open();
    fireEvent.change(filter, { target: { value: "zzz" } });
    expect(screen.getByText("No devices match")).toBeTruthy();
    expect(screen.getByRole("button").textContent).toBe("alphamacOS · Online");
  });
});
