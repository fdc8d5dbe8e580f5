// The dashboard's and the search dialog's pure rules.
import { describe, expect, it } from "vitest";
import { avatarInitials, avatarName } from "../../src/components/dashboard/avatar-menu";
import { daemonBadgeState } from "../../src/components/dashboard/daemon-status-badge";
import { activityCounts } from "../../src/lib/activity-count";
import { highlightRanges, matchesQuery } from "../../src/lib/search-match";
import { starredFirst } from "../../src/lib/starred-order";
import { isWorkspaceOnline } from "../../src/lib/workspace-online";

describe("isWorkspaceOnline", () => {
  const LOCAL = "local-device";
  const devices = { listedOn: { isOnline: true }, listedOff: { isOnline: false } };
  it.each([
    ["local, daemon running, cloud says offline", LOCAL, false, true, true],
    ["local, daemon stopped, cloud says online", LOCAL, true, false, false],
    ["listed device online beats the workspace flag", "listedOn", false, false, true],
    ["listed device offline beats the workspace flag", "listedOff", true, true, false],
    ["unlisted device: the workspace's own flag (on)", "elsewhere", true, false, true],
    ["unlisted device: the workspace's own flag (off)", "elsewhere", false, true, false],
  ])("%s", (_, deviceId, own, daemonRunning, online) => {
    expect(isWorkspaceOnline({ deviceId, isOnline: own }, { localDeviceId: LOCAL, daemonRunning, devices })).toBe(online);
  });

  it("treats no workspace as local while this machine has no device id", () => {
    expect(isWorkspaceOnline({ deviceId: "x", isOnline: true }, { localDeviceId: null, daemonRunning: false, devices: {} })).toBe(true);
  });
});

describe("starredFirst", () => {
  it("puts starred repositories first and keeps store order within each group", () => {
    const repos = ["a", "b", "c", "d", "e"].map((id) => ({ id }));
    expect(starredFirst(repos, new Set(["d", "b", "gone"])).map((r) => r.id)).toEqual(["b", "d", "a", "c", "e"]);
    expect(starredFirst(repos, new Set()).map((r) => r.id)).toEqual(["a", "b", "c", "d", "e"]);
  });
});

describe("activityCounts", () => {
  it("counts project entries over all workspaces, a repository twice in one counting twice", () => {
    const counts = activityCounts([
      { projects: [{ repoId: "r1" }, { repoId: "r1" }] },
      { projects: [{ repoId: "r1" }, { repoId: "r2" }] },
      { projects: [] },
    ]);
    expect(Object.fromEntries(counts)).toEqual({ r1: 3, r2: 1 });
  });
});

describe("matchesQuery", () => {
  it.each([
    ["anything", "", true],
    ["Project Acme/Web", "acme/WEB", true],
    ["project axb", "a.b", false],
    ["project a.b", "a.b", true],
    ["x(y", "(", true],
    ["xy", "(", false],
    ["x[y", "[", true],
    ["a\\b", "\\", true],
    ["ab", "\\", false],
    ["a*b", "*", true],
    ["ab", "*", false],
    ["İstanbul", "i̇s", true],
  ])("%j contains %j: %s", (text, query, expected) => {
    expect(matchesQuery(text, query)).toBe(expected);
  });
});

describe("highlightRanges", () => {
  const marked = (text: string, query: string) =>
    highlightRanges(text, query).map(({ start, end }) => text.slice(start, end));
  it.each([
    ["acme", "", []],
    ["Acme ACME acme", "acme", ["Acme", "ACME", "acme"]],
    ["axb a.b", "a.b", ["a.b"]],
    ["aaaa", "aa", ["aa", "aa"]],
    ["aaa", "aa", ["aa"]],
    ["f(x) [y] *z* \\w", "(", ["("]],
    ["İİx", "x", ["x"]],
    ["İstanbul", "stan", ["stan"]],
    ["İstanbul", "i̇", ["İ"]],
    // The combining dot alone lies inside "İ": the whole character is marked, never half of it.
    ["İx", "\u0307x", ["İx"]],
    ["😀ab😀", "B😀", ["b😀"]],
  ])("%j with %j marks %j", (text, query, expected) => {
    expect(marked(text, query)).toEqual(expected);
  });

  it("gives ranges on the original text, not the lower-cased one", () => {
    expect(highlightRanges("İİab", "ab")).toEqual([{ start: 2, end: 4 }]);
  });
});

describe("daemonBadgeState", () => {
  const st = (installed: boolean, running: boolean, installedVersion: string | null = null) => ({
    installed,
    running,
    port: running ? 1 : null,
    installedVersion,
  });
  it.each([
    ["no status", null, "dev", false, { label: "Not installed", dot: "neutral", installable: true }],
    ["not installed", st(false, false), null, false, { label: "Not installed", dot: "neutral", installable: true }],
    ["installing", st(false, false), null, true, { label: "Installing…", dot: "neutral", installable: false }],
    ["running with a device name", st(true, true, "1.2.3"), "Box", false, { label: "Box (v1.2.3)", dot: "success", installable: false }],
    ["running, no device name", st(true, true, "1.2.3"), null, false, { label: "Daemon v1.2.3", dot: "success", installable: false }],
    ["running, no version", st(true, true), "Box", false, { label: "Box", dot: "success", installable: false }],
    ["running, nothing known", st(true, true), null, false, { label: "Daemon", dot: "success", installable: false }],
    ["installed, stopped", st(true, false, "1.2.3"), "Box", false, { label: "Daemon offline", dot: "warning", installable: false }],
  ])("%s", (_, status, device, installing, expected) => {
    expect(daemonBadgeState(status, device, installing)).toEqual(expected);
  });
});

describe("avatar", () => {
  it.each([
    [{ displayName: "Ada Lovelace" }, { displayName: "Other", email: "a@x.io" }, "Ada Lovelace", "AL"],
    [{ displayName: null }, { displayName: "grace hopper", email: "g@x.io" }, "grace hopper", "GH"],
    [null, { displayName: null, email: "zed@x.io" }, "zed@x.io", "ZE"],
    [{ displayName: "" }, { displayName: "", email: "" }, "", "??"],
    [null, null, "", "??"],
  ])("%j / %j -> %j", (appUser, user, name, initials) => {
    expect(avatarName(appUser, user)).toBe(name);
    expect(avatarInitials(name)).toBe(initials);
  });
});
