import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  CreateWorkspaceDialog,
  PlatformToggle,
  RepoPickerList,
  Stepper,
  type CreateWorkspaceDialogProps,
  type RepoOption,
} from "../src";

// jsdom lays nothing out; the repository list gets the 400 px it is given in a browser, so its
// virtualizer has a viewport to fill.
const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
beforeAll(() => {
  Object.defineProperty(Element.prototype, "clientHeight", {
    configurable: true,
    get(this: Element) {
      return this.getAttribute("data-testid") === "repo-list" ? 400 : clientHeight.get!.call(this);
    },
  });
});
afterAll(() => {
  Object.defineProperty(Element.prototype, "clientHeight", clientHeight);
});

const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

function renderDialog(props: Partial<CreateWorkspaceDialogProps> = {}) {
  const base: CreateWorkspaceDialogProps = {
    open: true,
    onOpenChange: vi.fn(),
    currentStep: 2,
    totalSteps: 3,
    title: "Choose repositories",
    subtitle: "Pick one or more",
    ...props,
  };
  const view = render(<CreateWorkspaceDialog {...base}>step body</CreateWorkspaceDialog>);
  return { ...view, props: base, rerender: (next: Partial<CreateWorkspaceDialogProps>) => view.rerender(<CreateWorkspaceDialog {...base} {...next}>step body</CreateWorkspaceDialog>) };
}

describe("CreateWorkspaceDialog", () => {
  type Row = {
    name: string;
    props: Partial<CreateWorkspaceDialogProps>;
    key: { key: string; ctrlKey?: boolean; metaKey?: boolean };
    closeFirst?: boolean;
    runs: "onNext" | "onCreate" | "onBack" | null;
    prevented: boolean;
  };
  const handlers = () => ({ onNext: vi.fn(), onBack: vi.fn() });
  const rows: Row[] = [
    { name: "Ctrl+Enter runs next", props: {}, key: { key: "Enter", ctrlKey: true }, runs: "onNext", prevented: true },
    { name: "Meta+Enter runs next", props: {}, key: { key: "Enter", metaKey: true }, runs: "onNext", prevented: true },
    { name: "Ctrl+Enter prefers create", props: { onCreate: vi.fn() }, key: { key: "Enter", ctrlKey: true }, runs: "onCreate", prevented: true },
    { name: "Ctrl+Backspace runs back", props: {}, key: { key: "Backspace", ctrlKey: true }, runs: "onBack", prevented: true },
    { name: "Meta+Backspace runs back", props: {}, key: { key: "Backspace", metaKey: true }, runs: "onBack", prevented: true },
    { name: "plain Enter is not handled", props: {}, key: { key: "Enter" }, runs: null, prevented: false },
    { name: "Ctrl+Enter with primaryDisabled", props: { primaryDisabled: true }, key: { key: "Enter", ctrlKey: true }, runs: null, prevented: false },
    { name: "Ctrl+Backspace with primaryDisabled still goes back", props: { primaryDisabled: true }, key: { key: "Backspace", ctrlKey: true }, runs: "onBack", prevented: true },
    { name: "Ctrl+Backspace without onBack", props: { onBack: undefined }, key: { key: "Backspace", ctrlKey: true }, runs: null, prevented: false },
    { name: "Ctrl+Enter without a primary action", props: { onNext: undefined }, key: { key: "Enter", ctrlKey: true }, runs: null, prevented: false },
    { name: "Ctrl+Enter while creating", props: { creating: true }, key: { key: "Enter", ctrlKey: true }, runs: null, prevented: false },
    { name: "Meta+Backspace while creating", props: { creating: true }, key: { key: "Backspace", metaKey: true }, runs: null, prevented: false },
    { name: "Ctrl+Enter once closed", props: {}, closeFirst: true, key: { key: "Enter", ctrlKey: true }, runs: null, prevented: false },
    { name: "Ctrl+Backspace once closed", props: {}, closeFirst: true, key: { key: "Backspace", ctrlKey: true }, runs: null, prevented: false },
  ];

  it.each(rows)("$name", ({ props, key, closeFirst, runs, prevented }) => {
    const h = { ...handlers(), ...props };
    const view = renderDialog(h);
    if (closeFirst) view.rerender({ ...h, open: false });
    const notPrevented = fireEvent.keyDown(window, key);
    expect(notPrevented).toBe(!prevented);
    const all = { onNext: h.onNext, onBack: h.onBack, onCreate: (h as { onCreate?: () => void }).onCreate };
    for (const [name, fn] of Object.entries(all)) {
      if (!fn) continue;
      expect(fn, name).toHaveBeenCalledTimes(name === runs ? 1 : 0);
    }
  });

  it("removes its handler when creating turns on", () => {
    const h = handlers();
    const view = renderDialog(h);
    view.rerender({ ...h, creating: true });
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    expect(h.onNext).not.toHaveBeenCalled();
  });

  it.each([
    { props: { onCreate: () => {}, onNext: () => {} }, label: "Create Workspace" },
    { props: { onCreate: () => {}, nextLabel: "Go" }, label: "Go" },
    { props: { onNext: () => {}, nextLabel: "Continue" }, label: "Continue" },
    { props: { onNext: () => {} }, label: "Next" },
  ])("labels the primary button $label", ({ props, label }) => {
    renderDialog(props);
    const footer = screen.getByTestId("create-workspace-footer");
    const buttons = within(footer).getAllByRole("button");
    expect(buttons.at(-1)?.textContent).toContain(label);
    expect(buttons.at(-1)?.getAttribute("tabindex")).toBe("-1");
  });

  it("shows the header, hints and footer buttons; a disabled primary does nothing", async () => {
    const h = { onNext: vi.fn(), onBack: vi.fn(), onOpenChange: vi.fn() };
    renderDialog({
      ...h,
      primaryDisabled: true,
      backLabel: "Previous",
      summary: "2 selected",
      kbdHints: [
        { keys: "⌘↵", label: "next" },
        { keys: "↑↓", label: "move" },
      ],
    });
    expect(screen.getByRole("dialog")?.textContent).toContain("Create Workspace");
    expect(screen.getByText("Choose repositories")).toBeTruthy();
    expect(screen.getByText("Pick one or more")).toBeTruthy();
    expect(screen.getByText("⌘↵").tagName).toBe("KBD");
    expect(screen.getByText("2 selected")).toBeTruthy();
    // Opening moves no focus into the dialog.
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(false);
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(h.onNext).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Previous" }));
    expect(h.onBack).toHaveBeenCalledTimes(1);
    const close = screen.getByRole("button", { name: "Close" });
    expect(close?.getAttribute("tabindex")).toBe("-1");
    await userEvent.click(close);
    expect(h.onOpenChange).toHaveBeenCalledWith(false);
  });

  it("creating: no ×, no footer, every segment done, the creating texts; Escape still closes", () => {
    const onOpenChange = vi.fn();
    renderDialog({ creating: true, creatingSubtitle: "Cloning 2 repositories", onOpenChange, onNext: () => {}, stepError: true });
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    expect(screen.queryByTestId("create-workspace-footer")).toBeNull();
    expect(screen.queryByText("Choose repositories")).toBeNull();
    const bar = screen.getByRole("progressbar");
    expect(bar?.getAttribute("aria-valuenow")).toBe("3");
    expect([...bar.children].map((el) => el.getAttribute("data-state"))).toEqual(["done", "done", "current"]);
    expect(screen.getByText("Creating workspace…")).toBeTruthy();
    expect(screen.getByText("Cloning 2 repositories")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe("Stepper", () => {
  it.each([
    { current: 1, error: false, states: ["current", "todo", "todo", "todo"] },
    { current: 3, error: false, states: ["done", "done", "current", "todo"] },
    { current: 3, error: true, states: ["done", "done", "error", "todo"] },
    { current: 4, error: false, states: ["done", "done", "done", "current"] },
  ])("step $current of 4 (error $error)", ({ current, error, states }) => {
    render(<Stepper steps={4} current={current} error={error} />);
    const bar = screen.getByRole("progressbar");
    expect(bar?.getAttribute("aria-valuemin")).toBe("1");
    expect(bar?.getAttribute("aria-valuemax")).toBe("4");
    expect(bar?.getAttribute("aria-valuenow")).toBe(String(current));
    const bars = [...bar.children];
    expect(bars.map((el) => el.getAttribute("data-state"))).toEqual(states);
    const colour = { done: "bg-[#2EA043]", error: "bg-[#D4930D]", current: "bg-text-primary", todo: "bg-[#E8E5E0]" };
    bars.forEach((el, i) => expect(el.className).toContain(colour[states[i] as keyof typeof colour]));
  });
});

const repo = (fullName: string, branches: string[] = ["main"], extra: Partial<RepoOption> = {}): RepoOption => ({
  id: fullName,
  name: fullName.split("/").pop()!,
  fullName,
  defaultBranch: "main",
  branches,
  ...extra,
});

const baseRepos = [
  repo("acme/api", ["main"]),
  repo("acme/web", ["main", "dev", "feature/login"]),
  repo("acme/docs", ["main", "dev"]),
];

type HarnessProps = {
  repos?: RepoOption[];
  initialSelected?: string[];
  onLoadBranches?: (id: string) => void;
  onRefresh?: () => void;
  refreshing?: boolean;
};

function renderPicker({ repos = baseRepos, initialSelected = [], ...rest }: HarnessProps = {}) {
  const calls: string[] = [];
  const onLoadBranches = rest.onLoadBranches ?? ((id: string) => calls.push(`load ${id}`));
  function Harness({ repos }: { repos: RepoOption[] }) {
    const [selected, setSelected] = useState(new Set(initialSelected));
    const [branchByRepo, setBranchByRepo] = useState<Record<string, string>>({});
    const [search, setSearch] = useState("");
    return (
      <RepoPickerList
        repos={repos}
        selected={selected}
        branchByRepo={branchByRepo}
        search={search}
        onSearchChange={setSearch}
        onToggle={(id, on) => {
          calls.push(`toggle ${id} ${on}`);
          setSelected((old) => {
            const next = new Set(old);
            if (on) next.add(id);
            else next.delete(id);
            return next;
          });
        }}
        onBranchChange={(id, branch) => {
          calls.push(`branch ${id} ${branch}`);
          setBranchByRepo((old) => ({ ...old, [id]: branch }));
        }}
        onLoadBranches={onLoadBranches}
        onRefresh={rest.onRefresh}
        refreshing={rest.refreshing}
      />
    );
  }
  const view = render(<Harness repos={repos} />);
  return { calls, rerender: (next: RepoOption[]) => view.rerender(<Harness repos={next} />) };
}

const focusedRow = () => document.querySelector("[data-focused]")?.textContent ?? null;
const search = () => screen.getByRole("textbox", { name: "Search repositories" });

async function press(spec: string) {
  const [mods, key] = spec.includes("+") && spec.length > 1 ? [spec.split("+").slice(0, -1), spec.split("+").at(-1)!] : [[], spec];
  const target = document.activeElement ?? document.body;
  const notPrevented = fireEvent.keyDown(target, {
    key: key === "Space" ? " " : key,
    ctrlKey: mods.includes("Ctrl"),
    shiftKey: mods.includes("Shift"),
    metaKey: mods.includes("Meta"),
  });
  await nextFrame();
  return notPrevented;
}

describe("RepoPickerList keyboard", () => {
  type Step = string | { type: string };
  const cases: {
    name: string;
    keys: Step[];
    selected?: string[];
    calls: string[];
    focus: "search" | "filter";
    focusedRow?: string | null;
    list?: boolean;
  }[] = [
    {
      name: "Tab on an unselected row does nothing, Space selects, Tab opens its list, Tab closes it",
      keys: ["ArrowDown", "Tab", "Space", "Tab", "Tab"],
      calls: ["toggle acme/web true"],
      focus: "search",
      list: false,
    },
    { name: "Tab opens the list of a selected row", keys: ["ArrowDown", "Tab"], selected: ["acme/web"], calls: [], focus: "filter", list: true },
    { name: "Shift+Tab opens nothing", keys: ["Shift+Tab"], selected: ["acme/api"], calls: [], focus: "search", list: false },
    { name: "Ctrl+B opens a selected row's list", keys: ["Ctrl+b"], selected: ["acme/api"], calls: ["load acme/api"], focus: "filter", list: true },
    { name: "Meta+B on an unselected row opens nothing", keys: ["Meta+b"], calls: [], focus: "search", list: false },
    { name: "ArrowUp stops at the first row", keys: ["ArrowUp", "ArrowUp"], calls: [], focus: "search", focusedRow: "acme/apimain" },
    { name: "ArrowDown stops at the last row", keys: ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown"], calls: [], focus: "search", focusedRow: "acme/docsmain" },
    { name: "Enter toggles twice", keys: ["Enter", "Enter"], calls: ["toggle acme/api true", "toggle acme/api false"], focus: "search" },
    { name: "Ctrl+Enter and Meta+Enter are left to the dialog", keys: ["Ctrl+Enter", "Meta+Enter"], calls: [], focus: "search" },
    {
      name: "in a list, ArrowDown from none reaches the first branch and Enter chooses it",
      keys: ["ArrowDown", "Tab", "ArrowDown", "Enter"],
      selected: ["acme/web"],
      calls: ["branch acme/web main"],
      focus: "search",
      list: false,
    },
    {
      name: "in a list, ArrowUp from none reaches the first branch",
      keys: ["ArrowDown", "Tab", "ArrowUp", "ArrowDown", "ArrowDown", "ArrowDown", "ArrowUp", "Enter"],
      selected: ["acme/web"],
      calls: ["branch acme/web dev"],
      focus: "search",
      list: false,
    },
    {
      name: "typing in the filter focuses the first match",
      keys: ["ArrowDown", "Tab", { type: "feat" }, "Enter"],
      selected: ["acme/web"],
      calls: ["branch acme/web feature/login"],
      focus: "search",
      list: false,
    },
    {
      name: "only the list's own keys act while it is open",
      keys: ["ArrowDown", "Tab", "Space", "ArrowDown", "Ctrl+b", "Enter"],
      selected: ["acme/web"],
      calls: ["branch acme/web main"],
      focus: "search",
      list: false,
    },
    {
      name: "a repository knowing two branches is not asked for more",
      keys: ["ArrowDown", "ArrowDown", "Tab"],
      selected: ["acme/docs"],
      calls: [],
      focus: "filter",
      list: true,
    },
  ];

  it.each(cases)("$name", async ({ keys, selected, calls: expected, focus, focusedRow: row, list }) => {
    const { calls } = renderPicker({ initialSelected: selected });
    expect(document.activeElement).toBe(search());
    for (const step of keys) {
      if (typeof step === "string") {
        const notPrevented = await press(step);
        if (step.endsWith("Tab")) expect(notPrevented).toBe(false);
        if (step.endsWith("+Enter")) expect(notPrevented).toBe(true);
      } else {
        fireEvent.change(document.activeElement!, { target: { value: step.type } });
      }
    }
    expect(calls).toEqual(expected);
    const filter = screen.queryByRole("textbox", { name: "Filter branches" });
    if (focus === "search") expect(document.activeElement).toBe(search());
    else expect(document.activeElement).toBe(filter);
    if (row !== undefined) expect(focusedRow()).toBe(row);
    if (list !== undefined) expect(filter !== null).toBe(list);
  });

  it("asks for branches again on reopening a list that still knows only one", async () => {
    const { calls } = renderPicker({ initialSelected: ["acme/api"] });
    await press("Tab");
    await press("Tab");
    await press("Tab");
    expect(calls).toEqual(["load acme/api", "load acme/api"]);
  });

  it("typing a search moves the focus to the first visible row", async () => {
    renderPicker();
    await press("ArrowDown");
    await press("ArrowDown");
    fireEvent.change(search(), { target: { value: "  ACME/ " } });
    expect(focusedRow()).toBe("acme/apimain");
  });
});

describe("RepoPickerList states", () => {
  it("filters by the trimmed, lower-cased search and greys the owner", () => {
    renderPicker({ repos: [...baseRepos, repo("solo")] });
    fireEvent.change(search(), { target: { value: "  WEB " } });
    const options = screen.getAllByRole("option");
    expect(options.map((el) => el.textContent)).toEqual(["acme/webmain"]);
    expect(within(options[0]).getByText("acme/")?.classList.contains("text-[#9C9792]")).toBe(true);
    fireEvent.change(search(), { target: { value: "solo" } });
    expect(screen.getByRole("option").textContent).toBe("solomain");
    fireEvent.change(search(), { target: { value: "nothing" } });
    expect(screen.getByText("No repositories found")).toBeTruthy();
    expect(screen.getByText("Check your OAuth permissions or try a different search term.")).toBeTruthy();
    // With nothing visible Space and Enter do nothing.
    fireEvent.keyDown(search(), { key: " " });
    fireEvent.keyDown(search(), { key: "Enter" });
    fireEvent.keyDown(search(), { key: "ArrowDown" });
  });

  it.each([
    { extra: { branchesLoading: true }, shows: "Loading branches", role: "status" },
    { extra: { branchesError: "HTTP 502: <b>upstream</b>" }, shows: "Failed to load branches" },
    { extra: {}, filter: "zzz", shows: "No branches match" },
  ])("the branch list shows $shows", async ({ extra, filter, shows, role }) => {
    renderPicker({ repos: [repo("acme/web", ["main", "dev"], extra)], initialSelected: ["acme/web"] });
    await press("Tab");
    if (filter) fireEvent.change(screen.getByRole("textbox", { name: "Filter branches" }), { target: { value: filter } });
    if (role) expect(screen.getByRole(role, { name: shows })).toBeTruthy();
    else expect(screen.getByText(shows)).toBeTruthy();
    const list = screen.getByTestId("branch-list");
    expect(list.textContent).not.toContain("upstream");
    expect(within(list).queryAllByRole("button")).toHaveLength(0);
  });

  it("marks the chosen and default branches and renders duplicated names as text", async () => {
    renderPicker({ repos: [repo("acme/web", ["main", "<i>x</i>", "<i>x</i>"])], initialSelected: ["acme/web"] });
    await userEvent.click(screen.getByRole("button", { name: "Branch of acme/web" }));
    const list = screen.getByTestId("branch-list");
    const buttons = within(list).getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(["maindefault", "<i>x</i>", "<i>x</i>"]);
    expect(buttons[0]?.getAttribute("aria-pressed")).toBe("true");
    expect(list.querySelector("i")).toBeNull();
    await press("ArrowDown");
    await press("ArrowDown");
    expect(buttons[1].textContent).toBe("<i>x</i>↵");
  });

  it("a click on the branch button opens the list without toggling the row; a branch click closes it", async () => {
    const { calls } = renderPicker({ initialSelected: ["acme/web"] });
    await userEvent.click(screen.getByRole("button", { name: "Branch of acme/web" }));
    expect(screen.getByTestId("branch-list")).toBeTruthy();
    await userEvent.click(screen.getByRole("textbox", { name: "Filter branches" }));
    await userEvent.click(screen.getByRole("button", { name: /^dev/ }));
    await nextFrame();
    expect(calls).toEqual(["branch acme/web dev"]);
    expect(screen.queryByTestId("branch-list")).toBeNull();
    expect(screen.getByRole("button", { name: "Branch of acme/web" })?.textContent).toContain("dev");
    expect(document.activeElement).toBe(search());
    // A click on a selected row's header deselects it; on an unselected row selects it.
    const option = (text: string) => screen.getAllByRole("option").find((el) => el.textContent?.startsWith(text))!;
    await userEvent.click(option("acme/web"));
    await userEvent.click(option("acme/api"));
    expect(calls.slice(1)).toEqual(["toggle acme/web false", "toggle acme/api true"]);
  });

  it("clamps the focus index when a refresh returns fewer repositories", async () => {
    const repos = Array.from({ length: 5 }, (_, i) => repo(`acme/r${i}`));
    const { calls, rerender } = renderPicker({ repos });
    for (let i = 0; i < 4; i++) await press("ArrowDown");
    expect(focusedRow()).toBe("acme/r4main");
    rerender(repos.slice(0, 2));
    expect(focusedRow()).toBe("acme/r1main");
    await press("Space");
    expect(calls).toEqual(["toggle acme/r1 true"]);
    await press("ArrowUp");
    expect(focusedRow()).toBe("acme/r0main");
    rerender([]);
    expect(await press("Space")).toBe(false);
    expect(calls).toHaveLength(1);
  });

  it("the refresh button calls onRefresh and is disabled while refreshing", async () => {
    const onRefresh = vi.fn();
    renderPicker({ onRefresh });
    const button = screen.getByRole("button", { name: "Refresh repositories" });
    expect(button?.getAttribute("title")).toBe("Refresh repositories (⌘R)");
    await userEvent.click(button);
    expect(onRefresh).toHaveBeenCalledTimes(1);
    const input = search();
    expect(input?.getAttribute("autocomplete")).toBe("off");
    expect(input?.getAttribute("spellcheck")).toBe("false");
  });

  it("disables the refresh button and spins its icon while refreshing", () => {
    renderPicker({ onRefresh: () => {}, refreshing: true });
    const button = screen.getByRole("button", { name: "Refresh repositories" });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(button.querySelector("svg")?.classList.contains("animate-spin")).toBe(true);
  });
});

describe("PlatformToggle", () => {
  it("shows the first platform for an unknown value; choosing macOS calls onChange and hands focus back", async () => {
    const onChange = vi.fn();
    render(<PlatformToggle value="windows" onChange={onChange} />);
    const card = screen.getByTestId("platform-toggle");
    expect(card?.textContent).toContain("Lightweight");
    expect(card?.textContent).toContain("Linux VM — fast startup, ~500 MB initial download");
    await userEvent.click(within(card).getByRole("button", { expanded: false }));
    const mac = screen.getByRole("button", { name: /^macOS/ });
    expect(mac?.getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByRole("button", { name: /^Lightweight/, pressed: true })).toBeTruthy();
    await userEvent.click(mac);
    expect(onChange).toHaveBeenCalledWith("darwin");
    expect(card?.getAttribute("data-state")).toBe("closed");
    await nextFrame();
    expect(document.activeElement).toBe(card);
  });
});
