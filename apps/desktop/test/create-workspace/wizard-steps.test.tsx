// The wizard's steps in jsdom: step 2's suggestions and draft saves (fake timers), step 3's
// visibility and keyboard focus, and opening with a workspace to duplicate. The stores' loads are
// replaced by local state so the timings are the test's own.
import type { Device, UnifiedRepo, WorkspaceSummary } from "@quillbeck/protocol";
import { act, fireEvent, render, screen } from "@testing-library/react";
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
} from "@tanstack/react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CreateWorkspaceDialogContainer } from "../../src/components/create-workspace/create-workspace-dialog-container";
import { Step2ProjectSetup, type Step2Handle } from "../../src/components/create-workspace/step2-project-setup";
import { Step3AccessSharing } from "../../src/components/create-workspace/step3-access-sharing";
import { hashDraft } from "../../src/lib/env-text";
import { AUTOSAVE_DELAY_MS, useCreateWorkspaceStore } from "../../src/stores/create-workspace";
import { useDevicesStore } from "../../src/stores/devices";
import { useProjectConfigStore } from "../../src/stores/project-config";
import { useReposStore } from "../../src/stores/repositories";
import { useWorkspacesStore } from "../../src/stores/workspaces";

const repo = (n: number, name: string): UnifiedRepo => ({
  id: `github:${n}`,
  name,
  fullName: `acme/${name}`,
  provider: "github",
  cloneUrl: "",
  defaultBranch: "main",
});
const API = repo(1, "api");
const WEB = repo(2, "web");

const saves: string[] = [];
const realConfig = useProjectConfigStore.getState();
const realRepos = useReposStore.getState();

/** Loads give the saved drafts below; saves are recorded and mark the draft saved. */
function stubStores(saved: Record<string, { commands?: string[]; runtimes?: string[] }>, envFiles: Record<string, string[]> = {}) {
  useProjectConfigStore.setState({
    drafts: {},
    hydrate: async (repoId) => {
      const s = saved[repoId] ?? {};
      const fields = {
        setupCommands: (s.commands ?? []).map((cmd) => ({ id: crypto.randomUUID(), cmd })),
        runtimes: s.runtimes ?? [],
        services: [],
        devCommand: "",
        envVars: [],
      };
      useProjectConfigStore.getState().setDraft(repoId, { ...fields, originalHash: hashDraft(fields) });
    },
    save: async (repoId) => {
      saves.push(repoId);
      const draft = useProjectConfigStore.getState().drafts[repoId]!;
      useProjectConfigStore.getState().setDraft(repoId, { originalHash: hashDraft(draft) });
    },
  });
  useReposStore.setState({
    repos: [API, WEB],
    loading: false,
    hydrate: async () => {},
    refresh: async () => {},
    fetchBranches: async () => {},
    envFilesMap: {},
    fetchEnvFiles: async (repoId) => {
      useReposStore.setState((s) => ({
        envFilesMap: { ...s.envFilesMap, [repoId]: { files: envFiles[repoId] ?? [], loading: false } },
      }));
    },
  });
}

const device = (id: string, isOnline: boolean): Device =>
  ({ id, name: `Device ${id}`, os: "linux", isOnline, vmConfigs: [] }) as unknown as Device;

beforeEach(() => {
  saves.length = 0;
  useCreateWorkspaceStore.getState().reset();
});
afterEach(() => {
  vi.useRealTimers();
  useProjectConfigStore.setState({ hydrate: realConfig.hydrate, save: realConfig.save, drafts: {} });
  useReposStore.setState({
    hydrate: realRepos.hydrate,
    refresh: realRepos.refresh,
    fetchBranches: realRepos.fetchBranches,
    fetchEnvFiles: realRepos.fetchEnvFiles,
  });
});

async function renderStep2(saved: Parameters<typeof stubStores>[0], envFiles?: Record<string, string[]>) {
  stubStores(saved, envFiles);
  const wizard = useCreateWorkspaceStore.getState();
  wizard.toggleProject(API);
  const ref = { current: null as Step2Handle | null };
  render(<Step2ProjectSetup ref={ref} />);
  await act(async () => {});
  return ref;
}

describe("step 2", () => {
  it("suggests copying the first environment template present", async () => {
    vi.spyOn(globalThis, "fetch").mockRejectedValue(new Error("offline"));
    await renderStep2({}, { [API.id]: [".env.template", ".env.sample"] });
    expect(screen.getByRole("textbox", { name: "Command" })).toHaveProperty("value", "cp .env.sample .env");
  });

  it("saves an edited draft once, 1500 ms after the edit", async () => {
    vi.useFakeTimers();
    vi.spyOn(globalThis, "fetch").mockRejectedValue(new Error("offline"));
    await renderStep2({ [API.id]: { commands: ["npm ci"] } });
    fireEvent.change(screen.getByRole("textbox", { name: "Command" }), { target: { value: "pnpm i" } });
    act(() => vi.advanceTimersByTime(AUTOSAVE_DELAY_MS - 1));
    expect(saves).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(saves).toEqual([API.id]);
    act(() => vi.advanceTimersByTime(10 * AUTOSAVE_DELAY_MS));
    expect(saves).toEqual([API.id]);
  });

  it("commit 1 s after an edit saves at once, writes the entry and cancels the timer", async () => {
    vi.useFakeTimers();
    vi.spyOn(globalThis, "fetch").mockRejectedValue(new Error("offline"));
    const ref = await renderStep2({ [API.id]: { commands: ["npm ci"] } });
    fireEvent.change(screen.getByRole("textbox", { name: "Command" }), { target: { value: "pnpm i" } });
    act(() => vi.advanceTimersByTime(1000));
    act(() => ref.current!.commit());
    expect(saves).toEqual([API.id]);
    act(() => vi.advanceTimersByTime(10 * AUTOSAVE_DELAY_MS));
    expect(saves).toEqual([API.id]);
    expect(useCreateWorkspaceStore.getState().projects[0]).toMatchObject({
      setupCommands: ["pnpm i"],
      envContent: "",
      saveConfigToDefaults: true,
    });
  });
});

describe("step 3", () => {
  beforeEach(() => {
    vi.spyOn(globalThis, "fetch").mockRejectedValue(new Error("offline"));
  });

  it("with only offline devices shows nothing below the device picker", () => {
    useDevicesStore.setState({ devices: [device("a", false)], loading: false, loadedAt: 1, hydrate: async () => {} });
    render(<Step3AccessSharing />);
    expect(screen.getByText("Device")).toBeTruthy();
    expect(screen.queryByText("Claude Model")).toBeNull();
    expect(screen.queryByText("Permissions")).toBeNull();
  });

  it("Down, Up and Enter move the focus and toggle the focused switch", () => {
    useDevicesStore.setState({ devices: [device("a", true)], loading: false, loadedAt: 1, hydrate: async () => {} });
    render(<Step3AccessSharing />);
    const key = (k: string) => fireEvent.keyDown(document.body, { key: k });
    const focusedName = () => {
      const item = document.querySelector("[data-focused][role]");
      return item?.getAttribute("aria-label") ?? item?.textContent ?? "";
    };
    key("ArrowUp");
    expect(focusedName()).toBe("Device");
    for (let i = 0; i < 10; i++) key("ArrowDown");
    expect(focusedName()).toContain("Private workspace");
    key("Enter");
    expect(useCreateWorkspaceStore.getState().isPrivate).toBe(true);
    key("ArrowUp");
    key("ArrowUp");
    expect(focusedName()).toContain("Allow push");
    key("Enter");
    expect(useCreateWorkspaceStore.getState().allowPush).toBe(false);
    key("ArrowUp");
    key("ArrowUp");
    key("Enter");
    expect(useCreateWorkspaceStore.getState().claudeSource).toBe("owner");
    key("ArrowDown");
    key("Enter");
    expect(useCreateWorkspaceStore.getState().claudeSource).toBe("own");
    fireEvent.keyDown(document.body, { key: "Enter", metaKey: true });
    expect(useCreateWorkspaceStore.getState().claudeSource).toBe("own");
  });
});

/** The container under a one-route router at `search`. */
async function renderContainer(search: string) {
  const root = createRootRoute({
    component: () => {
      const s = index.useSearch() as { dialog?: string; repo?: string; duplicate?: string };
      return <CreateWorkspaceDialogContainer open={s.dialog === "create-workspace"} repo={s.repo} duplicate={s.duplicate} />;
    },
  });
  const index = createRoute({ getParentRoute: () => root, path: "/" });
  const router = createRouter({
    routeTree: root.addChildren([index]),
    history: createMemoryHistory({ initialEntries: [`/${search}`] }),
  });
  render(<RouterProvider router={router} />);
  await act(() => router.load());
  return router;
}

describe("the container", () => {
  beforeEach(() => {
    vi.spyOn(globalThis, "fetch").mockRejectedValue(new Error("offline"));
    useDevicesStore.setState({ devices: [device("a", false)], loading: false, loadedAt: 1, refresh: async () => {}, hydrate: async () => {} });
  });

  it("duplicating skips a project whose repository is no longer listed and starts on step 2", async () => {
    stubStores({ [WEB.id]: { commands: ["make"], runtimes: ["go"] } });
    const source = {
      id: "w1",
      name: "gone+web",
      projects: [
        { repoId: "github:99", provider: "github", fullName: "acme/gone" },
        { repoId: WEB.id, provider: "github", fullName: WEB.fullName },
      ],
    } as unknown as WorkspaceSummary;
    useWorkspacesStore.setState({ workspaces: [source], loadedAt: 1 });
    await renderContainer("?dialog=create-workspace&duplicate=w1");
    await act(async () => {});
    const { projects, currentStep } = useCreateWorkspaceStore.getState();
    expect(currentStep).toBe(2);
    expect(projects).toEqual([expect.objectContaining({ repoId: WEB.id, branch: "main", runtimes: ["go"], setupCommands: ["make"] })]);
    expect(projects[0]).not.toHaveProperty("envContent");
  });

  it("on step 3 with only offline devices Create is disabled; closing drops the wizard's parameters", async () => {
    stubStores({});
    const router = await renderContainer("?dialog=create-workspace&repo=github%3A1&keep=abc");
    await act(async () => {});
    expect(useCreateWorkspaceStore.getState().projects.map((p) => p.repoId)).toEqual([API.id]);
    act(() => useCreateWorkspaceStore.getState().setStep(3));
    expect(screen.getByRole("button", { name: "Create Workspace" }).getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await act(async () => {});
    expect(router.state.location.search).toEqual({ keep: "abc" });
  });
});
