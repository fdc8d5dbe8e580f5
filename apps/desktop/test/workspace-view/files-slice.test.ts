// The files slice against the daemon stand-in on loopback, on a seeded workspace: hidden names
// and the order of a listing, the first load from the stored layout (depth first, one listing at
// a time), refreshes and toggles, and the file operations with the requests the daemon recorded.
import { randomUUID } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { APP_ORIGIN, type DaemonSandbox } from "@quillbeck/standin-daemon";
import { bareRemote, creationMessage } from "../../../../standins/daemon/test/workspace-env";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDevicesStore } from "../../src/stores/devices";
import { layoutStorageKey, type FileNode } from "../../src/stores/workspace-view/files-slice";
import { createWorkspaceViewStore } from "../../src/stores/workspace-view/store";
import { installDaemon, type InstalledDaemon } from "./installed-daemon";

let s: DaemonSandbox;
let base: string;
let root: string;
const WS = randomUUID();

let admin: InstalledDaemon["admin"];
interface Recorded {
  method: string;
  path: string;
  query: string;
}
const recorded = async () => ((await (await admin("/internal/test/requests")).json()) as { requests: Recorded[] }).requests.filter((r) => r.path.startsWith("/files"));
const listed = async () => (await recorded()).filter((r) => r.method === "GET" && r.path === "/files").map((r) => new URLSearchParams(r.query).get("path"));
const names = (nodes: FileNode[]) => nodes.map((n) => n.name);
const at = (nodes: FileNode[], path: string) => path.split("/").reduce<FileNode | undefined>((n, name) => (n ? n.children : nodes)?.find((c) => c.name === name), undefined);

beforeAll(async () => {
  ({ sandbox: s, base, admin } = await installDaemon());
  const api = bareRemote(s.root, "api", { "CLAUDE.md": "# api\n", "src/main.ts": "x\n", "src/deep/d.ts": "d\n", "lib/l.ts": "l\n" });
  const seeded = await admin("/internal/test/workspaces", { body: creationMessage(WS, "owner-1", [{ name: "api", bare: api }]) });
  const text = await seeded.text();
  expect(seeded.status, text).toBe(200);
  root = (JSON.parse(text) as { path: string }).path;
  writeFileSync(join(root, "CLAUDE.md"), "# top\n");
  writeFileSync(join(root, "b"), "b\n");
  writeFileSync(join(root, "a"), "a\n");
  mkdirSync(join(root, "A"));
  mkdirSync(join(root, "empty"));
  // The daemon serves the app's origin only; Node's fetch sends none of its own.
  const real = globalThis.fetch;
  vi.stubGlobal("fetch", (input: RequestInfo | URL, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    if (!headers.has("origin")) headers.set("origin", APP_ORIGIN);
    return real(input, { ...init, headers });
  });
  useDevicesStore.setState({ localDeviceId: "local" });
  useDaemonStore.setState({ status: { installed: true, running: true, port: Number(new URL(base).port), installedVersion: "0.8.52" } } as never);
}, 60_000);
beforeEach(async () => {
  localStorage.clear();
  await admin("/internal/test/requests", { method: "DELETE" });
});
afterEach(() => vi.restoreAllMocks());
afterAll(async () => {
  vi.unstubAllGlobals();
  await s?.dispose();
});

const store = () => createWorkspaceViewStore(WS, "local");

describe("listing and loading", () => {
  it("hides the bookkeeping everywhere and CLAUDE.md at the top only; folders first, then by name", async () => {
    const st = store();
    await st.getState().loadFileTree();
    expect(names(st.getState().fileTree)).toEqual(["A", "api", "empty", "a", "b"]);
    await st.getState().toggleDir("api");
    expect(names(at(st.getState().fileTree, "api")!.children!)).toEqual(["lib", "src", "CLAUDE.md"]);
    expect(JSON.stringify(st.getState().fileTree)).not.toContain(".quillbeck-workspace");
  });

  it("reopens the stored folders depth first, one listing at a time; a refresh keeps only folders open all the way up", async () => {
    localStorage.setItem(layoutStorageKey(WS), JSON.stringify({ expandedDirs: ["api/src/deep", "api", "api/src", "api/lib"] }));
    let inFlight = 0;
    let most = 0;
    const real = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (...args) => {
      most = Math.max(most, ++inFlight);
      try {
        return await real(...args);
      } finally {
        inFlight--;
      }
    });
    const st = store();
    await st.getState().loadFileTree();
    expect(most).toBe(1);
    expect(await listed()).toEqual(["", "api", "api/lib", "api/src", "api/src/deep"]);
    expect(at(st.getState().fileTree, "api/src/deep")).toMatchObject({ expanded: true, children: [{ name: "d.ts" }] });

    await st.getState().toggleDir("api");
    await admin("/internal/test/requests", { method: "DELETE" });
    await st.getState().refreshFileTree();
    expect(await listed()).toEqual([""]);
    expect(at(st.getState().fileTree, "api")!.expanded).not.toBe(true);
    expect(at(st.getState().fileTree, "api")!.children).toEqual([]);
  });

  it("opens the stored folders on a refresh before the first listing, as a device connecting with the page asks", async () => {
    localStorage.setItem(layoutStorageKey(WS), JSON.stringify({ expandedDirs: ["api", "api/src"] }));
    const st = store();
    await st.getState().refreshFileTree();
    expect(at(st.getState().fileTree, "api/src")).toMatchObject({ expanded: true, children: [{ name: "deep" }, { name: "main.ts" }] });
    await st.getState().refreshFileTree();
    expect(at(st.getState().fileTree, "api/src")!.expanded).toBe(true);
  });

  it.each(["{not json", JSON.stringify({ expandedDirs: "api" }), JSON.stringify([1])])("counts the stored layout %j as none", async (raw) => {
    localStorage.setItem(layoutStorageKey(WS), raw);
    const st = store();
    await st.getState().loadFileTree();
    expect(await listed()).toEqual([""]);
    expect(st.getState().fileTree.length).toBeGreaterThan(0);
  });

  it("lists an empty folder on every opening, and a loaded one only once", async () => {
    const st = store();
    await st.getState().loadFileTree();
    for (let i = 0; i < 2; i++) {
      await st.getState().toggleDir("empty");
      await st.getState().toggleDir("empty");
      await st.getState().toggleDir("api");
      await st.getState().toggleDir("api");
    }
    expect((await listed()).filter((p) => p === "empty")).toHaveLength(2);
    expect((await listed()).filter((p) => p === "api")).toHaveLength(1);
  });

  it("lets a toggle listing that ends after a refresh set the folder's children", async () => {
    const st = store();
    await st.getState().loadFileTree();
    // Hold the reply to the toggle's listing of "api" until a refresh (which lists the folder
    // too, since it shows open at once) has finished.
    let release!: () => void;
    let apiListings = 0;
    const held = new Promise<void>((ok) => (release = ok));
    const stubbed = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      if (String(input).endsWith("path=api") && apiListings++ === 0) await held;
      return stubbed(input, init);
    });
    const toggling = st.getState().toggleDir("api");
    writeFileSync(join(root, "api", "late.txt"), "");
    await st.getState().refreshFileTree();
    expect(names(at(st.getState().fileTree, "api")!.children!)).toContain("late.txt");
    unlinkSync(join(root, "api", "late.txt"));
    release();
    await toggling;
    // The toggle's listing, made once the new file was gone again, came last and set the children.
    expect(at(st.getState().fileTree, "api")!.expanded).toBe(true);
    expect(names(at(st.getState().fileTree, "api")!.children!)).toEqual(["lib", "src", "CLAUDE.md"]);
  });

  it("gives an empty folder for a listing that fails or is not a list", async () => {
    const st = store();
    await st.getState().loadFileTree();
    await admin("/internal/test/next-answer", { body: { path: "/files", status: 200, body: '{"name":"x"}' } });
    await st.getState().toggleDir("A");
    expect(at(st.getState().fileTree, "A")).toMatchObject({ expanded: true, children: [] });
  });
});

describe("file operations", () => {
  it("never empties an existing file through New File, and creates then selects a new one", async () => {
    const st = store();
    await st.getState().loadFileTree();
    await admin("/internal/test/requests", { method: "DELETE" });
    await st.getState().createFile("a");
    await st.getState().createFile("api/CLAUDE.md");
    expect((await recorded()).filter((r) => r.method !== "GET")).toEqual([]);
    expect(readFileSync(join(root, "a"), "utf8")).toBe("a\n");
    expect(readFileSync(join(root, "api/CLAUDE.md"), "utf8")).toBe("# api\n");
    expect(st.getState().selectedFile).toBeNull();

    await st.getState().createFile("api/ new #1 é.ts");
    expect(readFileSync(join(root, "api/ new #1 é.ts"), "utf8")).toBe("");
    expect(st.getState().selectedFile).toBe("api/ new #1 é.ts");
    await st.getState().loadFileContent("api/ new #1 é.ts");
    expect(st.getState().fileContents["api/ new #1 é.ts"]).toEqual({ content: "", loading: false });
  });

  it("saves, fires the saved event, and clears the selection when the selected file is deleted", async () => {
    const st = store();
    const saved = vi.fn();
    window.addEventListener("beck:file-saved", saved);
    await st.getState().saveFileContent("api/x&y?.txt", "one\r\ntwo");
    window.removeEventListener("beck:file-saved", saved);
    expect(saved).toHaveBeenCalledTimes(1);
    expect(readFileSync(join(root, "api/x&y?.txt"), "utf8")).toBe("one\r\ntwo");
    st.getState().selectFile("api/x&y?.txt");
    await st.getState().deletePath("api/x&y?.txt");
    expect(st.getState().selectedFile).toBeNull();
    expect(existsSync(join(root, "api/x&y?.txt"))).toBe(false);
  });

  it("ends a failed create, rename or delete at once, with no listing after it", async () => {
    const st = store();
    await st.getState().loadFileTree();
    await admin("/internal/test/requests", { method: "DELETE" });
    await st.getState().renameFile("a", "b");
    await st.getState().deletePath("missing.txt");
    await st.getState().createFolder("A");
    await admin("/internal/test/next-answer", { body: { path: "/files/content", status: 500, body: "disk full" } });
    await st.getState().createFile("fresh.txt");
    const methods = (await recorded()).map((r) => `${r.method} ${r.path}`);
    expect(methods).toEqual(["POST /files/rename", "POST /files/delete", "POST /files/mkdir", "GET /files", "PUT /files/content"]);
    expect(readFileSync(join(root, "b"), "utf8")).toBe("b\n");
    expect(st.getState().selectedFile).toBeNull();
  });

  it("reads bytes that are not UTF-8 as binary and refuses to save them", async () => {
    writeFileSync(join(root, "bin.dat"), Buffer.from([0xff, 0x00, 0xfe]));
    const st = store();
    await st.getState().loadFileContent("bin.dat");
    expect(st.getState().fileContents["bin.dat"]).toMatchObject({ loading: false, binary: true });
    await expect(st.getState().saveFileContent("bin.dat", "x")).rejects.toThrow();
    expect([...readFileSync(join(root, "bin.dat"))]).toEqual([0xff, 0x00, 0xfe]);
    await expect(st.getState().loadFileContent("gone.txt")).rejects.toThrow();
    expect(st.getState().fileContents["gone.txt"]).toEqual({ content: null, loading: false });
  });
});
