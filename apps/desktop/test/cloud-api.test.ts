// The cloud HTTP client: headers, path encoding, and each endpoint's failure mapping.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const identity = vi.hoisted(() => ({ currentUser: null as null | { uid: string; getIdToken: () => Promise<string> } }));
vi.mock("../src/lib/identity", () => ({ getIdentityAuth: () => identity }));

import * as api from "../src/lib/api";

interface Sent {
  url: string;
  method: string;
  headers: Headers;
  body: string | undefined;
}

let sent: Sent[];
let reply: () => Response;

const respond = (status: number, body?: unknown) => () =>
  new Response(body === undefined ? null : typeof body === "string" ? body : JSON.stringify(body), { status });

beforeEach(() => {
  sent = [];
  reply = respond(200, {});
  identity.currentUser = { uid: "u1", getIdToken: async () => "id-token-1" };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      sent.push({
        url,
        method: init.method ?? "GET",
        headers: new Headers(init.headers),
        body: init.body as string | undefined,
      });
      return reply();
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

describe("apiFetch", () => {
  it("sends the bearer ID token, and a JSON content type only for a body without one", async () => {
    await api.apiFetch("/users/@me");
    await api.apiFetch("/teams", { method: "POST", body: "{}" });
    await api.apiFetch("/x", { method: "POST", body: "a=b", headers: { "Content-Type": "text/plain" } });
    expect(sent.map((s) => [s.url, s.headers.get("Authorization"), s.headers.get("Content-Type")])).toEqual([
      [`${api.API_URL}/users/@me`, "Bearer id-token-1", null],
      [`${api.API_URL}/teams`, "Bearer id-token-1", "application/json"],
      [`${api.API_URL}/x`, "Bearer id-token-1", "text/plain"],
    ]);
  });

  it("sends no bearer header when signed out, and never judges the status", async () => {
    identity.currentUser = null;
    reply = respond(500, { error: "boom" });
    const res = await api.apiFetch("/users/@me");
    expect(res.status).toBe(500);
    expect(sent[0]!.headers.has("Authorization")).toBe(false);
  });

  it("rejects with the transport's error", async () => {
    reply = () => {
      throw new TypeError("Failed to fetch");
    };
    await expect(api.listWorkspaces()).rejects.toThrow("Failed to fetch");
  });

  it.each([
    ["http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws/client"],
    ["https://api.example.com", "wss://api.example.com/ws/client"],
    ["https://api.example.com:8443/base", "wss://api.example.com:8443/base/ws/client"],
  ])("the WebSocket address of %s is %s", (base, ws) => {
    expect(api.cloudWsUrl(base)).toBe(ws);
  });
});

describe("outside values in request paths are URL-encoded", () => {
  it.each([
    ["acceptInvite", () => api.acceptInvite("a/b?c#d"), "/invites/a%2Fb%3Fc%23d/accept"],
    ["deleteDevice", () => api.deleteDevice("../users/@me"), "/devices/..%2Fusers%2F%40me"],
    ["removeTeamMember", () => api.removeTeamMember("t 1", "u/2"), "/teams/t%201/members/u%2F2"],
    ["listBranches", () => api.listBranches("r/1", "org/repo&x=1"), "/projects/r%2F1/branches?fullName=org%2Frepo%26x%3D1"],
    [
      "listProjectFiles",
      () => api.listProjectFiles("r1", "o/r", { pattern: "a&b", ref: "" }),
      "/projects/r1/files?fullName=o%2Fr&pattern=a%26b",
    ],
    ["checkSlugAvailable", () => api.checkSlugAvailable("a&b=c"), "/teams/@me/slug-available?slug=a%26b%3Dc"],
    ["getWorkspaceActivity", () => api.getWorkspaceActivity("w1", 50), "/workspaces/w1/activity?cursor=50"],
    ["getWorkspaceActivity without cursor", () => api.getWorkspaceActivity("w1"), "/workspaces/w1/activity?"],
  ])("%s", async (_name, call, path) => {
    reply = respond(200, { branches: [], files: [], available: true, joined: true, teamId: "t" });
    await call();
    expect(sent[0]!.url).toBe(api.API_URL + path);
  });
});

type Outcome = { message: string } | { error: new (...a: never[]) => Error } | { value: unknown };

const cases: { name: string; call: () => Promise<unknown>; status: number; body?: unknown; outcome: Outcome }[] = [
  { name: "getMe 401 carries the status", call: api.getMe, status: 401, body: { error: "invalid_token" }, outcome: { message: "GET /users/@me 401" } },
  { name: "getMe without preferences", call: api.getMe, status: 200, body: { id: "u", email: "e" }, outcome: { value: { id: "u", email: "e", preferences: {} } } },
  { name: "patchMe default form", call: () => api.patchMe({ displayName: null }), status: 400, outcome: { message: "patchMe 400" } },
  { name: "preference flush ignores the reply", call: () => api.patchPreferences({ terminalChime: true }), status: 500, outcome: { value: undefined } },
  { name: "Claude token sync", call: () => api.syncClaudeToken("t"), status: 502, outcome: { message: "Failed to sync token: 502" } },
  { name: "deleteMe with a code", call: api.deleteMe, status: 409, body: { error: "owner_cannot_delete" }, outcome: { message: "deleteMe 409 owner_cannot_delete" } },
  { name: "deleteMe without a body", call: api.deleteMe, status: 500, outcome: { message: "deleteMe 500" } },
  { name: "onboarding", call: () => api.getOnboarding("ab"), status: 503, outcome: { message: "onboarding fetch failed: 503" } },
  { name: "getConnections", call: api.getConnections, status: 500, outcome: { message: "getConnections 500" } },
  { name: "startOAuthDesktop", call: () => api.startOAuthDesktop("github"), status: 404, outcome: { message: "startOAuthDesktop 404" } },
  { name: "SSH key list", call: api.listSshKeys, status: 500, outcome: { message: "Failed to load SSH keys (500)" } },
  { name: "SSH key list that is not a list", call: api.listSshKeys, status: 200, body: { error: "nope" }, outcome: { message: "Failed to load SSH keys (not a list)" } },
  { name: "SSH key list", call: api.listSshKeys, status: 200, body: [{ id: "k" }], outcome: { value: [{ id: "k" }] } },
  { name: "manual repository refused", call: () => api.addManualRepo({ name: "r", sshUrl: "git@h:o/r", connectionId: "c", provider: "github" }), status: 404, body: { error: "connection_not_found" }, outcome: { error: api.ManualRepoError } },
  { name: "manual repository refused without a code", call: () => api.addManualRepo({ name: "r", sshUrl: "git@h:o/r", connectionId: "c", provider: "github" }), status: 500, outcome: { message: "addManualRepo 500" } },
  { name: "SSH key removal", call: () => api.removeSshKey("k"), status: 404, outcome: { message: "Failed to remove key (404)" } },
  { name: "listDevices default form", call: api.listDevices, status: 500, outcome: { message: "listDevices 500" } },
  { name: "listDevices that does not validate", call: api.listDevices, status: 200, body: { devices: [{}] }, outcome: { error: Error } },
  { name: "registerDevice", call: () => api.registerDevice({} as api.RegisterDeviceInput), status: 409, body: { error: "no_team" }, outcome: { error: api.DeviceRegistrationError } },
  { name: "deleteDevice", call: () => api.deleteDevice("d"), status: 403, outcome: { message: "delete device failed: 403" } },
  { name: "renameDevice", call: () => api.renameDevice("d", "n"), status: 400, outcome: { message: "rename device failed: 400" } },
  { name: "repository list", call: () => api.listRepos(true), status: 500, outcome: { message: "GET /projects 500" } },
  { name: "repository list without repos", call: () => api.listRepos(), status: 200, body: {}, outcome: { value: [] } },
  { name: "branch list with an error text", call: () => api.listBranches("r", "o/r"), status: 404, body: { error: "repo_not_found" }, outcome: { message: "repo_not_found" } },
  { name: "branch list without one", call: () => api.listBranches("r", "o/r"), status: 502, body: "<html>", outcome: { message: "502" } },
  { name: "project files 404 is an empty list", call: () => api.listProjectFiles("r", "o/r"), status: 404, outcome: { value: [] } },
  { name: "listProjectConfigs", call: () => api.listProjectConfigs("r"), status: 500, outcome: { message: "listProjectConfigs 500" } },
  { name: "createTeam slug taken", call: () => api.createTeam("A", "a"), status: 409, body: { error: "slug_taken" }, outcome: { error: api.SlugTakenError } },
  { name: "createTeam 409 of another kind", call: () => api.createTeam("A", "a"), status: 409, body: { error: "already_in_team" }, outcome: { message: "createTeam failed" } },
  { name: "createTeam 500", call: () => api.createTeam("A"), status: 500, outcome: { message: "createTeam failed" } },
  { name: "acceptInvite 404", call: () => api.acceptInvite("t"), status: 404, outcome: { error: api.InviteNotFoundError } },
  { name: "acceptInvite 409", call: () => api.acceptInvite("t"), status: 409, body: { error: "already_member" }, outcome: { error: api.AlreadyMemberError } },
  { name: "acceptInvite other", call: () => api.acceptInvite("t"), status: 403, outcome: { message: "acceptInvite 403" } },
  { name: "team activity", call: api.getTeamActivity, status: 500, outcome: { message: "activity feed 500" } },
  {
    name: "createWorkspace git_auth_failed",
    call: () => api.createWorkspace({} as never),
    status: 403,
    body: { error: "git_auth_failed", provider: "gitlab", repoFullName: "o/r", connectionId: "c1", connectionName: null },
    outcome: { error: api.GitAuthError },
  },
  { name: "createWorkspace message", call: () => api.createWorkspace({} as never), status: 400, body: { error: "invalid_body", message: "name: required" }, outcome: { message: "name: required" } },
  { name: "createWorkspace error code", call: () => api.createWorkspace({} as never), status: 409, body: { error: "no_device" }, outcome: { message: "no_device" } },
  { name: "createWorkspace unreadable body", call: () => api.createWorkspace({} as never), status: 500, body: "<html>", outcome: { message: "createWorkspace failed: 500" } },
  { name: "getWorkspace", call: () => api.getWorkspace("w"), status: 404, outcome: { message: "getWorkspace failed: 404" } },
  {
    name: "openWorkspace push_access_failed",
    call: () => api.openWorkspace("w"),
    status: 409,
    body: { error: "push_access_failed", failures: [{ repoId: "r" }] },
    outcome: { value: { error: "push_access_failed", failures: [{ repoId: "r" }] } },
  },
  { name: "openWorkspace other", call: () => api.openWorkspace("w"), status: 500, outcome: { message: "open failed: 500" } },
  { name: "detach ignores the status", call: () => api.detachWorkspaceSession("w", "s"), status: 500, outcome: { value: undefined } },
  { name: "patchWorkspaceSettings", call: () => api.patchWorkspaceSettings("w", {} as never), status: 403, outcome: { message: "patch failed: 403" } },
  { name: "deleteWorkspace", call: () => api.deleteWorkspace("w"), status: 403, outcome: { message: "delete failed: 403" } },
  { name: "getWorkspaceActivity", call: () => api.getWorkspaceActivity("w"), status: 500, outcome: { message: "activity failed: 500" } },
];

describe("endpoint failure mapping", () => {
  it.each(cases)("$name", async ({ call, status, body, outcome }) => {
    reply = respond(status, body);
    if ("value" in outcome) {
      await expect(call()).resolves.toEqual(outcome.value);
      return;
    }
    const error = await call().then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(Error);
    if ("message" in outcome) expect((error as Error).message).toBe(outcome.message);
    else expect(error).toBeInstanceOf(outcome.error);
  });

  it("error classes carry their fixed messages, names and fields", async () => {
    reply = respond(409, { error: "no_team" });
    const reg = await api.registerDevice({} as api.RegisterDeviceInput).catch((e) => e);
    expect([reg.name, reg.message, reg.status]).toEqual(["DeviceRegistrationError", "device/registration-failed", 409]);
    reply = respond(409, { error: "slug_taken" });
    const slug = await api.createTeam("A", "a").catch((e) => e);
    expect([slug.name, slug.message]).toEqual(["SlugTakenError", "slug_taken"]);
    reply = respond(404);
    const invite = await api.acceptInvite("t").catch((e) => e);
    expect([invite.name, invite.message]).toEqual(["InviteNotFoundError", "invite/not-found"]);
    reply = respond(409);
    const member = await api.acceptInvite("t").catch((e) => e);
    expect([member.name, member.message]).toEqual(["AlreadyMemberError", "invite/already-member"]);
    reply = respond(403, { error: "git_auth_failed", provider: "gitlab", repoFullName: "o/r", connectionId: "c1", connectionName: null });
    const git = await api.createWorkspace({} as never).catch((e) => e);
    expect({ ...git, name: git.name, message: git.message }).toEqual({
      name: "GitAuthError",
      message: "Git authentication failed for o/r (GitLab)",
      provider: "gitlab",
      repoFullName: "o/r",
      connectionId: "c1",
      connectionName: null,
    });
  });

  it("createTeam sends the slug only when it is non-empty", async () => {
    reply = respond(200, { teamId: "t", slug: null, created: true });
    await api.createTeam("A", "");
    await api.createTeam("B", "b");
    expect(sent.map((s) => JSON.parse(s.body!))).toEqual([{ name: "A" }, { name: "B", slug: "b" }]);
  });
});
