// The workspaces of the signed-in user's team. Renames, model changes and removals show at once
// and then go to the cloud service; one the service refuses is undone (with a toast) and its
// failure passed on. The cloud WebSocket keeps the list fresh.
import type { WorkspaceSummary } from "@quillbeck/protocol";
import { toast } from "@quillbeck/ui";
import { create } from "zustand";
import { deleteWorkspace, listWorkspaces, openWorkspace, patchWorkspaceSettings } from "../lib/api";
import { addAuthenticatedListener, useCloudWsStore, type CloudFrame } from "./cloud-ws";
import { failureText, onUserChange, sameUser, userScope } from "./user-scope";

export interface ChangeOpts {
  /** The caller reports a refusal itself: no "Could not …" toast. */
  quiet?: boolean;
}

export interface WorkspacesState {
  workspaces: WorkspaceSummary[];
  loading: boolean;
  error: string | null;
  loadedAt: number | null;
  /** The workspace whose opening is in progress. */
  joiningWorkspaceId: string | null;
  /** Why the last opening failed. */
  joinError: string | null;
  hydrate(): Promise<void>;
  refresh(): Promise<void>;
  add(workspace: WorkspaceSummary): void;
  rename(id: string, name: string, opts?: ChangeOpts): Promise<void>;
  updateModel(id: string, model: string | null, opts?: ChangeOpts): Promise<void>;
  remove(id: string, opts?: ChangeOpts): Promise<void>;
  join(workspaceId: string, navigate: (to: string) => unknown): Promise<void>;
}

const initial = {
  workspaces: [] as WorkspaceSummary[],
  loading: false,
  error: null as string | null,
  loadedAt: null as number | null,
  joiningWorkspaceId: null as string | null,
  joinError: null as string | null,
};

export const useWorkspacesStore = create<WorkspacesState>()((set, get) => {
  async function load(fallback: string): Promise<void> {
    const scope = userScope();
    set({ loading: true, error: null });
    try {
      const workspaces = await listWorkspaces();
      if (sameUser(scope)) set({ workspaces, loading: false, loadedAt: Date.now() });
    } catch (e) {
      if (sameUser(scope)) set({ loading: false, error: failureText(e, fallback) });
    }
  }

  /** Changes one workspace at once; undoes the change when `send` fails (unless it was changed again). */
  async function optimistic<K extends "name" | "claudeModel">(
    id: string,
    field: K,
    value: WorkspaceSummary[K],
    send: () => Promise<void>,
    what: string,
    opts: ChangeOpts = {},
  ): Promise<void> {
    const scope = userScope();
    const before = get().workspaces.find((w) => w.id === id);
    set({ workspaces: get().workspaces.map((w) => (w.id === id ? { ...w, [field]: value } : w)) });
    try {
      await send();
    } catch (e) {
      if (before && sameUser(scope)) {
        set({
          workspaces: get().workspaces.map((w) =>
            w.id === id && w[field] === value ? { ...w, [field]: before[field] } : w,
          ),
        });
        if (!opts.quiet) {
          toast.error(`Could not ${what}`, { description: failureText(e, "The cloud service refused the change.") });
        }
      }
      throw e;
    }
  }

  return {
    ...initial,

    async hydrate() {
      const { loading, loadedAt } = get();
      if (loading || loadedAt !== null) return;
      await load("load failed");
    },

    refresh: () => load("refresh failed"),

    add(workspace) {
      set({ workspaces: [workspace, ...get().workspaces.filter((w) => w.id !== workspace.id)] });
    },

    rename: (id, name, opts) =>
      optimistic(id, "name", name, () => patchWorkspaceSettings(id, { name }), "rename the workspace", opts),

    updateModel: (id, model, opts) =>
      optimistic(
        id,
        "claudeModel",
        model,
        () => patchWorkspaceSettings(id, { claudeModel: model }),
        "change the workspace's model",
        opts,
      ),

    async remove(id, opts = {}) {
      const scope = userScope();
      const list = get().workspaces;
      const index = list.findIndex((w) => w.id === id);
      const removed = index >= 0 ? list[index] : undefined;
      set({ workspaces: list.filter((w) => w.id !== id) });
      try {
        await deleteWorkspace(id);
      } catch (e) {
        const now = get().workspaces;
        if (removed && sameUser(scope) && !now.some((w) => w.id === id)) {
          const at = Math.min(index, now.length);
          set({ workspaces: [...now.slice(0, at), removed, ...now.slice(at)] });
          if (!opts.quiet) {
            toast.error("Could not delete the workspace", {
              description: failureText(e, "The cloud service refused the change."),
            });
          }
        }
        throw e;
      }
    },

    async join(workspaceId, navigate) {
      set({ joiningWorkspaceId: workspaceId, joinError: null });
      try {
        const result = await openWorkspace(workspaceId, {});
        if ("workspaceSessionId" in result && result.workspaceSessionId) {
          await navigate(`/workspaces/${workspaceId}`);
        } else {
          const error = (result as { error?: unknown }).error;
          set({ joinError: typeof error === "string" && error ? error : "join failed" });
        }
      } catch (e) {
        set({ joinError: failureText(e, "join failed") });
      } finally {
        set({ joiningWorkspaceId: null });
      }
    },
  };
});

onUserChange(() => useWorkspacesStore.setState({ ...initial }));

function onFrame(frame: CloudFrame): void {
  const store = useWorkspacesStore.getState();
  switch (frame.type) {
    case "workspace:sync":
    case "workspace:deleted":
      void store.refresh();
      return;
    case "workspace:setup:ready":
    case "workspace:setup:failed": {
      const id = frame.workspaceId;
      if (typeof id !== "string" || !id) return;
      const setupStatus = frame.type === "workspace:setup:ready" ? "ready" : "failed";
      useWorkspacesStore.setState({
        workspaces: store.workspaces.map((w) => (w.id === id ? { ...w, setupStatus } : w)),
      });
      return;
    }
  }
}

useCloudWsStore.getState().addListener(onFrame);
addAuthenticatedListener(() => useWorkspacesStore.getState().refresh());
