// The settings dialog in a memory-history router: which panel the address opens, what the sidebar
// and the close button do to the address, and each panel's actions with the stores doubled.
import { installBridgeDouble } from "@quillbeck/framework/testing";
import type { Device, GitConnection, PendingInvite, TeamMember } from "@quillbeck/protocol";
import { toast } from "@quillbeck/ui";
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  Outlet,
  RouterProvider,
} from "@tanstack/react-router";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppUser, CreateInviteResponse } from "../../src/lib/api";
import { settleGitOAuth } from "../../src/lib/auth-git-oauth";
import { avatarInitials } from "../../src/components/settings/account-panel";
import { SettingsDialogContainer } from "../../src/components/settings/settings-dialog-container";
import { capacityWarning, COPIED_MS } from "../../src/components/settings/team-panel";
import { appSearchSchema, type AppSearch } from "../../src/routes/search";
import { useAuthStore, type IdentityUser } from "../../src/stores/auth";
import { useDevicesStore } from "../../src/stores/devices";
import { useConnectionsStore } from "../../src/stores/git-connections";
import { useReposStore } from "../../src/stores/repositories";
import { useTeamStore } from "../../src/stores/team";

const api = vi.hoisted(() => ({ startOAuthDesktop: vi.fn() }));
vi.mock("../../src/lib/api", async (importActual) => ({ ...(await importActual<object>()), ...api }));

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

const flush = () => act(async () => {});

async function start(path: string, { strict = false } = {}) {
  const root = createRootRoute({
    validateSearch: appSearchSchema,
    component: function Root() {
      const search = root.useSearch() as AppSearch;
      return (
        <>
          <Outlet />
          <SettingsDialogContainer panel={search.settings} />
        </>
      );
    },
  });
  const index = createRoute({ getParentRoute: () => root, path: "/", component: () => <main>home</main> });
  const router = createRouter({
    routeTree: root.addChildren([index]),
    history: createMemoryHistory({ initialEntries: [path] }),
  });
  const app = <RouterProvider router={router} />;
  render(strict ? <StrictMode>{app}</StrictMode> : app);
  await act(() => router.load());
  return router;
}

const search = (router: Awaited<ReturnType<typeof start>>) => router.state.location.search as Record<string, unknown>;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const click = (name: string) => act(async () => fireEvent.click(button(name)));

const auth = {
  signOut: vi.fn(),
  updateDisplayName: vi.fn(),
  deleteAccount: vi.fn(),
  setPreference: vi.fn(),
};
const appUser = (patch: Partial<AppUser> = {}): AppUser =>
  ({ id: "u1", email: "ada@example.com", displayName: "Ada Lovelace", preferences: {}, ...patch }) as AppUser;
const identity = (patch: Partial<IdentityUser> = {}): IdentityUser => ({
  uid: "u1",
  email: "id@example.com",
  displayName: "Id Name",
  photoURL: null,
  ...patch,
});

const team = {
  hydrate: vi.fn(),
  createInvite: vi.fn(),
  cancelInvite: vi.fn(),
  removeMember: vi.fn(),
};
const member = (userId: string, displayName: string | null, email: string): TeamMember => ({
  userId,
  email,
  displayName,
  permission: "member",
  joinedAt: "2026-01-01T00:00:00Z",
});
const invite = (id: string, email: string | null): PendingInvite => ({ id, email, createdAt: "", expiresAt: null });
const inviteReply = (capacity?: { current: number; max: number }) =>
  ({ token: "t", url: "https://app.example/join/t", expiresAt: null, emailed: false, capacity }) as CreateInviteResponse;

const conns = { hydrate: vi.fn(), disconnect: vi.fn() };
const repos = { refresh: vi.fn() };
const devices = { hydrate: vi.fn(), refresh: vi.fn() };

const toasts = { success: vi.fn(), error: vi.fn(), info: vi.fn() };
const confirm = vi.fn<(q?: string) => boolean>();
const writeText = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  for (const f of [...Object.values(auth), ...Object.values(team), ...Object.values(conns)]) f.mockReset();
  for (const f of [...Object.values(repos), ...Object.values(devices), ...Object.values(toasts), confirm, writeText]) {
    f.mockReset();
  }
  for (const f of [auth.signOut, team.hydrate, conns.hydrate, repos.refresh, devices.hydrate, devices.refresh]) {
    f.mockResolvedValue(undefined);
  }
  useAuthStore.setState({ user: identity(), appUser: appUser(), ...auth });
  useTeamStore.setState({ team: null, members: [], invites: [], ...team });
  useConnectionsStore.setState({ connections: [], loading: false, error: null, ...conns });
  useReposStore.setState({ loading: false, error: null, ...repos });
  useDevicesStore.setState({ devices: [], loading: false, ...devices });
  vi.spyOn(toast, "success").mockImplementation(toasts.success);
  vi.spyOn(toast, "error").mockImplementation(toasts.error);
  vi.spyOn(toast, "info").mockImplementation(toasts.info);
  vi.spyOn(window, "confirm").mockImplementation(confirm);
  writeText.mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the dialog", () => {
  it("is open exactly while settings is set, with the sidebar in order", async () => {
    const router = await start("/");
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(() => router.navigate({ to: "/", search: { settings: "appearance" } as never }));
    expect(screen.getByRole("dialog", { name: "Appearance" })).toBeTruthy();
    const nav = screen.getByRole("navigation", { name: "Settings" });
    expect([...nav.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "Account",
      "Team",
      "Connections",
      "Git & SSH",
      "Claude",
      "Preferences",
      "Appearance",
      "Sign out",
    ]);
  });

  it("switching panels keeps the other parameters; Close and Escape remove only settings", async () => {
    const router = await start("/?settings=appearance&dialog=create-workspace&repo=r1");
    await click("Preferences");
    expect(search(router)).toEqual({ settings: "preferences", dialog: "create-workspace", repo: "r1" });
    expect(screen.getByRole("dialog", { name: "Preferences" })).toBeTruthy();
    await click("Close");
    expect(search(router)).toEqual({ dialog: "create-workspace", repo: "r1" });
    expect(screen.queryByRole("dialog")).toBeNull();

    await act(() => router.navigate({ to: "/", search: { settings: "appearance", repo: "r1" } as never }));
    await act(async () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" }));
    expect(search(router)).toEqual({ repo: "r1" });
  });

  it("Sign out calls the store's signOut", async () => {
    await start("/?settings=appearance");
    await click("Sign out");
    expect(auth.signOut).toHaveBeenCalledOnce();
  });
});

describe("account", () => {
  it.each([
    ["the AppUser's own", appUser(), identity(), "Ada Lovelace", "ada@example.com"],
    ["the identity's without AppUser values", appUser({ displayName: undefined, email: undefined }), identity(), "Id Name", "id@example.com"],
    ["empty without either", appUser({ displayName: undefined, email: undefined }), identity({ displayName: null, email: null }), "", ""],
  ])("starts the fields with %s", async (_, app, id, name, email) => {
    useAuthStore.setState({ appUser: app, user: id });
    await start("/?settings=account");
    expect((screen.getByLabelText("Full Name") as HTMLInputElement).value).toBe(name);
    const emailField = screen.getByLabelText("Email") as HTMLInputElement;
    expect(emailField.value).toBe(email);
    expect(emailField.readOnly).toBe(true);
  });

  it.each([
    ["Ada Lovelace", "a@x", "AL"],
    ["   ", "bob@example.com", "BO"],
    ["", "", "?"],
  ])("avatar initials of name %j and e-mail %j: %s", (name, email, initials) => {
    expect(avatarInitials(name, email)).toBe(initials);
  });

  it("Save Changes sends the edited name, reads Saving… meanwhile and toasts the outcome", async () => {
    const saving = deferred<void>();
    auth.updateDisplayName.mockReturnValueOnce(saving.promise).mockRejectedValueOnce("").mockRejectedValueOnce(new Error("boom"));
    await start("/?settings=account");
    fireEvent.change(screen.getByLabelText("Full Name"), { target: { value: "  Grace  " } });
    await click("Save Changes");
    expect(auth.updateDisplayName).toHaveBeenCalledWith("  Grace  ");
    expect(button("Saving…").disabled).toBe(true);
    await act(async () => saving.resolve());
    expect(toasts.success).toHaveBeenCalledWith("Saved");
    await click("Save Changes");
    expect(toasts.error).toHaveBeenLastCalledWith("Save failed");
    await click("Save Changes");
    expect(toasts.error).toHaveBeenLastCalledWith("boom");
  });

  it("Change Avatar says it is coming", async () => {
    await start("/?settings=account");
    await click("Change Avatar");
    expect(toasts.info).toHaveBeenCalledWith("Avatar upload coming soon");
  });

  it("Delete Account asks first and maps the failures", async () => {
    await start("/?settings=account");
    confirm.mockReturnValue(false);
    await click("Delete Account");
    expect(confirm).toHaveBeenCalledWith("Delete account permanently? This removes your team memberships.");
    expect(auth.deleteAccount).not.toHaveBeenCalled();

    confirm.mockReturnValue(true);
    auth.deleteAccount
      .mockRejectedValueOnce(new Error("deleteMe 409 owner_cannot_delete"))
      .mockRejectedValueOnce(new Error("deleteMe 500"))
      .mockRejectedValueOnce({})
      .mockResolvedValueOnce(undefined);
    await click("Delete Account");
    expect(toasts.error).toHaveBeenLastCalledWith("Transfer team ownership before deleting your account.");
    await click("Delete Account");
    expect(toasts.error).toHaveBeenLastCalledWith("deleteMe 500");
    await click("Delete Account");
    expect(toasts.error).toHaveBeenLastCalledWith("Delete failed");
    await click("Delete Account");
    expect(toasts.success).toHaveBeenCalledWith("Account deleted");
  });
});

describe("team", () => {
  it.each([
    [{ current: 3, max: 5 }, null],
    [{ current: 4, max: 5 }, "Team is nearly full (4/5)."],
    [{ current: 5, max: 5 }, "Team is at capacity (5/5). New members won't be able to join until you upgrade or remove a member."],
    [{ current: 6, max: 5 }, "Team is at capacity (6/5). New members won't be able to join until you upgrade or remove a member."],
    [undefined, null],
  ])("capacity %j warns %j", (capacity, text) => {
    expect(capacityWarning(capacity)).toBe(text);
  });

  it("creates one invitation per showing, also when hydrate replaces the team meanwhile and under strict mode", async () => {
    const created = deferred<CreateInviteResponse>();
    team.createInvite.mockReturnValue(created.promise);
    useTeamStore.setState({ team: { teamId: "t1" } as never });
    const router = await start("/?settings=team", { strict: true });
    expect(team.hydrate).toHaveBeenCalled();
    await act(async () => useTeamStore.setState({ team: { teamId: "t1", name: "Acme" } as never }));
    await act(async () => created.resolve(inviteReply({ current: 4, max: 5 })));
    expect(team.createInvite.mock.calls).toEqual([["member"]]);
    expect((screen.getByLabelText("Invite link") as HTMLInputElement).value).toBe("https://app.example/join/t");
    expect(screen.getByText("Team is nearly full (4/5).")).toBeTruthy();

    await click("Account");
    await act(() => router.navigate({ to: "/", search: { settings: "team" } as never }));
    expect(team.createInvite).toHaveBeenCalledTimes(2);
  });

  it("a failed creation shows the error, toasts it, and copies it on request", async () => {
    team.createInvite.mockRejectedValue("no_team_access");
    useTeamStore.setState({ team: { teamId: "t1" } as never });
    await start("/?settings=team");
    await flush();
    expect(screen.getByRole("alert").textContent).toContain("no_team_access");
    expect(toasts.error).toHaveBeenCalledWith("no_team_access");
    await click("Copy error");
    expect(writeText).toHaveBeenCalledWith("no_team_access");
    expect(toasts.success).toHaveBeenCalledWith("Error copied");
  });

  it("Copy reads Copied for 2 s after each copy; a refused write says Copy failed", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    team.createInvite.mockResolvedValue(inviteReply());
    useTeamStore.setState({ team: { teamId: "t1" } as never });
    await start("/?settings=team");
    await flush();
    await click("Copy");
    expect(writeText).toHaveBeenCalledWith("https://app.example/join/t");
    expect(button("Copied")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(COPIED_MS - 500));
    await click("Copied");
    await act(() => vi.advanceTimersByTimeAsync(COPIED_MS - 1));
    expect(button("Copied")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(button("Copy")).toBeTruthy();

    writeText.mockRejectedValue(new Error("denied"));
    await click("Copy");
    expect(toasts.error).toHaveBeenCalledWith("Copy failed");
    expect(screen.queryByRole("button", { name: "Copied" })).toBeNull();
  });

  it("removes a member behind the question; revokes an invitation without one", async () => {
    team.createInvite.mockResolvedValue(inviteReply());
    team.removeMember.mockResolvedValueOnce(undefined).mockRejectedValueOnce({});
    team.cancelInvite.mockRejectedValueOnce(new Error("gone")).mockResolvedValueOnce(undefined);
    useTeamStore.setState({
      team: { teamId: "t1" } as never,
      members: [member("m1", null, "bo@example.com"), member("m2", "Cy Young", "cy@example.com")],
      invites: [invite("i1", null)],
    });
    await start("/?settings=team");
    await flush();
    expect(screen.getByText("—")).toBeTruthy();
    expect(screen.getAllByText("bo@example.com")).toHaveLength(2);

    confirm.mockReturnValue(false);
    await click("Menu for bo@example.com");
    expect(confirm).toHaveBeenCalledWith("Remove bo@example.com?");
    expect(team.removeMember).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    await click("Menu for Cy Young");
    expect(team.removeMember).toHaveBeenCalledWith("m2");
    expect(toasts.success).toHaveBeenCalledWith("Member removed");
    await click("Menu for Cy Young");
    expect(toasts.error).toHaveBeenLastCalledWith("Failed to remove member");

    confirm.mockClear();
    await click("Revoke");
    expect(toasts.error).toHaveBeenLastCalledWith("gone");
    await click("Revoke");
    expect(team.cancelInvite).toHaveBeenCalledWith("i1");
    expect(toasts.success).toHaveBeenLastCalledWith("Invite revoked");
    expect(confirm).not.toHaveBeenCalled();
  });
});

describe("connections", () => {
  const github: GitConnection = {
    id: "c1",
    provider: "github",
    providerUserId: "1",
    email: "ada@gh.example",
    displayName: "ada",
    connectedAt: "",
  };

  it("Sync repos toasts against the store's error; focus reloads while shown", async () => {
    useConnectionsStore.setState({ connections: [github] });
    await start("/?settings=connections");
    expect(conns.hydrate).toHaveBeenCalledOnce();
    expect(screen.getByText("(ada)")).toBeTruthy();
    await click("Sync repos");
    expect(toasts.success).toHaveBeenCalledWith("Repos synced");
    repos.refresh.mockImplementation(async () => useReposStore.setState({ error: "refresh failed" }));
    await click("Sync repos");
    expect(toasts.error).toHaveBeenCalledWith("refresh failed");

    repos.refresh.mockClear();
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(conns.hydrate).toHaveBeenCalledTimes(2);
    expect(repos.refresh).toHaveBeenCalledOnce();
    await click("Close");
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(conns.hydrate).toHaveBeenCalledTimes(2);
  });

  it("connecting toasts on the matching callback, its error, or a failed start", async () => {
    installBridgeDouble({ commands: { "shell.open": () => undefined } });
    api.startOAuthDesktop.mockResolvedValue("http://127.0.0.1:1/oauth");
    await start("/?settings=connections");
    await click("Add GitHub account");
    // A focus reload in between settles nothing.
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(toasts.success).not.toHaveBeenCalled();
    await act(async () => settleGitOAuth("github", { connected: true }));
    expect(toasts.success).toHaveBeenCalledWith("GitHub connected");

    await click("Add GitLab account");
    await act(async () => settleGitOAuth("gitlab", { connected: false, message: "GitLab said no" }));
    expect(toasts.error).toHaveBeenLastCalledWith("GitLab said no");

    api.startOAuthDesktop.mockRejectedValueOnce({});
    await click("Add GitLab account");
    expect(toasts.error).toHaveBeenLastCalledWith("Failed to connect gitlab");
  });

  it("Disconnect asks first and toasts the outcome", async () => {
    conns.disconnect.mockResolvedValueOnce(undefined).mockRejectedValueOnce("");
    useConnectionsStore.setState({ connections: [github] });
    await start("/?settings=connections");
    confirm.mockReturnValue(false);
    await click("Disconnect");
    expect(confirm).toHaveBeenCalledWith("Disconnect this account?");
    expect(conns.disconnect).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    await click("Disconnect");
    expect(conns.disconnect).toHaveBeenCalledWith("c1");
    expect(toasts.success).toHaveBeenCalledWith("Account disconnected");
    await click("Disconnect");
    expect(toasts.error).toHaveBeenLastCalledWith("Failed to disconnect");
  });
});

describe("preferences", () => {
  const device = { id: "11111111-1111-4111-8111-111111111111", name: "Studio", os: "linux", isOnline: true } as Device;

  it("shows the defaults when unset and stores each change under its key", async () => {
    await start("/?settings=preferences");
    expect(devices.hydrate).toHaveBeenCalledOnce();
    // The switches in their order: "Desktop notifications", then "Chime on Claude ready".
    const [notifications, chime] = screen.getAllByRole("switch") as [HTMLElement, HTMLElement];
    expect(notifications.getAttribute("aria-checked")).toBe("true");
    expect(chime.getAttribute("aria-checked")).toBe("false");
    await act(async () => fireEvent.click(notifications));
    await act(async () => fireEvent.click(chime));
    expect(auth.setPreference.mock.calls).toEqual([
      ["desktopNotifications", false],
      ["terminalChime", true],
    ]);
  });

  it("retry refreshes the devices; a choice stores the default device", async () => {
    await start("/?settings=preferences");
    await click("Retry");
    expect(devices.refresh).toHaveBeenCalledOnce();
    await act(async () => useDevicesStore.setState({ devices: [device] }));
    await act(async () => fireEvent.click(screen.getByText("Select a device…")));
    await act(async () => fireEvent.click(screen.getByRole("option", { name: /Studio/ })));
    expect(auth.setPreference).toHaveBeenCalledWith("defaultDeviceId", device.id);
  });
});
