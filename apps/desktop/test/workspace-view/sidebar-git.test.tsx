// The Git sidebar wired to the Git slice against the daemon stand-in on loopback, on two real
// clones of bare remotes: the requests each operation sends across projects, its toasts, the
// reloads, and the failing rows through the stand-in's scripted answers.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { toast } from "@quillbeck/ui";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { APP_ORIGIN, DaemonSandbox, daemonBinary, freePort, repoRoot } from "@quillbeck/standin-daemon";
import { bareRemote, creationMessage, gitIn } from "../../../../standins/daemon/test/workspace-env.ts";
import { GitGraph } from "../../src/components/workspace/git-graph";
import { GitView } from "../../src/components/workspace/git-view";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDevicesStore } from "../../src/stores/devices";
import { createWorkspaceViewStore } from "../../src/stores/workspace-view/store";
import type { WorkspaceViewStore } from "../../src/stores/workspace-view/types";

let s: DaemonSandbox;
let base: string;
let root: string;
const WS = randomUUID();
let errors: MockInstance;
let successes: MockInstance;

const admin = (path: string, init: { method?: string; body?: object } = {}) =>
  fetch(base + path, {
    method: init.method ?? (init.body ? "POST" : "GET"),
    headers: { origin: APP_ORIGIN, authorization: `Bearer ${s.secret()}`, "content-type": "application/json" },
    body: init.body && JSON.stringify(init.body),
  });
type Recorded = { method: string; path: string; query: string };
const requests = async (path?: string) =>
  ((await (await admin("/internal/test/requests")).json()) as { requests: Recorded[] }).requests.filter((r) => (path ? r.path === path : r.path.startsWith("/git/")));
const answerNext = async (path: string, status: number, body: unknown) =>
  expect((await admin("/internal/test/next-answer", { body: { path, status, body: typeof body === "string" ? body : JSON.stringify(body) } })).status).toBe(204);
const git = (project: string, ...args: string[]) => gitIn(join(root, project), ...args);

beforeAll(async () => {
  if (!existsSync(daemonBinary)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  s = new DaemonSandbox();
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const r = await s.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
  const tmp = mkdtempSync(join(tmpdir(), "qb-sidebar-git-"));
  const api = bareRemote(tmp, "api", { "a.txt": "one\n" });
  const web = bareRemote(tmp, "web", { "w.txt": "two\n" });
  const seeded = await admin("/internal/test/workspaces", { body: creationMessage(WS, "owner-1", [{ name: "api", bare: api }, { name: "web", bare: web }]) });
  const text = await seeded.text();
  expect(seeded.status, text).toBe(200);
  root = (JSON.parse(text) as { path: string }).path;
  // The app's requests carry the app's origin, as the webview sends it.
  const realFetch = globalThis.fetch;
  vi.stubGlobal("fetch", (input: RequestInfo | URL, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    if (!headers.has("origin")) headers.set("origin", APP_ORIGIN);
    return realFetch(input, { ...init, headers });
  });
  useDevicesStore.setState({ localDeviceId: "local", devices: [], entries: {} });
  useDaemonStore.setState({ status: { installed: true, running: true, port, installedVersion: "0.8.52" }, fetchUpdateStatus: async () => {} } as never);
}, 60_000);
beforeEach(async () => {
  errors = vi.spyOn(toast, "error").mockImplementation(() => "");
  successes = vi.spyOn(toast, "success").mockImplementation(() => "");
  await admin("/internal/test/requests", { method: "DELETE" });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await s?.dispose();
});

/** The Git view as the page wires it. */
async function mount(): Promise<WorkspaceViewStore> {
  const store = createWorkspaceViewStore(WS, "local");
  await store.getState().loadGit();
  render(<GitView store={store} projectPaths={["api", "web"]} selectedFile={null} onSelectChange={() => {}} onOpenFile={() => {}} />);
  return store;
}

const user = () => userEvent.setup();
async function pick(item: string) {
  const u = user();
  await u.click(screen.getByRole("button", { name: "More actions" }));
  await u.click(await screen.findByRole("menuitem", { name: item }));
}

describe("commit and amend across projects", () => {
  it("commits only the project with staged changes, toasts the first line and clears the box", async () => {
    writeFileSync(join(root, "web", "w.txt"), "changed\n");
    git("web", "add", "w.txt");
    writeFileSync(join(root, "api", "a.txt"), "unstaged\n");
    await mount();
    expect(screen.getByText("Staged Changes (1)")).toBeTruthy();
    expect(screen.getByText("Changes (1)")).toBeTruthy();
    const box = screen.getByPlaceholderText("Commit message...") as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: "Fix A\n\nwith a body" } });
    await user().click(screen.getByRole("button", { name: "Commit" }));
    await waitFor(() => expect(successes).toHaveBeenCalledWith("Committed: Fix A"));
    expect(box.value).toBe("");
    expect((await requests("/git/commit")).length).toBe(1);
    expect(git("web", "log", "-1", "--format=%B").trim()).toBe("Fix A\n\nwith a body");
    expect(git("api", "log", "--format=%s").trim()).toBe("initial");
    await waitFor(() => expect(screen.getByText("Staged Changes (0)")).toBeTruthy());
    git("api", "checkout", "--", "a.txt");
  });

  it("fills a blank box from the first project's last message on ticking Amend, and amends every project", async () => {
    await mount();
    await user().click(screen.getByRole("checkbox", { name: "Amend" }));
    const box = screen.getByPlaceholderText("Commit message...") as HTMLTextAreaElement;
    await waitFor(() => expect(box.value).toBe("initial"));
    expect((await requests("/git/last-commit-message"))[0]!.query).toMatch(/^base=%2F/);
    fireEvent.change(box, { target: { value: "Reworded" } });
    await user().click(screen.getByRole("button", { name: "Amend" }));
    await waitFor(() => expect(successes).toHaveBeenCalledWith("Amended: Reworded"));
    expect((await requests("/git/amend")).length).toBe(2);
    expect(git("api", "log", "-1", "--format=%s").trim()).toBe("Reworded");
    expect((screen.getByRole("checkbox", { name: "Amend" }) as HTMLInputElement).checked).toBe(false);
  });
});

describe("failures across projects", () => {
  it.each([
    ["an error", { success: false, error: "rejected" }, "Push failed: rejected"],
    ["no error", { success: false }, "Push failed: push failed"],
  ])("push where the first project answers %s still pushes the second, with no success toast", async (_, body, text) => {
    await mount();
    await answerNext("/git/push", 200, body);
    await pick("Push");
    await waitFor(() => expect(errors).toHaveBeenCalledWith(text));
    await waitFor(async () => expect((await requests("/git/push")).length).toBe(2));
    expect(errors).toHaveBeenCalledTimes(1);
    expect(successes).not.toHaveBeenCalled();
  });

  it("stops undo at the first failure without a reload", async () => {
    await mount();
    await admin("/internal/test/requests", { method: "DELETE" });
    await answerNext("/git/undo-commit", 409, "the first commit cannot be undone");
    await pick("Undo Last Commit");
    await waitFor(() => expect(errors).toHaveBeenCalledWith(expect.stringMatching(/^Undo failed: .*the first commit cannot be undone$/)));
    expect(errors).toHaveBeenCalledTimes(1);
    expect((await requests("/git/undo-commit")).length).toBe(1);
    expect(await requests("/git/status-multi")).toEqual([]);
  });

  it.each([
    [{ failedStep: "pull", error: "conflict" }, "Sync failed at pull: conflict"],
    [{ error: "offline" }, "Sync failed: offline"],
  ])("sync answering %j toasts %s and stops", async (body, text) => {
    await mount();
    await answerNext("/git/sync", 200, body);
    await user().click(screen.getByRole("button", { name: "Sync" }));
    await waitFor(() => expect(errors).toHaveBeenCalledWith(text));
    expect((await requests("/git/sync")).length).toBe(1);
  });
});

describe("status patches", () => {
  it("patches named projects only, null as empty, and ignores unknown names and bad messages", async () => {
    const store = createWorkspaceViewStore(WS, "local");
    await store.getState().loadGit();
    const before = store.getState().gitProjects;
    const invalidate = vi.fn();
    store.setState({ invalidateQuickOpenCache: invalidate });
    store.getState().updateChanges({ nowhere: [{ path: "x", status: "modified", staged: false }] });
    expect(store.getState().gitProjects).toBe(before);
    // the quick-open list is dropped all the same
    expect(invalidate).toHaveBeenCalledTimes(1);
    store.getState().updateChanges("not an object");
    expect(store.getState().gitProjects).toBe(before);
    store.getState().updateChanges({ api: [{ path: "n.txt", status: "untracked", staged: false }, { bad: 1 }], web: null });
    const after = store.getState().gitProjects;
    expect(after).not.toBe(before);
    expect(after.map((p) => [p.name, p.changes.map((c) => c.path)])).toEqual([
      ["api", ["n.txt"]],
      ["web", []],
    ]);
  });
});

describe("commit graph", () => {
  // jsdom lays nothing out: give the virtualised list a height to fill.
  beforeEach(() => {
    vi.spyOn(Element.prototype, "clientHeight", "get").mockReturnValue(400);
    vi.spyOn(Element.prototype, "clientWidth", "get").mockReturnValue(300);
  });
  const subjects = () => screen.queryAllByText(/^(initial|Reworded|Side only|Fix A)$/).map((e) => e.textContent);

  it("names the current branch, drops a reply for a filter no longer selected, and keeps its rows on a failure", async () => {
    git("api", "branch", "-f", "side");
    gitIn(join(root, "api"), "-c", "user.name=F", "-c", "user.email=f@example.com", "commit", "-q", "--allow-empty", "-m", "Side only", "--no-verify");
    git("api", "update-ref", "refs/heads/side", "HEAD");
    git("api", "reset", "-q", "--soft", "HEAD~1");
    render(<GitGraph projectPath="api" />);
    expect(screen.getByText("Loading history...")).toBeTruthy();
    const headButton = await screen.findByRole("button", { name: "main" });
    await waitFor(() => expect(document.querySelectorAll("[data-slot=git-graph-row]").length).toBeGreaterThan(0));
    expect(subjects()).not.toContain("Side only");
    fireEvent.click(screen.getByRole("button", { name: "All Branches" }));
    fireEvent.click(headButton);
    await waitFor(async () => expect((await requests("/git/log-graph")).length).toBe(3));
    await new Promise((ok) => setTimeout(ok, 100));
    expect(subjects()).not.toContain("Side only");
    expect((await requests("/git/log-graph")).map((r) => r.query)).toEqual(["base=api&limit=100&ref=HEAD", "base=api&limit=100&ref=all", "base=api&limit=100&ref=HEAD"]);
    const before = subjects();
    await answerNext("/git/log-graph", 500, "broken");
    fireEvent.click(screen.getByRole("button", { name: "All Branches" }));
    await waitFor(async () => expect((await requests("/git/log-graph")).length).toBe(4));
    await new Promise((ok) => setTimeout(ok, 100));
    expect(subjects()).toEqual(before);
    fireEvent.click(screen.getByRole("button", { name: "main" }));
    await answerNext("/git/log-graph", 200, []);
    fireEvent.click(screen.getByRole("button", { name: "All Branches" }));
    await screen.findByText("No commits found");
    git("api", "branch", "-D", "side");
  });
});
