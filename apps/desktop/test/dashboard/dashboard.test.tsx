// The dashboard and the search dialog in the app's router, over a memory history, with the cloud
// calls the test's own and the stores set directly.
import type { UnifiedRepo, WorkspaceSummary } from "@quillbeck/protocol";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RouterContext } from "../../src/routes/context";
import { createAppRouter } from "../../src/routes/router";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDevicesStore } from "../../src/stores/devices";
import { useGlobalDialogsStore } from "../../src/stores/global-dialogs";
import { useOnboardingStore } from "../../src/stores/onboarding";
import { useReposStore } from "../../src/stores/repositories";
import { useWorkspacesStore } from "../../src/stores/workspaces";

const api = vi.hoisted(() => ({
  listRepos: vi.fn(),
  listWorkspaces: vi.fn(),
  deleteWorkspace: vi.fn(),
  openWorkspace: vi.fn(),
  listDevices: vi.fn(async () => []),
  getTeamActivity: vi.fn(async () => ({ items: [], nextCursor: null })),
}));
vi.mock("../../src/lib/api", async (importActual) => ({ ...(await importActual<object>()), ...api }));
const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn() }));
vi.mock("@quillbeck/ui", async (importActual) => ({ ...(await importActual<object>()), toast: toasts }));

const repo = (id: string, fullName: string): UnifiedRepo => ({
  id,
  name: fullName.split("/")[1]!,
  fullName,
  provider: "github",
  cloneUrl: `https://example.com/${fullName}.git`,
  defaultBranch: "main",
});
const ws = (id: string, name: string, over: Partial<WorkspaceSummary> = {}): WorkspaceSummary => ({
  id,
  name,
  platform: "linux",
  deviceId: "dev-remote",
  deviceName: "Remote box",
  branch: "feature",
  projects: [{ repoId: "r1", provider: "github", fullName: "acme/web" }],
  claudeModel: null,
  createdAt: new Date().toISOString(),
  isOnline: true,
  setupStatus: "ready",
  ...over,
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((a) => (resolve = a));
  return { promise, resolve };
}

const context: RouterContext = {
  session: { currentUser: () => ({ uid: "u" }), hasAppUser: () => true, hydrateAppUser: async () => {}, signOut: async () => {} },
  onboarding: { response: () => ({ completed: true, nextStep: null }), fetch: async () => {} },
  networkTimeoutMs: 50,
};

async function start(path = "/") {
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }), context);
  render(<RouterProvider router={router} />);
  await act(() => router.load());
  await waitFor(() => expect(document.querySelector("[data-screen=dashboard]")).toBeTruthy());
  return router;
}
// jsdom lays nothing out: the search list's scroll box gets the size it has in the window, so the
// virtualised list renders its first screenful.
for (const [key, size] of [["clientHeight", 400], ["clientWidth", 520]] as const) {
  const own = Object.getOwnPropertyDescriptor(Element.prototype, key)!;
  Object.defineProperty(HTMLElement.prototype, key, {
    configurable: true,
    get(this: HTMLElement) {
      return this.getAttribute("role") === "listbox" ? size : own.get!.call(this);
    },
  });
}

const search = (router: ReturnType<typeof createAppRouter>) => router.state.location.search as Record<string, unknown>;
const flush = () => act(async () => {});

beforeEach(() => {
  for (const f of [...Object.values(api), ...Object.values(toasts)]) f.mockClear();
  api.listRepos.mockResolvedValue([repo("r1", "acme/web"), repo("r2", "acme/api")]);
  api.listWorkspaces.mockResolvedValue([]);
  useOnboardingStore.setState({ response: { completed: true, nextStep: null } });
  useReposStore.setState({ repos: [], loading: false, error: null, starred: new Set() });
  useWorkspacesStore.setState({ workspaces: [], loading: false, error: null, loadedAt: null, joiningWorkspaceId: null, joinError: null });
  useDevicesStore.setState({ localDeviceId: null });
  useDaemonStore.setState({ status: null });
  useGlobalDialogsStore.setState({ searchOpen: false, addProjectOpen: false });
});
afterEach(() => vi.useRealTimers());

describe("error page", () => {
  it("shows the workspace error on both tabs; Retry reloads both lists when workspaces never loaded", async () => {
    api.listWorkspaces.mockRejectedValueOnce(new Error("GET /workspaces 503"));
    await start();
    expect(await screen.findByText("Unable to load dashboard")).toBeTruthy();
    expect(screen.getByTestId("dashboard-error-text").textContent).toBe("GET /workspaces 503");
    await userEvent.click(screen.getByRole("tab", { name: "Devices" }));
    expect(screen.getByText("Unable to load dashboard")).toBeTruthy();

    api.listRepos.mockClear();
    api.listWorkspaces.mockClear();
    api.listWorkspaces.mockResolvedValueOnce([ws("w1", "Alpha")]);
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    await flush();
    expect(api.listRepos).toHaveBeenCalledTimes(1);
    expect(api.listWorkspaces).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Unable to load dashboard")).toBeNull();
  });

  it("Retry refreshes a workspace list whose later reload failed", async () => {
    api.listWorkspaces.mockResolvedValueOnce([ws("w1", "Alpha")]);
    await start();
    await screen.findByText("Alpha");
    api.listWorkspaces.mockRejectedValueOnce(new Error("refresh boom"));
    await act(() => useWorkspacesStore.getState().refresh());
    expect(screen.getByTestId("dashboard-error-text").textContent).toBe("refresh boom");

    api.listWorkspaces.mockResolvedValueOnce([ws("w1", "Alpha")]);
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    await flush();
    expect(screen.queryByText("Unable to load dashboard")).toBeNull();
    expect(screen.getByText("Alpha")).toBeTruthy();
  });
});

describe("workspace rows", () => {
  it("while one row opens, the other waits; an offline row ignores clicks; each join error toasts once", async () => {
    api.listWorkspaces.mockResolvedValue([ws("w1", "Alpha"), ws("w2", "Beta"), ws("w3", "Gamma", { isOnline: false })]);
    const opening = deferred<{ workspaceSessionId?: string; error?: string }>();
    api.openWorkspace.mockReturnValueOnce(opening.promise);
    await start();
    const row = async (name: string) => (await screen.findByText(name)).closest("[data-workspace-id]") as HTMLElement;

    fireEvent.click(within(await row("Gamma")).getByRole("button", { name: /^Gamma/ }));
    expect(api.openWorkspace).not.toHaveBeenCalled();
    expect((await row("Gamma")).className).toContain("opacity-50");

    fireEvent.click(within(await row("Alpha")).getByRole("button", { name: /^Alpha/ }));
    await flush();
    expect((await row("Beta")).className).toContain("opacity-60");
    expect((await row("Beta")).className).toContain("pointer-events-none");
    expect(within(await row("Alpha")).getByLabelText("Opening")).toBeTruthy();
    fireEvent.click(within(await row("Beta")).getByRole("button", { name: /^Beta/ }));
    expect(api.openWorkspace).toHaveBeenCalledTimes(1);

    await act(async () => opening.resolve({ error: "device unreachable" }));
    expect(toasts.error.mock.calls).toEqual([["device unreachable"]]);
    expect((await row("Beta")).className).not.toContain("opacity-60");

    api.openWorkspace.mockResolvedValueOnce({ error: "still unreachable" });
    fireEvent.click(within(await row("Beta")).getByRole("button", { name: /^Beta/ }));
    await flush();
    expect(toasts.error.mock.calls).toEqual([["device unreachable"], ["still unreachable"]]);
  });

  it("treats a local workspace as offline while the daemon is stopped", async () => {
    useDevicesStore.setState({ localDeviceId: "dev-local" });
    useDaemonStore.setState({ status: { installed: true, running: false, port: null, installedVersion: "1.0.0" } });
    api.listWorkspaces.mockResolvedValue([ws("w1", "Local one", { deviceId: "dev-local", isOnline: true })]);
    await start();
    const row = (await screen.findByText("Local one")).closest("[data-workspace-id]") as HTMLElement;
    expect(row.dataset.online).toBe("false");
    expect(screen.getByTestId("daemon-status-badge").textContent).toBe("Daemon offline");
  });

  it("the menu sets its parameters and keeps the others", async () => {
    api.listWorkspaces.mockResolvedValue([ws("w1", "Alpha")]);
    const router = await start("/?keep=1");
    await userEvent.click(await screen.findByRole("button", { name: "Menu for Alpha" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Duplicate" }));
    expect(search(router)).toMatchObject({ keep: "1", dialog: "create-workspace", duplicate: "w1" });
    // The wizard opened over the dashboard; leave it before using the row menu again.
    await act(async () => {
      await router.navigate({ to: "/", search: { keep: "1" } as never });
    });
    await userEvent.click(await screen.findByRole("button", { name: "Menu for Alpha" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Settings" }));
    expect(search(router)).toMatchObject({ keep: "1", "workspace-settings": "w1" });
  });

  it("a refused removal brings the row back with exactly one toast", async () => {
    api.listWorkspaces.mockResolvedValue([ws("w1", "Alpha")]);
    api.deleteWorkspace.mockRejectedValueOnce(new Error("403"));
    await start();
    await userEvent.click(await screen.findByRole("button", { name: "Menu for Alpha" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Remove" }));
    await flush();
    expect(screen.getByText("Alpha")).toBeTruthy();
    expect(toasts.error.mock.calls).toEqual([["Failed to remove workspace"]]);

    api.deleteWorkspace.mockResolvedValueOnce(undefined);
    await userEvent.click(await screen.findByRole("button", { name: "Menu for Alpha" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Remove" }));
    await flush();
    expect(screen.queryByText("Alpha")).toBeNull();
    expect(toasts.success.mock.calls).toEqual([['Workspace "Alpha" removed']]);
  });
});

describe("avatar", () => {
  it("replaces every other search parameter by the account settings", async () => {
    const router = await start("/?keep=1&repo=r1");
    await userEvent.click(screen.getByRole("button", { name: "Account settings" }));
    expect(search(router)).toEqual({ settings: "account" });
  });
});

describe("search dialog", () => {
  async function openSearch() {
    api.listWorkspaces.mockResolvedValue([
      ws("w1", "Alpha", { isOnline: false }),
      ws("w2", "Beta"),
      ws("w3", "Beta", { projects: [{ repoId: "r1", provider: "github", fullName: "acme/web" }, { repoId: "r1", provider: "github", fullName: "acme/web" }] }),
    ]);
    const router = await start("/?keep=1");
    await screen.findByText("Alpha");
    fireEvent.keyDown(document, { key: "k", ctrlKey: true });
    const dialog = await screen.findByRole("dialog", { name: "Search projects and workspaces" });
    await act(() => new Promise((r) => requestAnimationFrame(() => r(null))));
    return { router, dialog, input: within(dialog).getByPlaceholderText("Search projects & workspaces...") };
  }

  it("opens empty with the focus in the input, counts every item, and closes on Escape", async () => {
    const { dialog, input } = await openSearch();
    expect((input as HTMLInputElement).value).toBe("");
    expect(document.activeElement).toBe(input);
    expect(within(dialog).getByText("Workspaces · 3")).toBeTruthy();
    expect(within(dialog).getByText("Projects · 2")).toBeTruthy();
    expect(within(dialog).getByText("4 active")).toBeTruthy();
    expect(within(dialog).getByText("Idle")).toBeTruthy();

    await userEvent.type(input, "web");
    expect(within(dialog).getByText("Workspaces · 3")).toBeTruthy();
    expect(within(dialog).getByText("Projects · 2")).toBeTruthy();
    expect(within(dialog).queryByText("acme/api")).toBeNull();

    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Search projects and workspaces" })).toBeNull();
  });

  it("shows the empty text with curly quotes and hides groups with no match", async () => {
    const { dialog, input } = await openSearch();
    await userEvent.type(input, "a.b");
    expect(within(dialog).getByText("No projects or workspaces match “a.b”.")).toBeTruthy();
    expect(within(dialog).queryByText(/Workspaces ·/)).toBeNull();
  });

  it("Ctrl+R refreshes the repositories with the reload prevented", async () => {
    await openSearch();
    api.listRepos.mockClear();
    const event = new KeyboardEvent("keydown", { key: "r", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => void document.activeElement!.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(api.listRepos).toHaveBeenCalledWith(true);
  });

  it("the arrow keys skip offline items; Enter opens the selected one by its id", async () => {
    const { router, dialog } = await openSearch();
    const selected = () => dialog.querySelector("[role=option][data-selected]")?.getAttribute("data-value");
    expect(selected()).toBe("workspace:w2");
    await userEvent.keyboard("{ArrowDown}");
    expect(selected()).toBe("workspace:w3");
    await userEvent.keyboard("{ArrowUp}{ArrowUp}");
    expect(selected()).toBe("workspace:w2");
    await userEvent.keyboard("{ArrowDown}{ArrowDown}{Enter}");
    await flush();
    expect(screen.queryByRole("dialog", { name: "Search projects and workspaces" })).toBeNull();
    expect(router.state.location.pathname).toBe("/");
    expect(search(router)).toMatchObject({ keep: "1", dialog: "create-workspace", repo: "r1" });
  });

  it("closes on a backdrop click", async () => {
    const { dialog } = await openSearch();
    fireEvent.pointerDown(dialog.parentElement!);
    await flush();
    expect(screen.queryByRole("dialog", { name: "Search projects and workspaces" })).toBeNull();
  });
});
