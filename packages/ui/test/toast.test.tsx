import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { vi } from "vitest";
import { Toaster, toast } from "../src";

// The toast platform queues additions and removals on timers and animation frames, some of them
// started from effects; time advances in small steps so that each step's effects run.
function flush(ms = 0) {
  for (let left = ms + 20; left > 0; left -= 20) act(() => void vi.advanceTimersByTime(Math.min(20, left)));
}
// Long enough for a removed card to leave the stack.
const REMOVAL_MS = 1000;

function cards() {
  return [...document.querySelectorAll<HTMLElement>("[data-sonner-toast]")];
}
function visibleTitles() {
  return cards()
    .filter((card) => card.getAttribute("data-visible") === "true" && card.getAttribute("data-removed") !== "true")
    .map((card) => card.querySelector("[data-kind] .font-semibold")?.textContent);
}

describe("toast", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    render(<Toaster />);
  });
  afterEach(() => {
    act(() => toast.dismiss());
    flush(1000);
    vi.useRealTimers();
  });

  it("shows a card per kind with its title, description and a Dismiss button", () => {
    act(() => {
      toast.success("Saved", { description: "All good" });
      toast.error("Failed");
      toast.warning("Careful");
      toast.info("Heads up");
    });
    flush();
    const kinds = cards().map((card) => card.querySelector("[data-kind]")?.getAttribute("data-kind"));
    expect(kinds.sort()).toEqual(["error", "info", "success", "warning"]);
    expect(screen.getByText("All good")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Dismiss" })).toHaveLength(4);
  });

  it("keeps at most four visible and shows the next one when a card goes", () => {
    const ids: (string | number)[] = [];
    act(() => {
      for (let i = 1; i <= 5; i++) ids.push(toast.info(`n${i}`, { duration: Infinity }));
    });
    flush();
    expect(visibleTitles()).toHaveLength(4);
    expect(visibleTitles()).not.toContain("n1");
    act(() => toast.dismiss(ids[4]));
    flush(REMOVAL_MS);
    expect(visibleTitles().sort()).toEqual(["n1", "n2", "n3", "n4"]);
  });

  it("dismiss(id) removes only that card; the Dismiss button removes its own", () => {
    let keep: string | number = 0;
    let drop: string | number = 0;
    act(() => {
      keep = toast.success("keep", { duration: Infinity });
      drop = toast.error("drop", { duration: Infinity });
      toast.warning("button", { duration: Infinity });
    });
    flush();
    expect(keep).not.toBe(drop);
    act(() => toast.dismiss(drop));
    flush(REMOVAL_MS);
    expect(visibleTitles().sort()).toEqual(["button", "keep"]);
    const card = cards().find((c) => c.textContent?.includes("button"))!;
    fireEvent.click(within(card).getByRole("button", { name: "Dismiss" }));
    flush(REMOVAL_MS);
    expect(visibleTitles()).toEqual(["keep"]);
  });

  it("a card without a duration stays four seconds; a given duration is passed on", () => {
    act(() => {
      toast.success("default");
      toast.info("short", { duration: 1000 });
    });
    flush(1000);
    expect(visibleTitles()).toEqual(["default"]);
    flush(2800);
    expect(visibleTitles()).toEqual(["default"]);
    flush(400);
    expect(visibleTitles()).toEqual([]);
  });
});
