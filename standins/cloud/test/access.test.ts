// Authentication, team boundaries, bad input and CORS.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningCloud } from "../src/server.ts";
import { APP_ORIGIN, client, deviceBody, fingerprint, signUp, startTestCloud, type Account } from "./helpers.ts";

let cloud: RunningCloud;
let owner: Account;
let intruder: Account;
let teamId: string;
let deviceId: string;
let workspaceId: string;
let inviteId: string;

beforeAll(async () => {
  cloud = await startTestCloud();
  owner = await signUp();
  intruder = await signUp();
  const api = client(cloud, owner);
  teamId = (await api("POST", "/teams", { name: "Owners" })).body.teamId;
  await client(cloud, intruder)("POST", "/teams", { name: "Intruders" });
  deviceId = (await api("POST", "/devices", deviceBody(fingerprint("owner")))).body.deviceId;
  await client(cloud)("POST", "/__test/seed", { users: [{ id: owner.uid, email: owner.email, connections: ["github"] }] });
  const repo = (await api("GET", "/projects")).body.repos[0];
  workspaceId = (
    await api("POST", "/workspaces", {
      name: "web-app", deviceId, projects: [{ repoId: repo.id, provider: "github", fullName: repo.fullName, branch: "main" }],
    })
  ).body.workspace.id;
  inviteId = (await api("GET", `/teams/${teamId}/invites`)).body.invites[0]?.id
    ?? (await api("POST", `/teams/${teamId}/invites`, { permission: "member" }), (await api("GET", `/teams/${teamId}/invites`)).body.invites[0].id);
});
afterAll(() => cloud?.close());

describe("authentication", () => {
  it.each([
    ["no Authorization header", {}],
    ["a malformed header", { Authorization: "Token abc" }],
    ["a forged token", { Authorization: "Bearer eyJhbGciOiJub25lIn0.eyJ1c2VyX2lkIjoieCJ9." }],
  ])("answers 401 with %s", async (_label, headers) => {
    const res = await client(cloud)("GET", "/users/@me", undefined, headers as Record<string, string>);
    expect(res.status).toBe(401);
    expect(typeof res.body.error).toBe("string");
  });
});

describe("team boundaries", () => {
  const cases: [string, string, () => string, unknown?][] = [
    ["GET", "members", () => `/teams/${teamId}/members`],
    ["DELETE", "a member", () => `/teams/${teamId}/members/${owner.uid}`],
    ["GET", "invites", () => `/teams/${teamId}/invites`],
    ["POST", "an invite", () => `/teams/${teamId}/invites`, { permission: "member" }],
    ["DELETE", "an invite", () => `/teams/${teamId}/invites/${inviteId}`],
    ["PATCH", "a device", () => `/devices/${deviceId}`, { name: "mine now" }],
    ["DELETE", "a device", () => `/devices/${deviceId}`],
    ["GET", "a workspace", () => `/workspaces/${workspaceId}`],
    ["PATCH", "a workspace", () => `/workspaces/${workspaceId}`, { name: "taken" }],
    ["DELETE", "a workspace", () => `/workspaces/${workspaceId}`],
    ["POST", "a workspace session", () => `/workspaces/${workspaceId}/sessions`, {}],
    ["GET", "a workspace feed", () => `/workspaces/${workspaceId}/activity?`],
  ];
  it.each(cases)("refuses another team's user: %s %s", async (method, _what, path, body) => {
    const res = await client(cloud, intruder)(method, path(), body);
    expect([403, 404]).toContain(res.status);
    expect(typeof res.body.error).toBe("string");
  });

  it("left everything as it was", async () => {
    const api = client(cloud, owner);
    expect((await api("GET", `/teams/${teamId}/members`)).body.members.map((m: any) => m.userId)).toEqual([owner.uid]);
    expect((await api("GET", "/devices")).body.devices.map((d: any) => d.name)).toEqual(["Work laptop"]);
    expect((await api("GET", "/workspaces")).body.workspaces.map((w: any) => w.name)).toEqual(["web-app"]);
    expect((await api("GET", `/teams/${teamId}/invites`)).body.invites).toHaveLength(1);
    // The intruder's own lists hold none of it.
    const theirs = client(cloud, intruder);
    expect((await theirs("GET", "/devices")).body.devices).toEqual([]);
    expect((await theirs("GET", "/workspaces")).body.workspaces).toEqual([]);
  });
});

describe("bad input", () => {
  it.each([
    ["malformed JSON", "POST", "/teams", "{name:", "invalid_json"],
    ["a name over 60 characters", "POST", "/teams", { name: "x".repeat(61) }, "invalid_body"],
    ["a bad slug", "POST", "/teams", { name: "A", slug: "Not A Slug" }, "invalid_body"],
    ["an array body", "POST", "/teams", [1, 2], "invalid_body"],
    ["a workspace without projects", "POST", "/workspaces", { name: "w", deviceId: "00000000-0000-0000-0000-000000000000", projects: [] }, "invalid_body"],
    ["an unknown device", "POST", "/workspaces", {
      name: "w", deviceId: "00000000-0000-0000-0000-000000000000",
      projects: [{ repoId: "github:1", provider: "github", fullName: "a/b", branch: "main" }],
    }, "device_not_found"],
    ["an empty workspace patch", "PATCH", "/workspaces/{ws}", {}, "invalid_body"],
    ["an unknown route", "GET", "/nothing/here", undefined, "not_found"],
    ["a bad escape in the path", "GET", "/projects/%E0%A4%A/branches", undefined, "invalid_path"],
  ])("answers 4xx for %s without changing state", async (_label, method, path, body, code) => {
    const api = client(cloud, owner);
    const before = (await client(cloud)("GET", "/__test/state")).body;
    const res = await api(method, path.replace("{ws}", workspaceId), body);
    expect(res.status).toBeGreaterThanOrEqual(400);
    expect(res.status).toBeLessThan(500);
    expect(res.body.error).toBe(code);
    expect((await client(cloud)("GET", "/__test/state")).body).toEqual(before);
  });

  it("answers a too-large body with 413", async () => {
    const res = await client(cloud, owner)("PATCH", "/users/@me", { displayName: "x".repeat(2 << 20) });
    expect(res.status).toBe(413);
  });
});

describe("teams and invitations", () => {
  it("refuses a taken slug with 409 slug_taken and reports availability", async () => {
    const a = await signUp();
    const slug = `taken-${a.uid.slice(0, 6).toLowerCase()}`;
    expect((await client(cloud, a)("POST", "/teams", { name: "First", slug })).status).toBe(201);
    const b = client(cloud, await signUp());
    expect(await b("GET", `/teams/@me/slug-available?slug=${slug}`)).toMatchObject({ body: { available: false } });
    expect(await b("GET", `/teams/@me/slug-available?slug=${slug}-2`)).toMatchObject({ body: { available: true } });
    expect(await b("POST", "/teams", { name: "Second", slug })).toMatchObject({ status: 409, body: { error: "slug_taken" } });
    expect((await b("GET", "/teams/@me")).body).toEqual({ teamId: null, name: null, slug: null, isOwner: false });
  });

  it("creates a solo team without a slug, and answers a second POST with the same team", async () => {
    const api = client(cloud, await signUp());
    const first = await api("POST", "/teams", { name: "jo.smith's Team" });
    expect(first.body).toMatchObject({ slug: null, created: true });
    const second = await api("POST", "/teams", { name: "Another" });
    expect(second.body).toEqual({ teamId: first.body.teamId, slug: null, created: false });
  });

  it("invites by link: join, then 409 for a member and 404 for an unknown token", async () => {
    const admin = await signUp();
    const api = client(cloud, admin);
    const team = (await api("POST", "/teams", { name: "Inviting" })).body.teamId;
    const invite = await api("POST", `/teams/${team}/invites`, { permission: "member" });
    expect(invite.status).toBe(201);
    expect(invite.body).toMatchObject({ emailed: false, expiresAt: expect.any(String), capacity: { current: 1, max: 10 } });
    expect(invite.body.url).toBe(`${cloud.url}/site/invite/${invite.body.token}`);
    const page = await fetch(invite.body.url);
    expect(await page.text()).toContain(`quillbeck://invite/${invite.body.token}`);

    const joiner = await signUp("Grace");
    const j = client(cloud, joiner);
    expect(await j("POST", `/invites/${invite.body.token}/accept`)).toMatchObject({ status: 200, body: { joined: true, teamId: team } });
    expect((await j("POST", `/invites/${invite.body.token}/accept`)).status).toBe(409);
    expect((await j("POST", "/invites/not-a-token/accept")).status).toBe(404);
    expect((await j("GET", "/teams/@me")).body).toMatchObject({ teamId: team, isOwner: false });
    const members = (await api("GET", `/teams/${team}/members`)).body.members;
    expect(members.map((m: any) => [m.userId, m.permission, m.displayName])).toEqual([
      [admin.uid, "admin", null],
      [joiner.uid, "member", "Grace"],
    ]);
    // A member may not remove others; the admin may.
    expect((await j("DELETE", `/teams/${team}/members/${admin.uid}`)).status).toBe(403);
    expect((await api("DELETE", `/teams/${team}/members/${joiner.uid}`)).status).toBe(204);
    expect((await j("GET", "/teams/@me")).body.teamId).toBeNull();
  });

  it("still hands out links for a full team, and refuses joining it", async () => {
    const admin = await signUp();
    await client(cloud)("POST", "/__test/seed", {
      users: [{ id: admin.uid, email: admin.email }],
      teams: [{ name: "Tiny", owner: admin.uid, capacity: 1 }],
    });
    const api = client(cloud, admin);
    const team = (await api("GET", "/teams/@me")).body.teamId;
    const invite = await api("POST", `/teams/${team}/invites`, { permission: "member" });
    expect(invite.body.capacity).toEqual({ current: 1, max: 1 });
    const joiner = client(cloud, await signUp());
    expect(await joiner("POST", `/invites/${invite.body.token}/accept`)).toMatchObject({ status: 403, body: { error: "team_at_capacity" } });
    expect((await joiner("GET", "/teams/@me")).body.teamId).toBeNull();
  });

  it("mails addressed invitations and refuses the owner's account deletion while others remain", async () => {
    const admin = await signUp();
    const api = client(cloud, admin);
    const team = (await api("POST", "/teams", { name: "Mailing" })).body.teamId;
    const invite = await api("POST", `/teams/${team}/invites`, { permission: "member", email: "new@example.com" });
    expect(invite.body.emailed).toBe(true);
    const outbox = (await client(cloud)("GET", "/__test/outbox")).body.messages;
    expect(outbox).toContainEqual(expect.objectContaining({ to: "new@example.com", url: invite.body.url }));
    const joiner = await signUp();
    await client(cloud, joiner)("POST", `/invites/${invite.body.token}/accept`);
    expect(await api("DELETE", "/users/@me")).toMatchObject({ status: 409, body: { error: "owner_cannot_delete" } });
    // A plain member can leave for good; the identity account goes with the cloud account.
    expect((await client(cloud, joiner)("DELETE", "/users/@me")).status).toBe(204);
    expect((await client(cloud, joiner)("GET", "/users/@me")).status).toBe(401);
  });
});

describe("CORS", () => {
  it("answers a preflight from the app's origin with the methods and headers the UI uses", async () => {
    const res = await fetch(`${cloud.url}/users/@me`, {
      method: "OPTIONS",
      headers: { Origin: APP_ORIGIN, "Access-Control-Request-Method": "PATCH", "Access-Control-Request-Headers": "authorization,content-type" },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get("access-control-allow-origin")).toBe(APP_ORIGIN);
    expect(res.headers.get("access-control-allow-methods")).toMatch(/PATCH/);
    expect(res.headers.get("access-control-allow-methods")).toMatch(/DELETE/);
    expect(res.headers.get("access-control-allow-headers")?.toLowerCase()).toContain("authorization");
    expect(res.headers.get("access-control-allow-headers")?.toLowerCase()).toContain("content-type");
  });

  it("marks replies to the app's origin and refuses other origins", async () => {
    const ok = await client(cloud, owner)("GET", "/users/@me", undefined, { Origin: APP_ORIGIN });
    expect(ok.status).toBe(200);
    expect(ok.headers.get("access-control-allow-origin")).toBe(APP_ORIGIN);
    for (const origin of ["https://evil.example", "quillbeck-app://localhost.evil", "null"]) {
      const res = await client(cloud, owner)("GET", "/users/@me", undefined, { Origin: origin });
      expect(res.status).toBe(403);
      expect(res.headers.get("access-control-allow-origin")).toBeNull();
      const pre = await fetch(`${cloud.url}/users/@me`, { method: "OPTIONS", headers: { Origin: origin } });
      expect(pre.status).toBe(403);
    }
  });
});
