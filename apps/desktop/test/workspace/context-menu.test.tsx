// The context menu: items in order with their separators, a pick runs the item and closes, a
// disabled item does nothing, and a press outside or Escape closes without running anything.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContextMenu } from "../../src/components/workspace/context-menu";

afterEach(() => cleanup());

function renderMenu() {
  const calls = { open: vi.fn(), remove: vi.fn(), off: vi.fn(), close: vi.fn() };
  render(
    <div>
      <p>outside</p>
      <ContextMenu
        x={40}
        y={60}
        onClose={calls.close}
        items={[
          { label: "Open File", onClick: calls.open },
          { label: "Off", onClick: calls.off, disabled: true },
          { label: "Delete", onClick: calls.remove, danger: true, separator: true },
        ]}
      />
    </div>,
  );
  return calls;
}

describe("ContextMenu", () => {
  it("sits at the given window coordinates with its items in order and a line before a separated one", () => {
    renderMenu();
    const menu = screen.getByRole("menu");
    expect(menu.style.left).toBe("40px");
    expect(menu.style.top).toBe("60px");
    expect(screen.getAllByRole("menuitem").map((b) => b.textContent)).toEqual(["Open File", "Off", "Delete"]);
    expect(screen.getAllByRole("separator")).toHaveLength(1);
    expect(screen.getByRole("menuitem", { name: "Delete" }).className).toContain("text-[#DC2626]");
  });

  it("runs a picked item and closes; a disabled item cannot be picked", () => {
    const calls = renderMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Off" }));
    expect(calls.off).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("menuitem", { name: "Open File" }));
    expect(calls.open).toHaveBeenCalledTimes(1);
    expect(calls.close).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("outside"))],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
  ])("closes on %s without running an item", (_, act) => {
    const calls = renderMenu();
    fireEvent.mouseDown(screen.getByRole("menuitem", { name: "Open File" }));
    expect(calls.close).not.toHaveBeenCalled();
    act();
    expect(calls.close).toHaveBeenCalledTimes(1);
    expect(calls.open).not.toHaveBeenCalled();
  });
});
