// The search and quick-open actions of the files slice against the daemon stand-in on loopback,
// on a seeded workspace, with the request bodies the page sent.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { APP_ORIGIN, DaemonSandbox, daemonBinary, freePort, repoRoot } from "@quillbeck/standin-daemon";
import { bareRemote, creationMessage } from "../../../../standins/daemon/test/workspace-env";
import { useDaemonStore } from "../../src/stores/daemon";
import { useDevicesStore } from "../../src/stores/devices";
import { mergeSearchResults } from "../../src/stores/workspace-view/files-search";
import { createWorkspaceViewStore } from "../../src/stores/workspace-view/store";

let s: DaemonSandbox;
let base: string;
const WS = randomUUID();
const OPTS = { caseSensitive: false, wholeWord: false, regex: false };

const admin = (path: string, init: { method?: string; body?: object } = {}) =>
  fetch(base + path, {
    method: init.method ?? (init.body ? "POST" : "GET"),
    headers: { origin: APP_ORIGIN, authorization: `Bearer ${s.secret()}`, "content-type": "application/json" },
    body: init.body && JSON.stringify(init.body),
  });
/** The bodies of the searches sent, and the list-all requests, since the last reset. */
let searchBodies: Record<string, unknown>[] = [];
let listAllCount = 0;

beforeAll(async () => {
  if (!existsSync(daemonBinary)) execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs")], { stdio: "ignore" });
  s = new DaemonSandbox();
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const r = await s.daemon(["install", "--port", String(port)]);
  expect(r.code, r.stderr).toBe(0);
  const api = bareRemote(s.root, "api", { "src/main.ts": "x\n" });
  const seeded = await admin("/internal/test/workspaces", { body: creationMessage(WS, "owner-1", [{ name: "api", bare: api }]) });
  const text = await seeded.text();
  expect(seeded.status, text).toBe(200);
  const root = (JSON.parse(text) as { path: string }).path;
  writeFileSync(join(root, "many.txt"), Array.from({ length: 150 }, (_, i) => `TODO item ${i}`).join("\n") + "\n");
  writeFileSync(join(root, "few.txt"), "one TODO\ntwo TODO\n");
  const real = globalThis.fetch;
  vi.stubGlobal("fetch", (input: RequestInfo | URL, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    if (!headers.has("origin")) headers.set("origin", APP_ORIGIN);
    const url = String(input);
    if (url.endsWith("/files/search") && typeof init.body === "string") searchBodies.push(JSON.parse(init.body) as Record<string, unknown>);
    if (url.includes("/files/list-all")) listAllCount++;
    return real(input, { ...init, headers });
  });
  useDevicesStore.setState({ localDeviceId: "local" });
  useDaemonStore.setState({ status: { installed: true, running: true, port, installedVersion: "0.8.52" } } as never);
}, 60_000);
beforeEach(async () => {
  searchBodies = [];
  listAllCount = 0;
  await admin("/internal/test/requests", { method: "DELETE" });
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await s?.dispose();
});

const store = () => createWorkspaceViewStore(WS, "local");
const matchCount = (st: ReturnType<typeof store>) => st.getState().searchResults.reduce((n, r) => n + r.matches.length, 0);
const settled = (st: ReturnType<typeof store>) => vi.waitFor(() => expect(st.getState().searchTotalMatches).toBeGreaterThan(0), { timeout: 5000 });

describe("search", () => {
  it("debounces typing into one request sent as typed, and pages on from the matches received", async () => {
    const st = store();
    st.getState().search(" T", OPTS);
    st.getState().search(" TO", OPTS);
    st.getState().search(" TODO ", OPTS);
    await vi.waitFor(() => expect(searchBodies).toHaveLength(1), { timeout: 5000 });
    expect(searchBodies[0]).toEqual({ query: " TODO ", path: "", ...OPTS, offset: 0, limit: 100, workspaceId: WS });
    st.getState().search("TODO", OPTS);
    await settled(st);
    expect(st.getState().searchTotalMatches).toBe(152);
    expect(st.getState().searchHasMore).toBe(true);
    const first = matchCount(st);
    expect(first).toBe(100);
    await st.getState().loadMoreSearch();
    expect(searchBodies.at(-1)).toMatchObject({ query: "TODO", offset: first });
    expect(matchCount(st)).toBe(152);
    expect(st.getState().searchHasMore).toBe(false);
    expect(st.getState().searchLoadingMore).toBe(false);
    expect(new Set(st.getState().searchResults.map((r) => r.file)).size).toBe(st.getState().searchResults.length);
  });

  it("clears the results for a blank query without a request, keeping the picked match", async () => {
    const st = store();
    st.getState().search("TODO", OPTS);
    await settled(st);
    st.getState().selectSearchMatch("few.txt", 2);
    const sent = searchBodies.length;
    st.getState().search("   ", OPTS);
    expect(st.getState()).toMatchObject({ searchResults: [], searchHasMore: false, searchTotalMatches: 0, searchMatch: { file: "few.txt", line: 2 }, selectedFile: "few.txt" });
    await st.getState().loadMoreSearch();
    expect(searchBodies).toHaveLength(sent);
  });

  it("drops a next page of the old query started during the wait, and ends its loading flag", async () => {
    const st = store();
    st.getState().search("TODO", OPTS);
    await settled(st);
    st.getState().search("item 1", OPTS);
    const stale = st.getState().loadMoreSearch();
    expect(st.getState().searchLoadingMore).toBe(true);
    await vi.waitFor(() => expect(searchBodies.at(-1)).toMatchObject({ query: "item 1", offset: 0 }), { timeout: 5000 });
    await stale;
    await vi.waitFor(() => expect(st.getState().searchResults.every((r) => r.matches.every((m) => m.text.includes("item 1")))).toBe(true));
    expect(st.getState().searchLoadingMore).toBe(false);
  });

  it("clears the results when the first page fails, and stops paging when a next page fails", async () => {
    const st = store();
    st.getState().search("TODO", OPTS);
    await settled(st);
    await admin("/internal/test/next-answer", { body: { path: "/files/search", status: 500, body: "boom" } });
    await st.getState().loadMoreSearch();
    expect(matchCount(st)).toBe(100);
    expect(st.getState()).toMatchObject({ searchHasMore: false, searchLoadingMore: false });
    await admin("/internal/test/next-answer", { body: { path: "/files/search", status: 500, body: "boom" } });
    st.getState().search("TODO", OPTS);
    await vi.waitFor(() => expect(st.getState().searchResults).toEqual([]), { timeout: 5000 });
    expect(st.getState().searchTotalMatches).toBe(0);
  });

  it("merges pages keeping file order, appending to a file that reappears", () => {
    const m = (line: number) => ({ line, text: "x", matchStart: 0, matchEnd: 1 });
    const merged = mergeSearchResults([{ file: "a", matches: [m(1)] }, { file: "b", matches: [m(2)] }], [{ file: "b", matches: [m(2), m(3)] }, { file: "c", matches: [m(4)] }]);
    expect(merged).toEqual([{ file: "a", matches: [m(1)] }, { file: "b", matches: [m(2), m(2), m(3)] }, { file: "c", matches: [m(4)] }]);
  });
});

describe("quick open", () => {
  it("loads the path list once, again after invalidation, and stays closed when the list fails", async () => {
    const st = store();
    await st.getState().openQuickOpen();
    expect(st.getState().quickOpenVisible).toBe(true);
    expect(st.getState().quickOpenFileList).toEqual(expect.arrayContaining(["few.txt", "many.txt", "api/src/main.ts"]));
    st.getState().closeQuickOpen();
    await st.getState().openQuickOpen();
    expect(listAllCount).toBe(1);
    st.getState().closeQuickOpen();
    st.getState().invalidateQuickOpenCache();
    await admin("/internal/test/next-answer", { body: { path: "/files/list-all", status: 500, body: "boom" } });
    await st.getState().openQuickOpen();
    expect(st.getState().quickOpenVisible).toBe(false);
    expect(listAllCount).toBe(2);
    await st.getState().openQuickOpen();
    expect(st.getState().quickOpenVisible).toBe(true);
    expect(listAllCount).toBe(3);
  });
});
