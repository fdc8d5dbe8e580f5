// The workspace list against the cloud stand-in: loads, the optimistic changes and their undoing,
// opening a workspace, and the frames of the cloud WebSocket.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { call, fail, onboardedAccount, push, recordRequests, signInAs, until, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});
const toasts = vi.hoisted(() => [] as string[]);
vi.mock("@quillbeck/ui", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@quillbeck/ui")>()),
  toast: { error: (title: string) => void toasts.push(title), success: () => {}, info: () => {}, warning: () => {}, dismiss: () => {} },
}));

import { useCloudWsStore } from "../../src/stores/cloud-ws";
import { useWorkspacesStore } from "../../src/stores/workspaces";

const store = () => useWorkspacesStore.getState();
let owner: Account & { teamId: string; deviceId: string };

async function createWorkspace(name: string) {
  const body = await call(
    "POST",
    "/workspaces",
    {
      name,
      deviceId: owner.deviceId,
      projects: [{ repoId: "github:81234501", provider: "github", fullName: "quillbeck-demo/web-app", branch: "main" }],
    },
    owner,
  );
  return body.workspace as { id: string; name: string };
}

beforeAll(async () => {
  owner = await onboardedAccount();
  await signInAs(owner);
});
beforeEach(() => {
  useWorkspacesStore.setState({ workspaces: [], loading: false, error: null, loadedAt: null, joinError: null });
  toasts.length = 0;
});
afterEach(async () => {
  await call("DELETE", "/__test/fail");
});

describe("loading the workspace list", () => {
  it("hydrates once, refreshes every time, and keeps the list when a load fails", async () => {
    const a = await createWorkspace("alpha");
    const rec = recordRequests();
    try {
      await Promise.all([store().hydrate(), store().hydrate()]);
      await store().hydrate();
      expect(rec.requests).toEqual(["GET /workspaces"]);
      expect(store().workspaces.map((w) => w.id)).toContain(a.id);
      expect(store().loadedAt).not.toBeNull();

      await fail("GET", "/workspaces", 503);
      await store().refresh();
      expect(store()).toMatchObject({ loading: false, error: "listWorkspaces 503" });
      expect(store().workspaces.map((w) => w.id)).toContain(a.id);

      await store().refresh();
      expect(store().error).toBeNull();
      expect(rec.requests).toEqual(["GET /workspaces", "GET /workspaces", "GET /workspaces"]);
    } finally {
      rec.stop();
    }
  });

  it("records the failure of the first load and stays loadable", async () => {
    await fail("GET", "/workspaces", 500);
    await store().hydrate();
    expect(store()).toMatchObject({ error: "listWorkspaces 500", loadedAt: null, workspaces: [] });
    await store().hydrate();
    expect(store().error).toBeNull();
    expect(store().loadedAt).not.toBeNull();
  });

  it("add puts a workspace first without a duplicate", async () => {
    await store().hydrate();
    const [first] = store().workspaces;
    const others = store().workspaces.length;
    store().add({ ...first!, name: "moved" });
    expect(store().workspaces).toHaveLength(others);
    expect(store().workspaces[0]).toMatchObject({ id: first!.id, name: "moved" });
  });
});

describe("optimistic changes", () => {
  it("renames at once and keeps the name the cloud service accepted", async () => {
    const w = await createWorkspace("to-rename");
    await store().hydrate();
    const pending = store().rename(w.id, "renamed");
    expect(store().workspaces.find((x) => x.id === w.id)?.name).toBe("renamed");
    await pending;
    const listed = await call("GET", "/workspaces", undefined, owner);
    expect(listed.workspaces.find((x: any) => x.id === w.id).name).toBe("renamed");
    expect(toasts).toEqual([]);
  });

  it("undoes a refused rename, model change or removal, with a toast, and passes the failure on", async () => {
    const w = await createWorkspace("kept");
    await store().refresh();
    const position = store().workspaces.findIndex((x) => x.id === w.id);

    await fail("PATCH", "/workspaces/:workspaceId", 500, { times: 2 });
    await expect(store().rename(w.id, "refused")).rejects.toThrow("patch failed: 500");
    expect(store().workspaces.find((x) => x.id === w.id)?.name).toBe("kept");
    await expect(store().updateModel(w.id, "claude-opus-4-1")).rejects.toThrow("patch failed: 500");
    expect(store().workspaces.find((x) => x.id === w.id)?.claudeModel).toBeNull();

    await fail("DELETE", "/workspaces/:workspaceId", 403);
    await expect(store().remove(w.id)).rejects.toThrow("delete failed: 403");
    expect(store().workspaces.findIndex((x) => x.id === w.id)).toBe(position);
    expect(toasts).toEqual([
      "Could not rename the workspace",
      "Could not change the workspace's model",
      "Could not delete the workspace",
    ]);
    // The cloud service still has it as it was.
    const listed = await call("GET", "/workspaces", undefined, owner);
    expect(listed.workspaces.find((x: any) => x.id === w.id)).toMatchObject({ name: "kept" });
  });

  it("leaves the toast of a refusal to a caller that reports it itself", async () => {
    const w = await createWorkspace("quiet");
    await store().refresh();
    await fail("PATCH", "/workspaces/:workspaceId", 500, { times: 2 });
    await expect(store().rename(w.id, "refused", { quiet: true })).rejects.toThrow("patch failed: 500");
    await expect(store().updateModel(w.id, "claude-opus-4-1", { quiet: true })).rejects.toThrow("patch failed: 500");
    await fail("DELETE", "/workspaces/:workspaceId", 403);
    await expect(store().remove(w.id, { quiet: true })).rejects.toThrow("delete failed: 403");
    expect(store().workspaces.find((x) => x.id === w.id)).toMatchObject({ name: "quiet", claudeModel: null });
    expect(toasts).toEqual([]);
  });

  it("keeps a newer rename when an older one is refused", async () => {
    const w = await createWorkspace("first");
    await store().refresh();
    await fail("PATCH", "/workspaces/:workspaceId", 500, { delayMs: 200 });
    const refused = store().rename(w.id, "second");
    const accepted = store().rename(w.id, "third");
    await expect(refused).rejects.toThrow();
    await accepted;
    expect(store().workspaces.find((x) => x.id === w.id)?.name).toBe("third");
  });

  it("removes at once and for good when the cloud service accepts", async () => {
    const w = await createWorkspace("doomed");
    await store().refresh();
    const pending = store().remove(w.id);
    expect(store().workspaces.some((x) => x.id === w.id)).toBe(false);
    await pending;
    await store().refresh();
    expect(store().workspaces.some((x) => x.id === w.id)).toBe(false);
  });
});

describe("join", () => {
  it("navigates on a session, and records the refusal or failure otherwise", async () => {
    const w = await createWorkspace("to-open");
    const navigate = vi.fn();
    await store().join(w.id, navigate);
    expect(navigate).toHaveBeenCalledWith(`/workspaces/${w.id}`);
    expect(store()).toMatchObject({ joiningWorkspaceId: null, joinError: null });

    await fail("POST", "/workspaces/:workspaceId/sessions", 409, { body: { error: "push_access_failed", failures: [] } });
    navigate.mockClear();
    await store().join(w.id, navigate);
    expect(navigate).not.toHaveBeenCalled();
    expect(store()).toMatchObject({ joiningWorkspaceId: null, joinError: "push_access_failed" });

    await fail("POST", "/workspaces/:workspaceId/sessions", 500);
    await store().join(w.id, navigate);
    expect(store()).toMatchObject({ joiningWorkspaceId: null, joinError: "open failed: 500" });
  });
});

describe("cloud WebSocket frames", () => {
  afterEach(() => useCloudWsStore.getState().disconnect());

  it("refreshes after authentication and on workspace:sync, and sets the setup status of setup frames", async () => {
    const w = await createWorkspace("pushed");
    useCloudWsStore.getState().connect();
    // The refresh after "auth:result" loads the list without any screen asking.
    await until(() => store().workspaces.some((x) => x.id === w.id), "the refresh after authentication");

    const later = await createWorkspace("created elsewhere");
    // Creation pushes "workspace:sync" to the team.
    await until(() => store().workspaces.some((x) => x.id === later.id), "the refresh on workspace:sync");

    const rec = recordRequests();
    try {
      await push({ type: "workspace:setup:failed", workspaceId: w.id, error: "clone failed" }, { userId: owner.uid });
      await until(() => store().workspaces.find((x) => x.id === w.id)?.setupStatus === "failed", "setup:failed");
      await push({ type: "workspace:setup:ready", workspaceId: w.id }, { userId: owner.uid });
      await until(() => store().workspaces.find((x) => x.id === w.id)?.setupStatus === "ready", "setup:ready");
      expect(rec.requests).toEqual([]);
    } finally {
      rec.stop();
    }
  });
});
