// The workspace page's parts on their own: the tab strip, the sidebar's icon bar, the settings menu
// and the USB devices sidebar fed from the connected-devices store.
import type { ConnectedDevice } from "@quillbeck/protocol";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SidebarDevices } from "../../src/components/workspace/sidebar-devices";
import { SidebarIconBar, type SidebarView } from "../../src/components/workspace/sidebar-icon-bar";
import { TabStrip, type WorkspaceTab } from "../../src/components/workspace/tab-strip";
import { SettingsMenu } from "../../src/components/workspace/workspace-settings-menu";
import { useConnectedDevicesStore } from "../../src/stores/connected-devices";

afterEach(() => {
  cleanup();
  useConnectedDevicesStore.setState({ devices: [] });
});

const device = (over: Partial<ConnectedDevice> = {}): ConnectedDevice => ({
  id: "d1",
  name: "Ana's iPhone",
  os: "ios",
  osVersion: "18.2",
  model: "iPhone16,1",
  status: "connected",
  sourceDaemonId: "daemon-a",
  ...over,
});

const setDevices = (devices: ConnectedDevice[]) => act(() => useConnectedDevicesStore.getState().onDevicesUpdated(devices));

describe("TabStrip", () => {
  const tabs: WorkspaceTab[] = [
    { id: "s-claude", kind: "claude", label: "Claude", modified: false },
    { id: "s-term", kind: "terminal", label: "Terminal", modified: false },
    { id: "file:src/app.ts", kind: "file", label: "app.ts", modified: true },
    { id: "diff:web/README.md", kind: "diff", label: "README.md", modified: false },
  ];
  const renderStrip = (over: Partial<Omit<Parameters<typeof TabStrip>[0], "onSelect" | "onClose">> = {}) => {
    const props = { onSelect: vi.fn(), onClose: vi.fn() };
    render(<TabStrip tabs={tabs} activeTabId="s-term" completedSessionIds={new Set(["s-claude"])} {...over} {...props} />);
    return props;
  };
  const tab = (name: string) => screen.getByRole("tab", { name: new RegExp(`^${name.replace(".", "\\.")}`) });

  it.each([
    ["claude", "Claude", "lucide-bot"],
    ["terminal", "Terminal", "lucide-terminal"],
    ["file", "app.ts", "lucide-file"],
    ["diff", "README.md", "lucide-git-branch"],
  ])("a %s tab shows its label and icon", (kind, label, iconClass) => {
    renderStrip();
    const el = tab(label);
    expect(el.dataset.kind).toBe(kind);
    expect(el.querySelector("[data-slot=tab-label]")!.textContent).toBe(label);
    expect(el.querySelector("[data-slot=tab-icon]")!.getAttribute("class")).toContain(iconClass);
  });

  it("marks the completed session with a bell and the modified file with a dot, nothing else", () => {
    renderStrip();
    expect(tab("Claude").querySelector("[data-slot=tab-completed]")).not.toBeNull();
    expect(tab("app.ts").querySelector("[data-slot=tab-modified]")!.textContent).toBe("●");
    for (const name of ["Terminal", "README.md"]) {
      expect(tab(name).querySelector("[data-slot=tab-completed], [data-slot=tab-modified]")).toBeNull();
    }
    expect(tab("app.ts").querySelector("[data-slot=tab-completed]")).toBeNull();
  });

  it("accepts the completed sessions as a list too", () => {
    renderStrip({ completedSessionIds: ["s-term"] });
    expect(tab("Terminal").querySelector("[data-slot=tab-completed]")).not.toBeNull();
    expect(tab("Claude").querySelector("[data-slot=tab-completed]")).toBeNull();
  });

  it("selects on a click or Enter, and the close cross closes without selecting", () => {
    const props = renderStrip();
    fireEvent.click(tab("app.ts"));
    expect(props.onSelect).toHaveBeenCalledWith("file:src/app.ts");
    fireEvent.keyDown(tab("README.md"), { key: "Enter" });
    expect(props.onSelect).toHaveBeenLastCalledWith("diff:web/README.md");
    props.onSelect.mockClear();

    fireEvent.click(screen.getByRole("button", { name: "Close Claude" }));
    fireEvent.keyDown(screen.getByRole("button", { name: "Close Terminal" }), { key: "Enter" });
    expect(props.onClose).toHaveBeenCalledExactlyOnceWith("s-claude");
    expect(props.onSelect).not.toHaveBeenCalled();
  });

  it("styles only the active tab as active", () => {
    renderStrip();
    const active = tab("Terminal");
    expect(active.getAttribute("aria-selected")).toBe("true");
    expect(active.className).toMatch(/\bbg-surface\b/);
    expect(active.className).toMatch(/\bfont-medium\b/);
    expect(active.className).toMatch(/\bborder-text-primary\b/);
    for (const name of ["Claude", "app.ts", "README.md"]) {
      expect(tab(name).getAttribute("aria-selected")).toBe("false");
      expect(tab(name).className).not.toMatch(/\bbg-surface\b|\bfont-medium\b|\bborder-text-primary\b/);
    }
  });

  it("shows labels from daemons as text, not markup", () => {
    renderStrip({ tabs: [{ id: "x", kind: "file", label: "<img src=x onerror=alert(1)>", modified: false }], activeTabId: "" });
    expect(screen.getByRole("tab").querySelector("img")).toBeNull();
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
  });
});

describe("SidebarIconBar", () => {
  const renderBar = (active: SidebarView = "files", tunnelCount = 0) => {
    const onChange = vi.fn();
    render(<SidebarIconBar active={active} onChange={onChange} tunnelCount={tunnelCount} />);
    return onChange;
  };
  const badge = (name: string) => screen.getByRole("button", { name }).querySelector("[data-slot=view-badge]")?.textContent ?? null;

  it.each([
    [0, null],
    [1, "1"],
    [9, "9"],
    [10, "9+"],
    [120, "9+"],
  ])("%i tunnels and %i devices give the badge %s", (count, text) => {
    renderBar("files", count);
    setDevices(Array.from({ length: count }, (_, i) => device({ id: `d${i}` })));
    expect(badge("Tunnels")).toBe(text);
    expect(badge("Devices")).toBe(text);
  });

  it("dims the devices button while no device is attached", () => {
    renderBar();
    const button = screen.getByRole("button", { name: "Devices" });
    expect(button.className).toMatch(/\bopacity-40\b/);
    setDevices([device()]);
    expect(button.className).not.toMatch(/\bopacity-40\b/);
    setDevices([]);
    expect(button.className).toMatch(/\bopacity-40\b/);
  });

  it("reports each view and marks the active one", () => {
    const onChange = renderBar("git");
    const views: [string, SidebarView][] = [
      ["Files", "files"],
      ["Git", "git"],
      ["Search", "search"],
      ["Tunnels", "tunnels"],
      ["Devices", "devices"],
    ];
    for (const [name, view] of views) {
      const button = screen.getByRole("button", { name });
      expect(button.getAttribute("aria-pressed")).toBe(String(view === "git"));
      fireEvent.click(button);
      expect(onChange).toHaveBeenLastCalledWith(view);
    }
    expect(onChange).toHaveBeenCalledTimes(5);
  });
});

describe("SettingsMenu", () => {
  const renderMenu = (open = true) => {
    const props = { open, onClose: vi.fn(), onRename: vi.fn(), onDuplicate: vi.fn(), onSettings: vi.fn(), onDelete: vi.fn() };
    render(
      <div>
        <p>page body</p>
        <SettingsMenu {...props} />
      </div>,
    );
    return props;
  };

  it.each([
    ["Rename workspace", "onRename"],
    ["Duplicate workspace", "onDuplicate"],
    ["Settings", "onSettings"],
    ["Delete workspace", "onDelete"],
  ] as const)("%s calls %s and closes", (label, callback) => {
    const props = renderMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: label }));
    expect(props[callback]).toHaveBeenCalledOnce();
    expect(props.onClose).toHaveBeenCalledOnce();
    for (const other of ["onRename", "onDuplicate", "onSettings", "onDelete"] as const) {
      if (other !== callback) expect(props[other]).not.toHaveBeenCalled();
    }
  });

  it("lists the items in order with two separators, the delete item in red", () => {
    renderMenu();
    const menu = screen.getByRole("menu");
    expect([...menu.children].map((el) => el.getAttribute("role") === "separator" ? "—" : el.textContent)).toEqual([
      "Rename workspace",
      "Duplicate workspace",
      "—",
      "Settings",
      "—",
      "Delete workspace",
    ]);
    expect(screen.getByRole("menuitem", { name: "Delete workspace" }).className).toContain("text-[#C94040]");
  });

  it("closes on a press outside or Escape, not on a press inside", () => {
    const props = renderMenu();
    fireEvent.mouseDown(screen.getAllByRole("separator")[0]);
    fireEvent.mouseDown(screen.getByRole("menu"));
    fireEvent.click(screen.getByRole("menu"));
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText("page body"));
    expect(props.onClose).toHaveBeenCalledOnce();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it("shows nothing and listens to nothing while closed", () => {
    const props = renderMenu(false);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.mouseDown(screen.getByText("page body"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(props.onClose).not.toHaveBeenCalled();
  });
});

describe("SidebarDevices", () => {
  it("explains how to attach a device while none is", () => {
    render(<SidebarDevices />);
    expect(screen.getByRole("heading").textContent).toBe("Devices");
    expect(screen.getByText("No devices detected")).toBeTruthy();
    expect(screen.getByText("Connect an iPhone or Android device via USB to any machine running Quillbeck")).toBeTruthy();
    expect(screen.queryByRole("listitem")).toBeNull();
  });

  it("lists iOS and Android devices with the count in the header, following the store", () => {
    render(<SidebarDevices />);
    setDevices([
      device(),
      device({ id: "d2", name: "Pixel 9", os: "android", osVersion: "15", sourceDaemonId: "daemon-b", status: "connecting" }),
    ]);
    expect(screen.getByRole("heading").textContent).toBe("Devices · 2");
    const [ios, android] = screen.getAllByRole("listitem");
    expect(within(ios).getByText("Ana's iPhone")).toBeTruthy();
    expect(within(ios).getByText("iOS 18.2")).toBeTruthy();
    expect(within(android).getByText("Pixel 9")).toBeTruthy();
    expect(within(android).getByText("Android 15")).toBeTruthy();
    setDevices([]);
    expect(screen.getByText("No devices detected")).toBeTruthy();
  });

  it.each([
    ["connected", undefined, "bg-green-500", "Connected", false, null],
    ["connecting", undefined, "bg-yellow-400", "Connecting…", false, null],
    ["error", "Trust this computer on the phone", "bg-red-500", "Trust this computer on the phone", true, "Trust this computer on the phone"],
    ["error", undefined, "bg-red-500", "Error", true, null],
  ] as const)("status %s (error %s) shows a %s dot and %s", (status, error, dot, text, red, title) => {
    setDevices([device({ status, error })]);
    render(<SidebarDevices />);
    const row = screen.getByRole("listitem");
    expect(row.querySelector("[data-slot=device-status-dot]")!.className).toMatch(new RegExp(`\\b${dot}\\b`));
    const line = row.querySelector("[data-slot=device-status-text]")!;
    expect(line.textContent).toBe(text);
    expect(line.className.includes("text-red-500")).toBe(red);
    expect(row.getAttribute("title")).toBe(title);
  });

  it("shows names and errors from daemons as text, not markup", () => {
    setDevices([device({ name: "<b>pwn</b>", status: "error", error: "<img src=x>" })]);
    render(<SidebarDevices />);
    const row = screen.getByRole("listitem");
    expect(row.querySelector("b, img")).toBeNull();
    expect(within(row).getByText("<b>pwn</b>")).toBeTruthy();
    expect(within(row).getByText("<img src=x>")).toBeTruthy();
  });
});
