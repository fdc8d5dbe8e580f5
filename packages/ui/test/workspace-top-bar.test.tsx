import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FOCUS_WORKSPACE_NAME_EVENT, WorkspaceTopBar, type WorkspaceTopBarProps } from "../src";

function setup(props: Partial<WorkspaceTopBarProps> = {}) {
  const onRename = vi.fn();
  const base: WorkspaceTopBarProps = {
    name: "alpha",
    projects: [{ fullName: "acme/api", branch: "main" }],
    onBack: vi.fn(),
    onSettings: vi.fn(),
    onRename,
    ...props,
  };
  const view = render(<WorkspaceTopBar {...base} />);
  const field = screen.getByRole("textbox");
  return { ...view, field, onRename, base };
}

/** Focuses the name and replaces its text, as a user's edit would. */
function edit(field: HTMLElement, text: string) {
  if (document.activeElement !== field) act(() => field.focus());
  field.textContent = text;
  fireEvent.input(field);
}

function blur(field: HTMLElement) {
  act(() => field.blur());
}

describe("WorkspaceTopBar renaming", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("emits one rename, the last text, 600 ms after the last edit", () => {
    const { field, onRename } = setup();
    edit(field, "a");
    act(() => vi.advanceTimersByTime(200));
    edit(field, "ab");
    act(() => vi.advanceTimersByTime(200));
    edit(field, "abc");
    act(() => vi.advanceTimersByTime(599));
    expect(onRename).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onRename).toHaveBeenCalledTimes(1);
    expect(onRename).toHaveBeenCalledWith("abc");
    // Leaving the field afterwards emits nothing more: the name is already the last emitted one.
    blur(field);
    expect(onRename).toHaveBeenCalledTimes(1);
  });

  it("Enter commits at once and the pending timer emits nothing more", () => {
    const { field, onRename } = setup();
    edit(field, "abc");
    const enter = fireEvent.keyDown(field, { key: "Enter" });
    expect(enter).toBe(false); // no line break is inserted
    expect(document.activeElement).not.toBe(field);
    expect(onRename).toHaveBeenCalledWith("abc");
    act(() => vi.advanceTimersByTime(2000));
    expect(onRename).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an empty name", ""],
    ["a name of only spaces", "   "],
    ["only line breaks", "\n\n"],
  ])("restores the name and emits nothing when left with %s", (_, text) => {
    const { field, onRename } = setup();
    edit(field, text);
    blur(field);
    act(() => vi.advanceTimersByTime(2000));
    expect(onRename).not.toHaveBeenCalled();
    expect(field.textContent).toBe("alpha");
  });

  it("trims white space and removes line breaks before emitting", () => {
    const { field, onRename } = setup();
    edit(field, "  be\nta  ");
    blur(field);
    expect(onRename).toHaveBeenCalledWith("beta");
  });

  it("Escape drops the edit, puts the name back and emits nothing", () => {
    const { field, onRename } = setup();
    edit(field, "gamma");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(field.textContent).toBe("alpha");
    expect(document.activeElement).not.toBe(field);
    act(() => vi.advanceTimersByTime(2000));
    expect(onRename).not.toHaveBeenCalled();
  });

  it("Escape after an emitted rename the parent has not applied yet emits the old name back", () => {
    const { field, onRename } = setup();
    edit(field, "gamma");
    act(() => vi.advanceTimersByTime(600));
    expect(onRename).toHaveBeenLastCalledWith("gamma");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onRename).toHaveBeenLastCalledWith("alpha");
    expect(onRename).toHaveBeenCalledTimes(2);
  });

  it("pastes plain text with each line break as one space", () => {
    const { field, onRename } = setup();
    act(() => field.focus());
    // Caret at the end of the current text.
    const range = document.createRange();
    range.selectNodeContents(field);
    range.collapse(false);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    const pasted = fireEvent.paste(field, {
      clipboardData: { getData: (type: string) => (type === "text/plain" ? " first\r\nsecond" : "<b>x</b>") },
    });
    expect(pasted).toBe(false);
    expect(field.textContent).toBe("alpha first second");
    act(() => vi.advanceTimersByTime(600));
    expect(onRename).toHaveBeenCalledWith("alpha first second");
  });

  it("takes a new name from outside unless the user is editing", () => {
    const { field, rerender, base, onRename } = setup();
    rerender(<WorkspaceTopBar {...base} name="renamed" />);
    expect(field.textContent).toBe("renamed");
    edit(field, "typing");
    rerender(<WorkspaceTopBar {...base} name="elsewhere" />);
    expect(field.textContent).toBe("typing");
    blur(field);
    expect(onRename).toHaveBeenCalledWith("typing");
  });

  it("a new name from outside counts as emitted", () => {
    const { field, rerender, base, onRename } = setup();
    rerender(<WorkspaceTopBar {...base} name="delta" />);
    edit(field, "delta");
    blur(field);
    expect(onRename).not.toHaveBeenCalled();
  });

  it("a press elsewhere on the bar leaves the field and commits", () => {
    const { field, onRename, container } = setup();
    edit(field, "epsilon");
    fireEvent.mouseDown(container.querySelector("header")!);
    expect(document.activeElement).not.toBe(field);
    expect(onRename).toHaveBeenCalledWith("epsilon");
  });

  it("focuses the name and selects it on the window event", () => {
    const { field } = setup();
    act(() => void window.dispatchEvent(new Event(FOCUS_WORKSPACE_NAME_EVENT)));
    expect(document.activeElement).toBe(field);
    expect(window.getSelection()!.toString()).toBe("alpha");
  });

  it("without onRename the name is plain text", () => {
    render(<WorkspaceTopBar name="static" projects={[]} onBack={() => {}} onSettings={() => {}} />);
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.getByText("static")).toBeTruthy();
  });
});

describe("WorkspaceTopBar content", () => {
  it("shows project badges, a divider with runtime badges, and the status override over the device", () => {
    const { container, rerender } = render(
      <WorkspaceTopBar
        name="w"
        projects={[{ fullName: "acme/api", branch: "dev" }]}
        runtimes={["node", "ios"]}
        deviceName="Studio"
        deviceStatus="success"
        onBack={() => {}}
        onSettings={() => {}}
      />,
    );
    expect(screen.getByText("acme/api · dev")).toBeTruthy();
    expect(screen.getByText("Node")).toBeTruthy();
    expect(screen.getByText("ios")).toBeTruthy();
    expect(screen.getByText("Studio")).toBeTruthy();
    rerender(
      <WorkspaceTopBar
        name="w"
        projects={[]}
        deviceName="Studio"
        statusOverride={{ label: "Reconnecting…", variant: "reconnecting" }}
        onBack={() => {}}
        onSettings={() => {}}
      />,
    );
    expect(screen.queryByText("Studio")).toBeNull();
    expect(screen.getByText("Reconnecting…")).toBeTruthy();
    expect(container.querySelector(".animate-spin")).not.toBeNull();
  });
});
