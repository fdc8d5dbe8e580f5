// Repositories, project configurations and environment sets, and the workspace routes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AccessContextSchema, ProjectConfigSchema, WorkspaceListResponseSchema } from "@quillbeck/protocol";
import type { RunningCloud } from "../src/server.ts";
import { client, deviceBody, fingerprint, signUp, startTestCloud, type Account } from "./helpers.ts";

let cloud: RunningCloud;
beforeAll(async () => {
  cloud = await startTestCloud();
});
afterAll(() => cloud?.close());

async function onboarded(providers: string[] = ["github"]) {
  const me = await signUp();
  const api = client(cloud, me);
  const teamId = (await api("POST", "/teams", { name: "Builders" })).body.teamId as string;
  const deviceId = (await api("POST", "/devices", deviceBody(fingerprint(me.uid)))).body.deviceId as string;
  await client(cloud)("POST", "/__test/seed", { users: [{ id: me.uid, email: me.email, connections: providers }] });
  return { me, api, teamId, deviceId };
}

describe("repositories", () => {
  it("lists a provider's repositories only once it is connected", async () => {
    const me = await signUp();
    const api = client(cloud, me);
    await api("POST", "/teams", { name: "Repos" });
    expect((await api("GET", "/projects")).body.repos).toEqual([]);
    const { authUrl } = (await api("POST", "/auth/gitlab/connect")).body;
    await fetch(authUrl, { redirect: "manual" });
    const repos = (await api("GET", "/projects")).body.repos;
    expect(repos.length).toBeGreaterThan(0);
    expect(new Set(repos.map((r: any) => r.provider))).toEqual(new Set(["gitlab"]));

    const repo = repos[0];
    const enc = encodeURIComponent(repo.id);
    const full = encodeURIComponent(repo.fullName);
    expect((await api("GET", `/projects/${enc}/branches?fullName=${full}`)).body.branches).toContain(repo.defaultBranch);
    expect((await api("GET", `/projects/${enc}/files?fullName=${full}&pattern=.env&ref=${repo.defaultBranch}`)).body.files).toContain(".env.example");
    expect((await api("GET", `/projects/${enc}/files?fullName=${full}&ref=no-such-branch`)).status).toBe(404);
    expect((await api("GET", `/projects/${enc}/branches?fullName=other%2Frepo`)).status).toBe(404);
    expect((await api("GET", "/projects/github%3A81234501/branches")).status).toBe(404);

    // Disconnecting hides them again.
    const [conn] = (await api("GET", "/auth/connections")).body.connections;
    expect((await api("DELETE", `/auth/connections/${conn.id}`)).status).toBe(204);
    expect((await api("GET", "/projects")).body.repos).toEqual([]);
  });

  it("adds a manual repository through an uploaded SSH key", async () => {
    const { api } = await onboarded([]);
    const key = await api("POST", "/auth/ssh-keys", {
      provider: "gitlab", sshPrivateKey: "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n-----END OPENSSH PRIVATE KEY-----",
      sshPublicKey: "ssh-ed25519 AAAA me", sshKeyFingerprint: "SHA256:manual", providerUsername: "me",
    });
    const added = await api("POST", "/repos/manual", { name: "tools", sshUrl: "git@gitlab.com:me/tools.git", connectionId: key.body.id, provider: "gitlab" });
    expect(added.status).toBe(201);
    expect((await api("GET", "/projects")).body.repos).toContainEqual(
      expect.objectContaining({ name: "tools", fullName: "me/tools", provider: "gitlab", cloneUrl: "git@gitlab.com:me/tools.git" }),
    );
    expect((await api("POST", "/repos/manual", { name: "x", sshUrl: "git@gitlab.com:me/x.git", connectionId: "nope", provider: "gitlab" })).status).toBe(404);
    for (const sshUrl of ["ssh://git@gitlab.com/me/x.git", "git@gitlab.com:-oProxyCommand=x", "git@gitlab.com:me/../x", "git@gitlab.com:"]) {
      const refused = await api("POST", "/repos/manual", { name: "x", sshUrl, connectionId: key.body.id, provider: "gitlab" });
      expect(refused.status, sshUrl).toBe(400);
    }
  });
});

describe("project configurations and environment sets", () => {
  it("saves a new draft in the app's order: config, env set, then the config's envSetId", async () => {
    const { api, teamId } = await onboarded();
    const repoId = (await api("GET", "/projects")).body.repos[0].id as string;
    const base = `/projects/${encodeURIComponent(repoId)}`;
    expect((await api("GET", `${base}/configs`)).body.configs).toEqual([]);

    const config = await api("POST", `${base}/configs`, { setupCommands: ["npm ci"], runtimes: ["node@20"] });
    expect(config.status).toBe(201);
    expect(ProjectConfigSchema.parse(config.body)).toMatchObject({ projectId: repoId, repoId, envSetId: null, setupCommands: ["npm ci"] });

    const env = await api("POST", `${base}/envs`, { name: "default", isDefault: true, vars: { API_URL: "http://x", TOKEN: "t" } });
    expect(env.status).toBe(201);
    expect(env.body).toMatchObject({ name: "default", repoId, teamId });
    expect((await api("PATCH", `${base}/configs/${config.body.id}`, { envSetId: env.body.id })).status).toBe(200);

    const [saved] = (await api("GET", `${base}/configs`)).body.configs;
    expect(saved).toMatchObject({ id: config.body.id, envSetId: env.body.id, setupCommands: ["npm ci"], runtimes: ["node@20"] });
    const defaults = (await api("GET", `${base}/envs?isDefault=true`)).body.envs;
    expect(defaults.map((e: any) => e.vars)).toEqual([{ API_URL: "http://x", TOKEN: "t" }]);

    // PUT replaces; a second default set takes the default over.
    await api("PUT", `${base}/configs/${config.body.id}`, { setupCommands: ["pnpm i"] });
    expect((await api("GET", `${base}/configs`)).body.configs[0]).toMatchObject({ setupCommands: ["pnpm i"], envSetId: env.body.id });
    expect((await api("GET", `${base}/configs`)).body.configs[0].runtimes).toBeUndefined();
    const second = await api("POST", `${base}/envs`, { name: "other", isDefault: true, vars: {} });
    expect((await api("GET", `${base}/envs?isDefault=true`)).body.envs.map((e: any) => e.id)).toEqual([second.body.id]);
    await api("PUT", `${base}/envs/${env.body.id}`, { name: "default", isDefault: true, vars: { A: "1" } });
    expect((await api("GET", `${base}/envs?isDefault=true`)).body.envs.map((e: any) => e.vars)).toEqual([{ A: "1" }]);
  });

  it("refuses an env set of another repository, vars that are not strings, and another team's config", async () => {
    const { api } = await onboarded();
    const [a, b] = (await api("GET", "/projects")).body.repos.map((r: any) => `/projects/${encodeURIComponent(r.id)}`);
    const env = await api("POST", `${a}/envs`, { name: "default", vars: {} });
    expect((await api("POST", `${b}/configs`, { envSetId: env.body.id })).body.error).toBe("env_set_not_found");
    expect((await api("POST", `${a}/envs`, { name: "x", vars: { N: 1 } })).status).toBe(400);
    const config = await api("POST", `${a}/configs`, {});
    const other = client(cloud, (await onboarded()).me);
    expect((await other("PUT", `${a}/configs/${config.body.id}`, { setupCommands: [] })).status).toBe(404);
    expect((await other("GET", `${a}/configs`)).body.configs).toEqual([]);
  });
});

describe("workspaces", () => {
  const create = (api: ReturnType<typeof client>, deviceId: string, repo: any, extra: object = {}) =>
    api("POST", "/workspaces", {
      name: repo.name, deviceId, platform: "linux", isPrivate: false, claudeSource: "own", allowPush: true,
      allowMemberProjectEdits: false, claudeModel: "claude-sonnet-4-5",
      projects: [{ repoId: repo.id, provider: repo.provider, fullName: repo.fullName, branch: "develop" }],
      ...extra,
    });

  it("creates, lists, renames, opens and deletes a workspace, logging activity", async () => {
    const { me, api, deviceId } = await onboarded();
    const repo = (await api("GET", "/projects")).body.repos[0];
    const created = await create(api, deviceId, repo);
    expect(created.status).toBe(201);
    const id = created.body.workspace.id;
    const list = WorkspaceListResponseSchema.parse((await api("GET", "/workspaces")).body);
    expect(list.workspaces).toEqual([
      expect.objectContaining({ id, name: repo.name, branch: "develop", deviceName: "Work laptop", claudeModel: "claude-sonnet-4-5", setupStatus: "setting_up" }),
    ]);

    expect((await api("PATCH", `/workspaces/${id}`, { name: "renamed" })).status).toBe(200);
    expect((await api("PATCH", `/workspaces/${id}`, { claudeModel: null })).status).toBe(200);
    expect((await api("GET", "/workspaces")).body.workspaces[0]).toMatchObject({ name: "renamed", claudeModel: null });

    const ctx = AccessContextSchema.parse((await api("GET", `/workspaces/${id}`)).body);
    expect(ctx).toMatchObject({ workspaceId: id, ownerUserId: me.uid, isOwner: true, toggles: { allowPush: true } });

    const opened = await api("POST", `/workspaces/${id}/sessions`, {});
    expect(opened.status).toBe(201);
    expect((await api("DELETE", `/workspaces/${id}/sessions/${opened.body.workspaceSessionId}`)).status).toBe(204);

    const feed = (await api("GET", `/workspaces/${id}/activity?`)).body;
    expect(feed.nextCursor).toBeNull();
    expect(feed.events.map((e: any) => e.eventType)).toEqual(["session:closed", "session:opened", "workspace:renamed", "workspace:created"]);

    expect((await api("DELETE", `/workspaces/${id}`)).status).toBe(204);
    expect((await api("GET", "/workspaces")).body.workspaces).toEqual([]);
    const team = (await api("GET", "/teams/@me/activity?limit=2")).body.events;
    expect(team.map((e: any) => [e.eventType, e.workspaceName, e.deviceName])).toEqual([
      ["workspace:deleted", "renamed", null],
      ["session:closed", null, null],
    ]);
  });

  it("answers git_auth_failed for a repository of a provider the user has not connected", async () => {
    const { api, deviceId } = await onboarded(["github"]);
    const gitlabRepo = { id: "gitlab:4402101", name: "infra", fullName: "quillbeck-demo/infra", provider: "gitlab" };
    const res = await create(api, deviceId, gitlabRepo);
    expect(res.status).toBe(403);
    expect(res.body).toEqual({ error: "git_auth_failed", provider: "gitlab", repoFullName: "quillbeck-demo/infra", connectionId: null, connectionName: null });
    expect((await api("GET", "/workspaces")).body.workspaces).toEqual([]);
  });

  it("answers push_access_failed (409) to a member without Git access, and hides private workspaces", async () => {
    const { api, teamId, deviceId } = await onboarded(["github"]);
    const repo = (await api("GET", "/projects")).body.repos[0];
    const shared = (await create(api, deviceId, repo)).body.workspace.id;
    await create(api, deviceId, repo, { isPrivate: true, name: "secret" });
    const invite = await api("POST", `/teams/${teamId}/invites`, { permission: "member" });
    const member: Account = await signUp();
    const m = client(cloud, member);
    await m("POST", `/invites/${invite.body.token}/accept`);
    expect((await m("GET", "/workspaces")).body.workspaces.map((w: any) => w.id)).toEqual([shared]);
    const open = await m("POST", `/workspaces/${shared}/sessions`, {});
    expect(open.status).toBe(409);
    expect(open.body).toEqual({
      error: "push_access_failed",
      failures: [{ repoId: repo.id, provider: "github", fullName: repo.fullName, ownPushAccess: "no_token", ownerHasToken: true }],
    });
    // A member cannot change or remove the owner's workspace.
    expect((await m("PATCH", `/workspaces/${shared}`, { name: "mine" })).status).toBe(403);
    expect((await m("DELETE", `/workspaces/${shared}`)).status).toBe(403);
  });
});
