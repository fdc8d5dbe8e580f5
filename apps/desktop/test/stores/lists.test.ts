// The repository, team, Git-connection and activity stores against the cloud stand-in.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";

// A starred list that does not parse, present before the repository store is created.
vi.hoisted(() => localStorage.setItem("quillbeck:starred", "{not json"));

import { call, fail, onboardedAccount, recordRequests, signInAs, signUp, until, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { gitConnectionStores } from "../../src/lib/auth-git-oauth";
import { useActivityStore } from "../../src/stores/activity";
import { useCloudWsStore } from "../../src/stores/cloud-ws";
import { useConnectionsStore } from "../../src/stores/git-connections";
import { useReposStore } from "../../src/stores/repositories";
import { useTeamStore } from "../../src/stores/team";

let owner: Account & { teamId: string; deviceId: string };

beforeAll(async () => {
  owner = await onboardedAccount();
  await signInAs(owner);
});
afterEach(async () => {
  await call("DELETE", "/__test/fail");
});

describe("repositories", () => {
  const repos = () => useReposStore.getState();

  it("starts without stars from an unreadable list, and writes a valid array when starring", () => {
    expect(repos().starred.size).toBe(0);
    repos().toggleStar("github:1");
    repos().toggleStar("github:2");
    repos().toggleStar("github:1");
    expect([...repos().starred]).toEqual(["github:2"]);
    expect(JSON.parse(localStorage.getItem("quillbeck:starred")!)).toEqual(["github:2"]);
  });

  it("hydrates on every call but not while loading; refresh forces the reload; a failure keeps the list", async () => {
    const rec = recordRequests();
    try {
      await Promise.all([repos().hydrate(), repos().hydrate()]);
      await repos().hydrate();
      await repos().refresh();
      expect(rec.requests).toEqual(["GET /projects", "GET /projects", "GET /projects?refresh=true"]);
    } finally {
      rec.stop();
    }
    expect(repos().repos.map((r) => r.fullName)).toContain("quillbeck-demo/web-app");
    const before = repos().repos;
    await fail("GET", "/projects", 502);
    await repos().hydrate();
    expect(repos()).toMatchObject({ loading: false, error: "GET /projects 502" });
    expect(repos().repos).toBe(before);
  });

  it("fetches branches once while in flight, again after a failure, with the reply's error text", async () => {
    await repos().hydrate();
    const id = "github:81234502";
    await fail("GET", "/projects/:repoId/branches", 500, { body: { error: "provider_unreachable" } });
    await repos().fetchBranches(id);
    expect(repos().branchesMap[id]).toEqual({ items: [], loading: false, error: "provider_unreachable" });

    const rec = recordRequests();
    try {
      const first = repos().fetchBranches(id);
      expect(repos().branchesMap[id]).toEqual({ items: [], loading: true, error: null });
      await Promise.all([first, repos().fetchBranches(id)]);
      await repos().fetchBranches(id);
      expect(rec.requests).toEqual([`GET /projects/github%3A81234502/branches?fullName=quillbeck-demo%2Fapi-server`]);
    } finally {
      rec.stop();
    }
    expect(repos().branchesMap[id]).toEqual({ items: ["main", "release/1.x"], loading: false, error: null });
  });

  it("fetches .env files once per repository, with the first call's branch, and not for unknown ones", async () => {
    await repos().hydrate();
    await repos().fetchEnvFiles("github:does-not-exist");
    expect(repos().envFilesMap["github:does-not-exist"]).toBeUndefined();

    const id = "github:81234501";
    const rec = recordRequests();
    try {
      const first = repos().fetchEnvFiles(id, "develop");
      // A second caller while the listing runs waits for it instead of reading the empty entry.
      await repos().fetchEnvFiles(id, "main");
      expect(repos().envFilesMap[id]).toEqual({ files: [".env.example"], loading: false });
      await first;
      expect(rec.requests).toEqual([
        "GET /projects/github%3A81234501/files?fullName=quillbeck-demo%2Fweb-app&pattern=.env&ref=develop",
      ]);
    } finally {
      rec.stop();
    }
    expect(repos().envFilesMap[id]).toEqual({ files: [".env.example"], loading: false });
  });
});

describe("team", () => {
  const team = () => useTeamStore.getState();

  it("loads a user without a team as such, and refuses invitations with no_team", async () => {
    const loner = await signUp();
    await call("POST", "/__test/seed", { users: [{ id: loner.uid, email: loner.email }] });
    await signInAs(loner);
    try {
      await team().hydrate();
      expect(team()).toMatchObject({ team: { teamId: null }, members: [], invites: [], loading: false, error: null });
      await expect(team().createInvite("member")).rejects.toThrow("no_team");
      await team().cancelInvite("x");
      await team().removeMember("x");
    } finally {
      await signInAs(owner);
    }
  });

  it("loads members and invitations, and changes them only after the cloud service accepted", async () => {
    const member = await signUp();
    await call("POST", "/__test/seed", { users: [{ id: member.uid, email: member.email }] });
    const link = await call("POST", `/teams/${owner.teamId}/invites`, { permission: "member" }, owner);
    await call("POST", `/invites/${link.token}/accept`, undefined, member);

    await team().hydrate();
    expect(team().team).toMatchObject({ teamId: owner.teamId, isOwner: true });
    expect(team().members.map((m) => m.userId).sort()).toEqual([owner.uid, member.uid].sort());
    const invitesBefore = team().invites.length;

    const created = await team().createInvite("member", "new@example.com");
    expect(created.emailed).toBe(true);
    expect(team().invites).toHaveLength(invitesBefore + 1);
    const invite = team().invites.find((i) => i.email === "new@example.com")!;

    await fail("DELETE", "/teams/:teamId/invites/:inviteId", 500);
    await expect(team().cancelInvite(invite.id)).rejects.toThrow("cancelTeamInvite 500");
    expect(team().invites.some((i) => i.id === invite.id)).toBe(true);
    await team().cancelInvite(invite.id);
    expect(team().invites.some((i) => i.id === invite.id)).toBe(false);

    await fail("DELETE", "/teams/:teamId/members/:userId", 500);
    await expect(team().removeMember(member.uid)).rejects.toThrow("removeTeamMember 500");
    expect(team().members.some((m) => m.userId === member.uid)).toBe(true);
    await team().removeMember(member.uid);
    expect(team().members.map((m) => m.userId)).toEqual([owner.uid]);
  });

  it("records a failed load and keeps what it had", async () => {
    await team().hydrate();
    const members = team().members;
    await fail("GET", "/teams/:teamId/invites", 500);
    await team().hydrate();
    expect(team()).toMatchObject({ loading: false, error: "listPendingInvites 500" });
    expect(team().members).toBe(members);
  });
});

describe("Git connections", () => {
  const conns = () => useConnectionsStore.getState();

  it("replaces the list on every load, keeps it on a failed refresh, and reloads after disconnecting", async () => {
    await conns().hydrate();
    const first = conns().connections;
    expect(first.map((c) => c.provider)).toEqual(["github"]);
    await conns().refresh();
    expect(conns().connections).not.toBe(first);
    expect(conns().connections).toEqual(first);

    await fail("GET", "/auth/connections", 500);
    useConnectionsStore.setState({ loading: false });
    await conns().refresh();
    expect(conns()).toMatchObject({ loading: false, error: "getConnections 500" });
    expect(conns().connections).toEqual(first);

    await fail("GET", "/auth/connections", 500);
    await conns().hydrate();
    expect(conns()).toMatchObject({ loading: false, error: "getConnections 500" });

    // The OAuth flow reaches these stores through its plug point.
    await gitConnectionStores().hydrateConnections();
    expect(conns().error).toBeNull();

    await conns().disconnect(first[0]!.id);
    expect(conns().connections).toEqual([]);
    await expect(conns().disconnect(first[0]!.id)).rejects.toThrow("disconnectConnection 404");
    // Put the connection back for the other tests.
    await call("POST", "/__test/seed", { fixture: "onboarded", user: { id: owner.uid, email: owner.email } });
  });
});

describe("activity", () => {
  const activity = () => useActivityStore.getState();
  afterEach(() => useCloudWsStore.getState().disconnect());

  it("ignores activity:new before the first load, then reloads the feed on each one", async () => {
    useCloudWsStore.getState().connect();
    await until(() => useCloudWsStore.getState().connected, "the socket");
    const rec = recordRequests();
    try {
      await call("POST", "/__test/push", { frame: { type: "activity:new", event: {} }, userId: owner.uid });
      await new Promise((r) => setTimeout(r, 100));
      expect(rec.requests.filter((r) => r.includes("/activity"))).toEqual([]);
    } finally {
      rec.stop();
    }

    await fail("GET", "/teams/@me/activity", 500);
    await activity().hydrate();
    expect(activity()).toMatchObject({ error: "activity feed 500", loadedAt: null });
    await activity().hydrate();
    const count = activity().events.length;

    // Creating a workspace logs an activity entry and pushes "activity:new".
    await call(
      "POST",
      "/workspaces",
      {
        name: "busy",
        deviceId: owner.deviceId,
        projects: [{ repoId: "github:81234501", provider: "github", fullName: "quillbeck-demo/web-app", branch: "main" }],
      },
      owner,
    );
    await until(() => activity().events.length > count, "the feed reloaded by activity:new");
    expect(activity().events[0]).toMatchObject({ eventType: "workspace:created", workspaceName: "busy" });
  });
});
