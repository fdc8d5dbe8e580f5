import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { CLAUDE_MODEL_GROUPS } from "@quillbeck/protocol";
import { useState, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import {
  AccountPanel,
  AppearancePanel,
  ClaudePanel,
  ClaudeStatusCard,
  ConnectionsPanel,
  ModelSelect,
  PreferencesPanel,
  SettingsDialog,
  SettingsPanel,
  SettingsSidebar,
  TeamPanel,
  tierColor,
  tierTagBackground,
  type AccountPanelProps,
  type ClaudeStatusCardProps,
  type ConnectionEntry,
  type ConnectionsPanelProps,
  type ModelGroups,
  type SettingsNavItemDef,
  type TeamPanelProps,
} from "../src";

function rgb(hex: string) {
  const n = parseInt(hex.slice(1, 7), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

// The outside-press listener is installed one task after the dialog opens.
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

const items: SettingsNavItemDef[] = [
  { id: "account", label: "Account", icon: <svg /> },
  { id: "team", label: "Team", icon: <svg /> },
  { id: "claude", label: "Claude", icon: <svg /> },
];

describe("settings dialog shell", () => {
  function Shell({ onOpenChange, footer }: { onOpenChange: (open: boolean) => void; footer?: ReactNode }) {
    const [value, setValue] = useState("account");
    const [open, setOpen] = useState(true);
    return (
      <SettingsDialog
        open={open}
        onOpenChange={(next) => {
          onOpenChange(next);
          setOpen(next);
        }}
        sidebar={<SettingsSidebar items={items} value={value} onChange={setValue} />}
      >
        <SettingsPanel title={items.find((i) => i.id === value)!.label} onClose={() => {}} footer={footer}>
          <input aria-label="field" />
        </SettingsPanel>
      </SettingsDialog>
    );
  }

  it("has no close button of its own, is named by the panel title and asks to close on Escape", async () => {
    const onOpenChange = vi.fn();
    render(<Shell onOpenChange={onOpenChange} />);
    const dialog = screen.getByRole("dialog", { name: "Account" });
    // The only "Close" is the panel's.
    expect(within(dialog).getAllByRole("button", { name: "Close" })).toHaveLength(1);
    expect(within(dialog).getByRole("button", { name: "Close" }).closest("[data-slot=settings-panel]")).not.toBeNull();
    await userEvent.keyboard("{Escape}");
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("asks to close on a press outside but not inside", async () => {
    const onOpenChange = vi.fn();
    render(<Shell onOpenChange={onOpenChange} />);
    await settle();
    fireEvent.pointerDown(screen.getByLabelText("field"));
    fireEvent.pointerDown(screen.getByRole("button", { name: "Team" }));
    expect(onOpenChange).not.toHaveBeenCalled();
    fireEvent.pointerDown(screen.getByRole("dialog").parentElement!);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("switches panels from the sidebar with exactly one current item", async () => {
    render(<Shell onOpenChange={() => {}} />);
    const current = () => screen.getAllByRole("button").filter((b) => b.getAttribute("aria-current") === "page");
    expect(current().map((b) => b.textContent)).toEqual(["Account"]);
    await userEvent.click(screen.getByRole("button", { name: "Claude" }));
    expect(current().map((b) => b.textContent)).toEqual(["Claude"]);
    expect(screen.getByRole("dialog", { name: "Claude" })).toBeTruthy();
  });

  it.each([
    [undefined, "Settings"],
    ["Device", "Device"],
  ])("sidebar with heading %s reads %s, calls onChange with the id and shows its footer", async (heading, text) => {
    const onChange = vi.fn();
    render(
      <SettingsSidebar
        items={items}
        value="team"
        onChange={onChange}
        heading={heading}
        footer={<button type="button">Sign out</button>}
      />,
    );
    expect(screen.getByRole("navigation", { name: text })).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Account" }));
    expect(onChange).toHaveBeenCalledWith("account");
    expect(screen.getByRole("button", { name: "Sign out" })).toBeTruthy();
  });

  it.each([
    ["with", <button type="button">Save</button>],
    ["without", undefined],
  ] as const)("panel %s a footer: Close calls onClose", async (_, footer) => {
    const onClose = vi.fn();
    const { container } = render(
      <SettingsPanel title="Account" onClose={onClose} footer={footer}>
        body
      </SettingsPanel>,
    );
    expect(screen.getByRole("heading", { name: "Account" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(container.querySelector("[data-slot=settings-panel-footer]") !== null).toBe(footer !== undefined);
  });
});

describe("AccountPanel", () => {
  function renderPanel(props: Partial<AccountPanelProps> = {}) {
    const handlers = {
      onChangeAvatar: vi.fn(),
      onNameChange: vi.fn(),
      onEmailChange: vi.fn(),
      onSave: vi.fn(),
      onDelete: vi.fn(),
    };
    render(<AccountPanel user={{ initials: "AL", name: "Ada", email: "ada@example.com" }} {...handlers} {...props} />);
    return handlers;
  }

  it("reports each typed change and each button", async () => {
    const h = renderPanel();
    await userEvent.type(screen.getByLabelText("Full Name"), "m");
    expect(h.onNameChange).toHaveBeenLastCalledWith("Adam");
    await userEvent.type(screen.getByLabelText("Email"), "x");
    expect(h.onEmailChange).toHaveBeenLastCalledWith("ada@example.comx");
    expect(screen.getByLabelText("Email").getAttribute("type")).toBe("email");
    for (const [name, handler] of [
      ["Change Avatar", h.onChangeAvatar],
      ["Delete Account", h.onDelete],
      ["Save Changes", h.onSave],
    ] as const) {
      await userEvent.click(screen.getByRole("button", { name }));
      expect(handler).toHaveBeenCalledTimes(1);
    }
  });

  it("while saving reads Saving… and a click does not save", async () => {
    const h = renderPanel({ saving: true });
    const save = screen.getByRole("button", { name: "Saving…" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await userEvent.click(save);
    expect(h.onSave).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Save Changes" })).toBeNull();
  });

  it("with emailReadOnly keeps the e-mail address from being edited", async () => {
    const h = renderPanel({ emailReadOnly: true });
    const email = screen.getByLabelText("Email") as HTMLInputElement;
    expect(email.readOnly).toBe(true);
    await userEvent.type(email, "x");
    expect(h.onEmailChange).not.toHaveBeenCalled();
    expect((screen.getByLabelText("Full Name") as HTMLInputElement).readOnly).toBe(false);
  });

  it("renders names from outside as text", () => {
    renderPanel({ user: { initials: "X", name: "<img src=x onerror=alert(1)>", email: "a@b.c" } });
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getAllByText("<img src=x onerror=alert(1)>").length).toBeGreaterThan(0);
  });
});

describe("TeamPanel", () => {
  const members = [
    { id: "u1", name: "Ada", email: "ada@example.com", role: "owner", avatarInitials: "AD" },
    { id: "u2", name: "Bob", email: "bob@example.com", role: "member", avatarInitials: "BO" },
  ];
  const pending = [{ id: "i1", email: "cy@example.com" }];
  const base: TeamPanelProps = {
    inviteLink: "",
    inviteError: null,
    inviteCopied: false,
    capacityWarning: null,
    onCopyInvite: () => {},
    members: [],
    onMemberMenu: () => {},
    pending: [],
    onRevoke: () => {},
  };

  function renderPanel(props: Partial<TeamPanelProps>) {
    const handlers = { onCopyInvite: vi.fn(), onMemberMenu: vi.fn(), onRevoke: vi.fn() };
    render(<TeamPanel {...base} {...handlers} {...props} />);
    return handlers;
  }

  it.each([
    { link: "", copied: false, button: "Copy", enabled: false },
    { link: "https://join.example/abc", copied: false, button: "Copy", enabled: true },
    { link: "https://join.example/abc", copied: true, button: "Copied", enabled: true },
  ])("link $link copied $copied: $button, enabled $enabled", async ({ link, copied, button, enabled }) => {
    const h = renderPanel({ inviteLink: link, inviteCopied: copied });
    const field = screen.getByLabelText("Invite link") as HTMLInputElement;
    expect(field.readOnly).toBe(true);
    expect(field.value).toBe(link);
    expect(field.placeholder).toBe("Generating invite link...");
    const copy = screen.getByRole("button", { name: button }) as HTMLButtonElement;
    expect(copy.disabled).toBe(!enabled);
    await userEvent.click(copy);
    expect(h.onCopyInvite).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });

  it.each([
    { capacity: null, error: null, copyError: false },
    { capacity: "Team is nearly full (4/5).", error: null, copyError: false },
    { capacity: null, error: "Failed to create invite", copyError: false },
    { capacity: "Team is nearly full (4/5).", error: "Failed to create invite", copyError: true },
  ])("notices: capacity $capacity, error $error, copy-error button $copyError", async ({ capacity, error, copyError }) => {
    const onCopyError = vi.fn();
    renderPanel({ capacityWarning: capacity, inviteError: error, onCopyError: copyError ? onCopyError : undefined });
    expect(screen.queryByRole("status")?.textContent ?? null).toBe(capacity);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(error);
    const button = screen.queryByTitle("Copy error");
    expect(button !== null).toBe(copyError);
    if (button) {
      await userEvent.click(button);
      expect(onCopyError).toHaveBeenCalledTimes(1);
    }
  });

  it("without members or invitations shows Members with 0 and no Pending Invites", () => {
    renderPanel({});
    expect(screen.getByText("Members").parentElement!.textContent).toBe("Members· 0");
    expect(screen.queryByText("Pending Invites")).toBeNull();
  });

  it("reports the member menu and Revoke with their ids", async () => {
    const h = renderPanel({ members, pending });
    expect(screen.getByText("Members").parentElement!.textContent).toBe("Members· 2");
    expect(screen.getByText("Pending Invites").parentElement!.textContent).toBe("Pending Invites· 1");
    await userEvent.click(screen.getByRole("button", { name: "Menu for Bob" }));
    expect(h.onMemberMenu).toHaveBeenCalledWith("u2");
    await userEvent.click(screen.getByRole("button", { name: "Revoke" }));
    expect(h.onRevoke).toHaveBeenCalledWith("i1");
    expect(screen.getByText("owner")).toBeTruthy();
    expect(screen.getByText("cy@example.com")).toBeTruthy();
  });
});

describe("ConnectionsPanel", () => {
  const github: ConnectionEntry = {
    id: "c1",
    provider: "github",
    name: "GitHub",
    icon: <svg data-testid="gh" />,
    iconBg: "#1A1A1A",
    email: "ada@example.com",
    displayName: "ada",
  };
  const gitlab: ConnectionEntry = { ...github, id: "c2", provider: "gitlab", name: "GitLab", displayName: null };

  function renderPanel(props: Partial<ConnectionsPanelProps>) {
    const handlers = { onConnect: vi.fn(), onDisconnect: vi.fn() };
    render(<ConnectionsPanel connections={[]} {...handlers} {...props} />);
    return handlers;
  }

  it.each([
    { connections: [], sync: true, table: false, syncShown: false },
    { connections: [github], sync: false, table: true, syncShown: false },
    { connections: [github, gitlab], sync: true, table: true, syncShown: true },
  ])("with $connections.length connections and onSyncRepos $sync", async ({ connections, sync, table, syncShown }) => {
    const onSyncRepos = vi.fn();
    const h = renderPanel({ connections, onSyncRepos: sync ? onSyncRepos : undefined });
    expect(screen.getByText("Manage your Git provider connections.")).toBeTruthy();
    expect(screen.queryByRole("table") !== null).toBe(table);
    expect(screen.queryByRole("button", { name: "Sync repos" }) !== null).toBe(syncShown);
    await userEvent.click(screen.getByRole("button", { name: "Add GitHub account" }));
    await userEvent.click(screen.getByRole("button", { name: "Add GitLab account" }));
    expect(h.onConnect.mock.calls).toEqual([["github"], ["gitlab"]]);
    if (syncShown) {
      await userEvent.click(screen.getByRole("button", { name: "Sync repos" }));
      expect(onSyncRepos).toHaveBeenCalledTimes(1);
    }
  });

  it("shows each account with its display name only when set, and disconnects by id", async () => {
    const h = renderPanel({ connections: [github, gitlab] });
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((r) => within(r).getAllByRole("cell")[1].textContent)).toEqual([
      "ada@example.com(ada)",
      "ada@example.com",
    ]);
    expect(screen.getAllByRole("columnheader").map((c) => c.textContent)).toEqual(["Provider", "Account", "Actions"]);
    const tile = within(rows[0]).getByTestId("gh").parentElement!;
    expect(tile.style.backgroundColor).toBe(rgb("#1A1A1A"));
    await userEvent.click(within(rows[1]).getByRole("button", { name: "Disconnect" }));
    expect(h.onDisconnect).toHaveBeenCalledWith("c2");
  });

  it("while syncing reads Syncing… and is disabled", async () => {
    const onSyncRepos = vi.fn();
    renderPanel({ connections: [github], onSyncRepos, syncing: true });
    const button = screen.getByRole("button", { name: "Syncing…" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await userEvent.click(button);
    expect(onSyncRepos).not.toHaveBeenCalled();
  });
});

describe("PreferencesPanel", () => {
  it.each([
    [<div>device picker</div>, true],
    [undefined, false],
  ] as const)("with slot %# shows Default Device: %s; each switch reports its new value", async (slot, shown) => {
    const onNotify = vi.fn();
    const onChime = vi.fn();
    render(
      <PreferencesPanel
        deviceSlot={slot}
        desktopNotifications={true}
        onDesktopNotificationsChange={onNotify}
        terminalChime={false}
        onTerminalChimeChange={onChime}
      />,
    );
    expect(screen.queryByText("Default Device") !== null).toBe(shown);
    expect(screen.queryByText("device picker") !== null).toBe(shown);
    expect(screen.getByText("Behavior")).toBeTruthy();
    const [notify, chime] = screen.getAllByRole("switch");
    expect(screen.getByText("Notify when builds finish or sessions need attention")).toBeTruthy();
    expect(screen.getByText("Play a sound when a Claude session finishes or needs attention")).toBeTruthy();
    await userEvent.click(notify);
    await userEvent.click(chime);
    expect(onNotify).toHaveBeenCalledWith(false);
    expect(onChime).toHaveBeenCalledWith(true);
  });
});

describe("AppearancePanel", () => {
  function Controlled({ initial, onFontSizeChange }: { initial: number; onFontSizeChange: (n: number) => void }) {
    const [size, setSize] = useState(initial);
    return (
      <AppearancePanel
        theme="dark"
        onThemeChange={() => {}}
        fontSize={size}
        onFontSizeChange={(n) => {
          onFontSizeChange(n);
          setSize(n);
        }}
      />
    );
  }

  it("reads the size with a middle dot and keeps the slider within 12 to 20 in steps of 1", async () => {
    const onFontSizeChange = vi.fn();
    render(<Controlled initial={13} onFontSizeChange={onFontSizeChange} />);
    expect(screen.getByText("Font size · 13px")).toBeTruthy();
    const slider = screen.getByRole("slider");
    act(() => slider.focus());
    await userEvent.keyboard("{ArrowRight}");
    expect(onFontSizeChange).toHaveBeenLastCalledWith(14);
    expect(screen.getByText("Font size · 14px")).toBeTruthy();
    await userEvent.keyboard("{End}{ArrowRight}{ArrowUp}");
    await userEvent.keyboard("{ArrowLeft}{Home}{ArrowLeft}{ArrowDown}");
    const reported = onFontSizeChange.mock.calls.map(([n]) => n as number);
    expect(reported).toContain(20);
    expect(reported).toContain(19);
    expect(reported.at(-1)).toBe(12);
    expect(reported.every((n) => Number.isInteger(n) && n >= 12 && n <= 20)).toBe(true);
  });

  it.each([8, 30])("a stored size of %i shows as given; the slider still reports sizes within range", async (stored) => {
    const onFontSizeChange = vi.fn();
    render(<Controlled initial={stored} onFontSizeChange={onFontSizeChange} />);
    expect(screen.getByText(`Font size · ${stored}px`)).toBeTruthy();
    const slider = screen.getByRole("slider");
    act(() => slider.focus());
    await userEvent.keyboard("{ArrowRight}{ArrowLeft}{ArrowLeft}");
    const reported = onFontSizeChange.mock.calls.map(([n]) => n as number);
    expect(reported.length).toBeGreaterThan(0);
    expect(reported.every((n) => n >= 12 && n <= 20)).toBe(true);
  });

  it("presses the card of the theme and reports a clicked card's choice", async () => {
    const onThemeChange = vi.fn();
    render(<AppearancePanel theme="dark" onThemeChange={onThemeChange} fontSize={13} onFontSizeChange={() => {}} />);
    const pressed = ["Light", "Dark", "System"].map((name) =>
      screen.getByRole("button", { name }).getAttribute("aria-pressed"),
    );
    expect(pressed).toEqual(["false", "true", "false"]);
    await userEvent.click(screen.getByRole("button", { name: "System" }));
    await userEvent.click(screen.getByRole("button", { name: "Light" }));
    expect(onThemeChange.mock.calls).toEqual([["system"], ["light"]]);
  });
});

describe("ClaudeStatusCard and ClaudePanel", () => {
  const rows = (container: HTMLElement) =>
    [...container.querySelectorAll("[data-slot=claude-status-card] dt")].map((dt) => [
      dt.textContent,
      dt.nextElementSibling!.textContent,
    ]);

  it.each<[ClaudeStatusCardProps, string[][]]>([
    [
      { status: "auth", version: "2.1.0", path: "/usr/local/bin/claude", account: "ada@example.com" },
      [
        ["Status", "Authenticated"],
        ["Version", "2.1.0"],
        ["Path", "/usr/local/bin/claude"],
        ["Account", "ada@example.com"],
      ],
    ],
    [
      { status: "not-auth" },
      [
        ["Status", "Not authenticated"],
        ["Version", "—"],
        ["Path", "—"],
      ],
    ],
    [
      { status: "auth", version: "2.1.0" },
      [
        ["Status", "Authenticated"],
        ["Version", "2.1.0"],
        ["Path", "—"],
      ],
    ],
  ])("%o shows its rows", (props, expected) => {
    const { container } = render(<ClaudeStatusCard {...props} />);
    expect(rows(container)).toEqual(expected);
    const status = screen.getByText(props.status === "auth" ? "Authenticated" : "Not authenticated");
    expect(status.className).toContain(props.status === "auth" ? "text-success" : "text-warning");
  });

  it.each([
    [{ modelGroups: CLAUDE_MODEL_GROUPS, model: "claude-opus-5", onModelChange: () => {} }, true],
    [{ modelGroups: CLAUDE_MODEL_GROUPS, onModelChange: () => {} }, false],
    [{ model: "claude-opus-5", onModelChange: () => {} }, false],
    [{ modelGroups: CLAUDE_MODEL_GROUPS, model: "claude-opus-5" }, false],
  ])("panel %# shows Default Model: %s", async (modelProps, shown) => {
    const onShareChange = vi.fn();
    const { container } = render(
      <ClaudePanel status="not-auth" shareWithTeam={false} onShareChange={onShareChange} {...modelProps} />,
    );
    expect(rows(container).map(([label]) => label)).toEqual(["Status", "Version", "Path"]);
    expect(screen.queryByText("Default Model") !== null).toBe(shown);
    expect(screen.queryByRole("combobox") !== null).toBe(shown);
    expect(screen.getByText("Allow team members using this device to access your Claude subscription")).toBeTruthy();
    await userEvent.click(screen.getByRole("switch"));
    expect(onShareChange).toHaveBeenCalledWith(true);
  });
});

describe("ModelSelect", () => {
  function renderSelect(value: string, groups: ModelGroups = CLAUDE_MODEL_GROUPS) {
    const onValueChange = vi.fn();
    render(<ModelSelect groups={groups} value={value} onValueChange={onValueChange} />);
    return onValueChange;
  }
  const open = () => userEvent.click(screen.getByRole("combobox"));

  it("lists the groups in map order with each model's tier tag and the recommended mark", async () => {
    renderSelect("claude-sonnet-5");
    await open();
    const listbox = screen.getByRole("listbox");
    const groups = within(listbox).getAllByRole("group");
    expect(groups.map((g) => g.firstElementChild!.textContent)).toEqual(Object.keys(CLAUDE_MODEL_GROUPS));
    const expected = Object.values(CLAUDE_MODEL_GROUPS).flat();
    const options = within(listbox).getAllByRole("option");
    expect(options).toHaveLength(expected.length);
    options.forEach((option, i) => {
      const model = expected[i];
      const tag = option.querySelector<HTMLElement>("[data-slot=tier-tag]")!;
      expect(tag.textContent).toBe(model.tier);
      expect(tag.style.color).toBe(rgb(tierColor(model.tier)));
      expect(within(option).queryByText("Recommended") !== null).toBe(model.recommended === true);
      expect(option.getAttribute("aria-selected")).toBe(String(model.id === "claude-sonnet-5"));
    });
  });

  it("a choice reports the model id and the trigger shows only the label", async () => {
    const onValueChange = renderSelect("claude-sonnet-5");
    expect(screen.getByRole("combobox").textContent).toBe("Claude Sonnet 5");
    await open();
    await userEvent.click(screen.getByRole("option", { name: /Claude Haiku 4\.5/ }));
    expect(onValueChange).toHaveBeenCalledWith("claude-haiku-4-5");
  });

  it("a value that no group holds shows itself and checks nothing", async () => {
    renderSelect("claude-retired-1");
    expect(screen.getByRole("combobox").textContent).toBe("claude-retired-1");
    await open();
    expect(screen.getAllByRole("option").filter((o) => o.getAttribute("aria-selected") === "true")).toEqual([]);
  });

  it("gives a tier outside the named four the neutral colour and leaves untiered models bare", async () => {
    renderSelect("a", { Custom: [{ id: "a", label: "Alpha", tier: "Experimental" }, { id: "b", label: "Beta" }] });
    await open();
    const [alpha, beta] = screen.getAllByRole("option");
    const tag = alpha.querySelector<HTMLElement>("[data-slot=tier-tag]")!;
    expect(tag.style.color).toBe(rgb("#9C9792"));
    expect(beta.querySelector("[data-slot=tier-tag]")).toBeNull();
  });

  it.each([
    ["Premium", "#D4930D"],
    ["Standard", "#2EA043"],
    ["Fast", "#3B82F6"],
    ["Legacy", "#9C9792"],
    ["Experimental", "#9C9792"],
    ["constructor", "#9C9792"],
  ])("tier %s is %s on its colour with alpha 0x18", (tier, color) => {
    expect(tierColor(tier)).toBe(color);
    expect(tierTagBackground(tier)).toBe(`${color}18`);
  });
});
