// The Sessions section and the collapsible section it sits in.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CollapsibleSection } from "../../src/components/workspace/collapsible-section";
import { SessionsSection, type SessionsSectionProps } from "../../src/components/workspace/sessions-section";
import type { WorkspaceSessionEntry } from "../../src/stores/workspace-view/sessions-slice";

afterEach(() => cleanup());

const claude = (id: string, busy: boolean): WorkspaceSessionEntry => ({ id, kind: "claude", label: "Claude", busy });
const terminal = (id: string, busy: boolean): WorkspaceSessionEntry => ({ id, kind: "terminal", label: "Terminal", busy });

function renderSection(props: Partial<SessionsSectionProps> = {}) {
  const calls = { select: vi.fn(), remove: vi.fn(), claude: vi.fn(), terminal: vi.fn() };
  render(
    <SessionsSection
      sessions={[]}
      activeTabId={null}
      completedSessions={new Set()}
      onSelect={calls.select}
      onDelete={calls.remove}
      onCreateClaude={calls.claude}
      onCreateTerminal={calls.terminal}
      {...props}
    />,
  );
  return calls;
}
const row = (id: string) => document.querySelector<HTMLElement>(`li[data-session-id="${id}"]`)!;

describe("SessionsSection", () => {
  it("shows No sessions, and its header buttons start sessions without closing it", () => {
    const calls = renderSection();
    expect(screen.getByText("No sessions")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "New Claude session" }));
    fireEvent.click(screen.getByRole("button", { name: "New terminal" }));
    expect(calls.claude).toHaveBeenCalledOnce();
    expect(calls.terminal).toHaveBeenCalledOnce();
    expect(screen.getByText("No sessions")).toBeTruthy();
  });

  it("shows each session with its icon, the busy pulse, the bell and the active row", () => {
    const calls = renderSection({ sessions: [claude("c", true), terminal("t", false)], activeTabId: "t", completedSessions: new Set(["t"]) });
    const icon = (id: string) => row(id).querySelector<SVGElement>("[data-slot=session-icon]")!;
    expect(icon("c").getAttribute("data-kind")).toBe("claude");
    expect(icon("c").style.color).toBe("rgb(212, 147, 13)");
    expect(icon("c").classList.contains("animate-pulse")).toBe(true);
    expect(icon("t").style.color).toBe("rgb(46, 160, 67)");
    expect(icon("t").classList.contains("animate-pulse")).toBe(false);
    expect(row("c").querySelector("[data-slot=session-bell]")).toBeNull();
    expect(row("t").querySelector("[data-slot=session-bell]")).not.toBeNull();
    expect(row("t").className).toContain("font-medium");
    expect(row("c").className).not.toContain("font-medium");
    fireEvent.click(within(row("c")).getByText("Claude"));
    expect(calls.select).toHaveBeenCalledWith("c");
  });

  it("removes an idle session at once, without selecting it", () => {
    const calls = renderSection({ sessions: [terminal("t", false)] });
    fireEvent.click(within(row("t")).getByRole("button", { name: "Remove Terminal session" }));
    expect(calls.remove).toHaveBeenCalledWith("t");
    expect(calls.select).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    [claude("c", true), "Kill this Claude session? Any running process will be terminated."],
    [terminal("t", true), "Kill this terminal session? Any running process will be terminated."],
  ])("asks before killing a busy %s session: Cancel keeps it, Kill removes it", (session, question) => {
    const calls = renderSection({ sessions: [session] });
    const bin = () => within(row(session.id)).getByRole("button", { name: `Remove ${session.label} session` });
    fireEvent.click(bin());
    expect(screen.getByRole("dialog").textContent).toContain(question);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(calls.remove).not.toHaveBeenCalled();
    fireEvent.click(bin());
    fireEvent.click(screen.getByRole("button", { name: "Kill" }));
    expect(calls.remove).toHaveBeenCalledWith(session.id);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("CollapsibleSection", () => {
  it("toggles from its header, drops closed content, and its actions do not toggle", () => {
    const action = vi.fn();
    render(
      <CollapsibleSection label="Files" maxHeight={200} actions={<button onClick={action}>Add</button>}>
        <p>content</p>
      </CollapsibleSection>,
    );
    const header = screen.getByRole("button", { name: "Files" });
    expect(header.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("content").parentElement!.style.maxHeight).toBe("200px");
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(action).toHaveBeenCalledOnce();
    expect(screen.getByText("content")).toBeTruthy();
    fireEvent.click(header);
    expect(header.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByText("content")).toBeNull();
    fireEvent.click(header);
    expect(screen.getByText("content")).toBeTruthy();
  });

  it("starts closed with defaultCollapsed; a fill section has no height cap; the separator comes first", () => {
    render(
      <>
        <CollapsibleSection label="Closed" defaultCollapsed>
          <p>hidden</p>
        </CollapsibleSection>
        <CollapsibleSection label="Filled" fill maxHeight={100} separator>
          <p>filled</p>
        </CollapsibleSection>
      </>,
    );
    expect(screen.queryByText("hidden")).toBeNull();
    expect(screen.getByRole("button", { name: "Closed" }).getAttribute("aria-expanded")).toBe("false");
    const filled = screen.getByText("filled").parentElement!;
    expect(filled.style.maxHeight).toBe("");
    expect(filled.className).toContain("flex-1");
    const section = filled.closest("[data-slot=collapsible-section]")!;
    expect(section.previousElementSibling?.getAttribute("data-slot")).toBe("section-separator");
  });
});
