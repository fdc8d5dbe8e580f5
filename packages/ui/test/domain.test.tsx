import { fireEvent, render, screen, within } from "@testing-library/react";
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ActivityLogItem,
  AppTopBar,
  ProgressNumbered,
  ProjectCard,
  RuntimeBadge,
  TopBarShell,
  VerticalStepper,
  type ProjectCardProps,
  type VerticalStepperStep,
} from "../src";

describe("ProjectCard", () => {
  function renderCard(props: Partial<ProjectCardProps> = {}) {
    const handlers = { onOpen: vi.fn(), onToggleStar: vi.fn(), onSettings: vi.fn() };
    render(
      <ProjectCard
        name="acme/api"
        starred={false}
        branches={[{ name: "main" }, { name: "dev" }]}
        activeSessionCount={0}
        {...handlers}
        {...props}
      />,
    );
    return handlers;
  }

  it("opens on a click or key on the card, but the star and gear keep their clicks and keys", async () => {
    const h = renderCard();
    await userEvent.click(screen.getByRole("button", { name: "Star project" }));
    await userEvent.click(screen.getByRole("button", { name: "Project settings" }));
    expect(h.onToggleStar).toHaveBeenCalledTimes(1);
    expect(h.onSettings).toHaveBeenCalledTimes(1);
    expect(h.onOpen).not.toHaveBeenCalled();

    screen.getByRole("button", { name: "Star project" }).focus();
    await userEvent.keyboard("{Enter}");
    expect(h.onToggleStar).toHaveBeenCalledTimes(2);
    expect(h.onOpen).not.toHaveBeenCalled();

    await userEvent.click(screen.getByText("main"));
    expect(h.onOpen).toHaveBeenCalledTimes(1);
    const card = screen.getByText("acme/api").closest<HTMLElement>("[role=button]")!;
    card.focus();
    await userEvent.keyboard("{Enter}");
    expect(h.onOpen).toHaveBeenCalledTimes(2);
  });

  it("is not a button without onOpen", () => {
    renderCard({ onOpen: undefined, onSettings: undefined });
    expect(screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(["Star project"]);
  });

  it.each([
    [0, "0 active sessions", "neutral"],
    [1, "1 active session", "success"],
    [3, "3 active sessions", "success"],
  ])("with %i sessions reads %s next to a %s dot", (count, text, state) => {
    renderCard({ activeSessionCount: count, starred: true });
    const line = screen.getByText(text).parentElement!;
    expect(line.querySelector("[data-state]")?.getAttribute("data-state")).toBe(state);
    expect(screen.getByRole("button", { name: "Unstar project" })).toBeTruthy();
  });
});

describe("ProgressNumbered", () => {
  const steps = ["Welcome", "Team", "Device"];
  const states = (container: HTMLElement) =>
    [...container.querySelectorAll("li[data-state]")].map((li) => li.getAttribute("data-state"));
  const connectors = (container: HTMLElement) =>
    [...container.querySelectorAll("[data-slot=connector]")].map((c) => c.getAttribute("data-done"));

  it("marks steps before current done, current active and the rest pending", () => {
    const { container } = render(<ProgressNumbered steps={steps} current={1} />);
    expect(states(container)).toEqual(["done", "active", "pending"]);
    expect(connectors(container)).toEqual(["true", "false"]);
    const active = container.querySelector("[aria-current=step]")!;
    expect(active.textContent).toBe("2Team");
  });

  it("with current equal to the number of steps shows all done and all connectors done", () => {
    const { container } = render(<ProgressNumbered steps={steps} current={3} />);
    expect(states(container)).toEqual(["done", "done", "done"]);
    expect(connectors(container)).toEqual(["true", "true"]);
    expect(container.querySelector("[aria-current]")).toBeNull();
  });
});

describe("VerticalStepper", () => {
  const sub = [{ key: "a", label: "clone acme/api", badge: "40%" }];
  const steps: VerticalStepperStep[] = [
    { key: "vm", label: "Start machine", state: "done" },
    { key: "clone", label: "Clone", state: "active", subItems: sub },
    { key: "deps", label: "Install", state: "pending", subItems: sub },
    { key: "run", label: "Run", state: "failed" },
    { key: "named", label: "Named", state: "done", badge: "12s" },
  ];

  it("fills default badges, shows sub-items only under the active step", () => {
    const { container } = render(<VerticalStepper steps={steps} />);
    const items = [...container.querySelectorAll<HTMLElement>(":scope > ol > li")];
    const badge = (li: HTMLElement) => li.querySelector("[data-slot=badge]")?.textContent ?? null;
    expect(items.map(badge)).toEqual(["Done", null, null, "Failed", "12s"]);
    expect(within(items[1]).getByText("· clone acme/api")).toBeTruthy();
    expect(within(items[2]).queryByText("· clone acme/api")).toBeNull();
    expect(items[1].getAttribute("aria-current")).toBe("step");
  });

  it("an active step without sub-items has no sub-item list", () => {
    const { container } = render(<VerticalStepper steps={[{ key: "x", label: "X", state: "active" }]} />);
    expect(container.querySelector("ul")).toBeNull();
  });
});

describe("RuntimeBadge", () => {
  it.each([
    ["node", "Node"],
    ["pnpm", "pnpm"],
    ["ios", "ios"],
    ["toString", "toString"],
  ])("%s reads %s", (runtime, label) => {
    render(<RuntimeBadge runtime={runtime} />);
    expect(screen.getByText(label)).toBeTruthy();
  });

  it("its remove button does not reach the surrounding element", async () => {
    const onRemove = vi.fn();
    const outer = vi.fn();
    render(
      <div onClick={outer}>
        <RuntimeBadge runtime="go" onRemove={onRemove} />
      </div>,
    );
    await userEvent.click(screen.getByRole("button"));
    expect(onRemove).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });
});

describe("ActivityLogItem", () => {
  it("shows its text, timestamp and a neutral dot by default", () => {
    const { container } = render(<ActivityLogItem timestamp="2m ago">Pushed main</ActivityLogItem>);
    expect(screen.getByText("Pushed main")).toBeTruthy();
    expect(screen.getByText("2m ago")).toBeTruthy();
    expect(container.querySelector("[data-state]")?.getAttribute("data-state")).toBe("neutral");
  });
});

describe("top bar window dragging", () => {
  let bridge: BridgeDouble;
  beforeEach(() => {
    bridge = installBridgeDouble({
      commands: { "window.start_dragging": () => null, "window.internal_toggle_maximize": () => null },
    });
  });
  afterEach(() => bridge.uninstall());
  const commands = () => bridge.calls.map((c) => c.cmd);

  it("a press on the bar or spacer drags the window; a double click toggles maximise; controls do neither", async () => {
    const onMouseDown = vi.fn();
    const { container } = render(<TopBarShell onMouseDown={onMouseDown} right={<button type="button">go</button>} />);
    const bar = container.querySelector("header")!;
    const spacer = container.querySelector("[data-slot=spacer]")!;
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(spacer, { button: 0, detail: 1 });
    fireEvent.mouseDown(spacer, { button: 0, detail: 2 });
    fireEvent.mouseDown(spacer, { button: 2, detail: 1 });
    fireEvent.mouseDown(screen.getByRole("button", { name: "go" }), { button: 0, detail: 1 });
    await vi.waitFor(() =>
      expect(commands()).toEqual(["window.start_dragging", "window.start_dragging", "window.internal_toggle_maximize"]),
    );
    expect(onMouseDown).toHaveBeenCalledTimes(5);
  });

  it("is harmless without the native host", () => {
    bridge.uninstall();
    const { container } = render(<TopBarShell />);
    expect(() => fireEvent.mouseDown(container.querySelector("header")!, { button: 0 })).not.toThrow();
  });
});

describe("AppTopBar", () => {
  it("switches tabs (also the active one), searches and runs the primary action with its defaults", async () => {
    const onTabChange = vi.fn();
    const onSearchClick = vi.fn();
    const onPrimaryAction = vi.fn();
    const tabs = [
      { id: "projects", label: "Projects" },
      { id: "devices", label: "Devices" },
    ];
    const { rerender } = render(
      <AppTopBar
        tabs={tabs}
        activeTab="projects"
        onTabChange={onTabChange}
        onSearchClick={onSearchClick}
        onPrimaryAction={onPrimaryAction}
      />,
    );
    expect(screen.getByText("Quillbeck")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Projects" }).getAttribute("aria-selected")).toBe("true");
    await userEvent.click(screen.getByRole("tab", { name: "Devices" }));
    await userEvent.click(screen.getByRole("tab", { name: "Projects" }));
    expect(onTabChange.mock.calls).toEqual([["devices"], ["projects"]]);
    await userEvent.click(screen.getByRole("button", { name: /Search\.\.\./ }));
    expect(onSearchClick).toHaveBeenCalledTimes(1);
    expect(screen.getByText("⌘K")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "New" }));
    expect(onPrimaryAction).toHaveBeenCalledTimes(1);
    rerender(<AppTopBar tabs={tabs} activeTab="devices" onTabChange={onTabChange} onSearchClick={onSearchClick} />);
    expect(screen.queryByRole("button", { name: "New" })).toBeNull();
  });
});
