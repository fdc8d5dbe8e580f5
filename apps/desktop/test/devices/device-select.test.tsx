// The device picker: its empty and loading states, the filter, the keys and disabled rows.
import type { Device } from "@quillbeck/protocol";
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DeviceSelect } from "../../src/components/devices/device-select";

const device = (id: string, name: string, os = "linux", isOnline = true) => ({ id, name, os, isOnline, vmConfigs: [] }) as unknown as Device;
const DEVICES = [device("a", "Build box"), device("b", "Studio Mac", "darwin"), device("c", "Old laptop", "linux", false)];

function open(props: Partial<Parameters<typeof DeviceSelect>[0]> = {}) {
  const onSelect = vi.fn();
  render(<DeviceSelect devices={DEVICES} selectedId="a" onSelect={onSelect} {...props} />);
  fireEvent.click(screen.getByRole("button", { expanded: false }));
  return { onSelect, filter: screen.getByRole("textbox", { name: "Filter devices" }) };
}

describe("device picker", () => {
  it("shows loading, then the empty warning with Retry", () => {
    const onRetry = vi.fn();
    const { rerender } = render(<DeviceSelect devices={[]} selectedId={null} onSelect={() => {}} loading onRetry={onRetry} />);
    expect(screen.getByText("Loading devices…")).toBeTruthy();
    rerender(<DeviceSelect devices={[]} selectedId={null} onSelect={() => {}} onRetry={onRetry} />);
    expect(screen.getByText("No devices found")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(onRetry).toHaveBeenCalledOnce();
  });

  it("shows the selected device's OS and state in the header", () => {
    render(<DeviceSelect devices={DEVICES} selectedId="c" onSelect={() => {}} />);
    expect(screen.getByText("Old laptop")).toBeTruthy();
    expect(screen.getByText("Linux · Offline")).toBeTruthy();
  });

  it("filters ignoring case, focuses the first match and selects it on Enter", () => {
    const { onSelect, filter } = open();
    fireEvent.change(filter, { target: { value: "  MAC " } });
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual([expect.stringContaining("Studio Mac")]);
    fireEvent.keyDown(filter, { key: "Enter" });
    expect(onSelect).toHaveBeenCalledWith("b");
  });

  it("moves with the arrows within the list and leaves disabled rows alone", () => {
    const { onSelect, filter } = open({ disabledIds: new Set(["a", "c"]), disabledReason: "macOS workspaces require a Mac host" });
    for (let i = 0; i < 5; i++) fireEvent.keyDown(filter, { key: "ArrowDown" });
    fireEvent.keyDown(filter, { key: "Enter" });
    expect(onSelect).not.toHaveBeenCalled();
    const rows = screen.getAllByRole("option");
    expect(rows[2]!.getAttribute("data-focused")).toBe("true");
    expect(rows[0]!.textContent).toContain("— macOS workspaces require a Mac host");
    fireEvent.click(rows[0]!);
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(rows[1]!);
    expect(onSelect).toHaveBeenCalledWith("b");
  });

  it("says when no device matches", () => {
    const { filter } = open();
    fireEvent.change(filter, { target: { value: "nothing" } });
    expect(screen.getByText("No devices match")).toBeTruthy();
  });
});
