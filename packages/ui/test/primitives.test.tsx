import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import {
  Avatar,
  Button,
  CardSelect,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Slider,
  Text,
  cn,
  sliderValue,
  useCardSelect,
} from "../src";

describe("cn", () => {
  it("drops empty entries, joins the rest and lets a later utility win", () => {
    expect(cn("px-2", false, null, undefined, "", ["py-1", { hidden: false, block: true }])).toBe("px-2 py-1 block");
    expect(cn("px-2 text-text-secondary", "px-4", "text-danger")).toBe("px-4 text-danger");
  });
});

describe("Text", () => {
  it("maps the variant to its text class and lets `color` override a colour class", () => {
    render(
      <Text as="span" variant="caption" color="danger" className="text-text-primary">
        hello
      </Text>,
    );
    const el = screen.getByText("hello");
    expect(el.tagName).toBe("SPAN");
    expect(el.className.split(" ")).toEqual(expect.arrayContaining(["qb-caption", "text-danger"]));
    expect(el.className).not.toContain("text-text-primary");
  });
});

describe("Button", () => {
  it("while loading is disabled, busy and shows the spinner before its label", async () => {
    const onClick = vi.fn();
    render(
      <Button loading disabled={false} onClick={onClick}>
        Save
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Save" });
    expect(button).toHaveProperty("disabled", true);
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect(button.firstElementChild?.getAttribute("data-slot")).toBe("spinner");
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it("without loading has no spinner and reacts to clicks", async () => {
    const onClick = vi.fn();
    render(<Button onClick={onClick}>Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    expect(button.querySelector("[data-slot=spinner]")).toBeNull();
    expect(button.hasAttribute("aria-busy")).toBe(false);
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe("Avatar", () => {
  it.each([
    ["AB", "#FDECEC"], // (65 + 66) mod 6 = 5
    ["A", "#FDECEC"], // 65 mod 6 = 5
    ["BC", "#EEF7EA"], // 133 mod 6 = 1
    ["AE", "#FFF3E6"], // 134 mod 6 = 2
    ["ZZ", "#E8F0FF"], // 180 mod 6 = 0
  ])("initials %s take the tone %s", (initials, tone) => {
    render(<Avatar initials={initials} />);
    const avatar = screen.getByRole("img", { name: initials });
    expect(avatar.textContent).toBe(initials);
    expect(avatar.style.backgroundColor).toBe(hexToRgb(tone));
  });

  it("without initials shows a middle dot on the surface role, labelled by alt", () => {
    render(<Avatar alt="Ada Lovelace" />);
    const avatar = screen.getByRole("img", { name: "Ada Lovelace" });
    expect(avatar.textContent).toBe("·");
    expect(avatar.className).toContain("bg-surface");
    expect(avatar.style.backgroundColor).toBe("");
  });

  it("shows the picture, and falls back to the initials when it fails to load", () => {
    const { container } = render(<Avatar src="https://example.invalid/a.png" initials="QB" alt="Q" size={56} />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("alt")).toBe("Q");
    fireEvent.error(img);
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByRole("img", { name: "Q" }).textContent).toBe("QB");
  });
});

function hexToRgb(hex: string): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

describe("Slider", () => {
  it("reports the first value, or min when the control has none", () => {
    expect(sliderValue([7, 9], 2)).toBe(7);
    expect(sliderValue([], 2)).toBe(2);
  });

  it("moves by its step from the keyboard and labels its thumb", async () => {
    const onChange = vi.fn();
    render(<Slider value={4} onChange={onChange} min={2} max={16} step={2} />);
    const thumb = screen.getByRole("slider", { name: "Value" });
    act(() => thumb.focus());
    await userEvent.keyboard("{ArrowRight}");
    expect(onChange).toHaveBeenLastCalledWith(6);
    await userEvent.keyboard("{Home}");
    expect(onChange).toHaveBeenLastCalledWith(2);
  });
});

function ControlledDialog({ trapFocus, onOpenChange }: { trapFocus?: boolean; onOpenChange: (open: boolean) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button">outside</button>
      <Dialog
        open={open}
        onOpenChange={(next) => {
          onOpenChange(next);
          setOpen(next);
        }}
      >
        <DialogContent trapFocus={trapFocus}>
          <DialogTitle>Rename</DialogTitle>
          <DialogDescription>Pick a name</DialogDescription>
          <input aria-label="name" />
        </DialogContent>
      </Dialog>
    </>
  );
}

// The outside-press listener is installed one task after the dialog opens.
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

describe("Dialog", () => {
  it("moves focus inside on opening and closes on Escape", async () => {
    const onOpenChange = vi.fn();
    render(<ControlledDialog onOpenChange={onOpenChange} />);
    const dialog = screen.getByRole("dialog");
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
    await userEvent.keyboard("{Escape}");
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("with trapFocus false leaves focus where it was, keeps Tab inside, and Escape still closes", async () => {
    const onOpenChange = vi.fn();
    render(<ControlledDialog trapFocus={false} onOpenChange={onOpenChange} />);
    const dialog = screen.getByRole("dialog");
    expect(dialog.contains(document.activeElement)).toBe(false);
    // Tabbing from the content stays within it.
    act(() => screen.getByRole("button", { name: "Close" }).focus());
    await userEvent.tab();
    expect(dialog.contains(document.activeElement)).toBe(true);
    await userEvent.tab();
    expect(dialog.contains(document.activeElement)).toBe(true);
    await userEvent.keyboard("{Escape}");
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("asks to close on a press on the overlay but not on one inside the content", async () => {
    const onOpenChange = vi.fn();
    render(<ControlledDialog onOpenChange={onOpenChange} />);
    const dialog = screen.getByRole("dialog");
    await settle();
    fireEvent.pointerDown(screen.getByLabelText("name"));
    expect(onOpenChange).not.toHaveBeenCalled();
    fireEvent.pointerDown(dialog.parentElement!);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("lets the caller cancel the outside click", async () => {
    const onOpenChange = vi.fn();
    render(
      <Dialog open onOpenChange={onOpenChange}>
        <DialogContent hideClose onPointerDownOutside={(event) => event.preventDefault()}>
          <DialogTitle>Busy</DialogTitle>
          <DialogDescription>Working</DialogDescription>
        </DialogContent>
      </Dialog>,
    );
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    await settle();
    fireEvent.pointerDown(screen.getByRole("dialog").parentElement!);
    expect(onOpenChange).not.toHaveBeenCalled();
  });
});

describe("DropdownMenu", () => {
  it("runs an item's action, skips disabled items and marks destructive ones", async () => {
    const onRename = vi.fn();
    const onDelete = vi.fn();
    render(
      <DropdownMenu>
        <DropdownMenuTrigger>Actions</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem onSelect={onRename}>Rename</DropdownMenuItem>
          <DropdownMenuItem disabled>Archive</DropdownMenuItem>
          <DropdownMenuItem destructive onSelect={onDelete}>
            Delete
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Actions" }));
    const del = screen.getByRole("menuitem", { name: "Delete" });
    expect(del.getAttribute("data-destructive")).not.toBeNull();
    // Arrow keys move past the disabled item.
    await userEvent.keyboard("{ArrowDown}");
    expect(document.activeElement?.textContent).toBe("Rename");
    await userEvent.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(del);
    await userEvent.keyboard("{Enter}");
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(onRename).not.toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

function CloseFromInside() {
  const { close } = useCardSelect();
  return (
    <button type="button" onClick={close}>
      choose
    </button>
  );
}

describe("CardSelect", () => {
  it("toggles from its header and hands focus back to the card after close", async () => {
    render(<CardSelect header={<span>Device</span>} data-testid="card">
      <CloseFromInside />
    </CardSelect>);
    const card = screen.getByTestId("card");
    expect(screen.queryByRole("button", { name: "choose" })).toBeNull();
    await userEvent.click(screen.getByText("Device"));
    await userEvent.click(screen.getByRole("button", { name: "choose" }));
    expect(screen.queryByRole("button", { name: "choose" })).toBeNull();
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    expect(document.activeElement).toBe(card);
    // The header closes an open card too.
    await userEvent.click(screen.getByText("Device"));
    expect(card.getAttribute("data-state")).toBe("open");
    await userEvent.click(screen.getByText("Device"));
    expect(card.getAttribute("data-state")).toBe("closed");
  });
});
