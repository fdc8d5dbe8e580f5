// Workspaces: creation (handed to the device's daemon over the daemon link), listing, settings,
// removal, workspace sessions, the access context and the per-workspace activity feed.
import { randomUUID } from "node:crypto";
import {
  CreateWorkspaceRequestSchema,
  OpenWorkspaceRequestSchema,
  WorkspaceSettingsPatchSchema,
  type CredentialsPayload,
  type CredentialsPushMessage,
  type WorkspaceCreateMessage,
} from "@quillbeck/protocol";
import { HttpError, validate } from "../http.ts";
import { now, type User, type Workspace } from "../state.ts";
import { intParam, requireOwnTeam, type CloudRouter, type Services } from "./common.ts";

const FEED_PAGE = 50;

/** The owner's credentials that a workspace's daemon needs (Claude token, SSH keys, Git identity). */
function credentialsFor(s: Services, w: Workspace): CredentialsPayload {
  const st = s.state;
  const owner = st.users.get(w.ownerId);
  const sshKeys: Record<string, string> = {};
  for (const k of st.sshKeys.values()) {
    if (k.userId === w.ownerId) sshKeys[k.host ?? sshHost(k.provider)] = k.privateKey;
  }
  return {
    userId: w.ownerId,
    claudeToken: owner?.claudeSetupToken ?? null,
    sshKeys,
    projects: w.projects.map((p) => ({
      repoKey: p.repoId,
      sshHost: sshHost(p.provider),
      authorName: owner?.displayName || owner?.email.split("@")[0] || "Quillbeck user",
      authorEmail: owner?.email || "unknown@localhost",
    })),
  };
}

const sshHost = (provider: string) => (provider === "github" ? "github.com" : "gitlab.com");

/** The contract's "workspace:create" for the workspace's daemon. */
export function workspaceCreateCommand(s: Services, w: Workspace): WorkspaceCreateMessage {
  const st = s.state;
  return {
    type: "workspace:create",
    requestId: w.requestId,
    name: w.name,
    workspaceId: w.id,
    projects: w.projects.map((p) => {
      const repo = st.knownRepo(w.teamId, p.repoId);
      return {
        repoUrl: repo?.cloneUrl ?? "",
        repoName: p.fullName.split("/").pop()!,
        repoFullName: p.fullName,
        repoId: p.repoId,
        provider: p.provider,
        branch: p.branch,
        ...(p.sourceBranch ? { sourceBranch: p.sourceBranch } : {}),
        ...(p.envContent ? { envContent: p.envContent } : {}),
        ...(p.setupCommands ? { setupCommands: p.setupCommands } : {}),
        ...(p.runtimes ? { runtimes: p.runtimes } : {}),
      };
    }),
    ...(w.claudeModel ? { model: w.claudeModel } : {}),
    ...(w.services.length ? { services: w.services } : {}),
    credentials: credentialsFor(s, w),
  };
}

/** Sends a user's changed credentials to the daemons of the workspaces they own. */
export function pushCredentials(s: Services, userId: string): void {
  for (const w of s.state.workspaces.values()) {
    if (w.ownerId !== userId || !w.delivered) continue;
    const message: CredentialsPushMessage = { type: "workspace:credentials:push", workspaceId: w.id, ...credentialsFor(s, w) };
    s.hub.sendToDaemon(w.deviceId, message);
  }
}

export function workspaceRoutes(r: CloudRouter, s: Services): void {
  const st = s.state;

  const visible = (user: User, id: string): Workspace => {
    const w = st.workspaces.get(id);
    if (!w || !st.canSeeWorkspace(user, w)) throw new HttpError(404, "workspace_not_found");
    return w;
  };
  const owned = (user: User, id: string): Workspace => {
    const w = visible(user, id);
    if (w.ownerId !== user.id) throw new HttpError(403, "not_workspace_owner");
    return w;
  };

  const sync = (w: Workspace) => {
    const workspaces = [...st.workspaces.values()]
      .filter((x) => x.deviceId === w.deviceId)
      .map((x) => {
        const summary = st.workspaceSummary(x);
        return { id: x.id, name: x.name, branch: x.branch, claudeModel: x.claudeModel, projects: summary.projects };
      });
    s.hub.pushToTeam(w.teamId, { type: "workspace:sync", deviceId: w.deviceId, workspaces });
  };

  r.get("/workspaces", ({ user }) => {
    const team = st.teamOf(user.id);
    if (!team) return { body: { workspaces: [] } };
    const workspaces = [...st.workspaces.values()]
      .filter((w) => w.teamId === team.id && st.canSeeWorkspace(user, w))
      .sort((a, b) => b.createdAt.localeCompare(a.createdAt))
      .map((w) => st.workspaceSummary(w));
    return { body: { workspaces } };
  });

  r.post("/workspaces", ({ user, body }) => {
    const input = validate(CreateWorkspaceRequestSchema, body);
    const team = requireOwnTeam(s, user);
    const device = st.devices.get(input.deviceId);
    if (!device || device.teamId !== team.id || (device.userId !== user.id && !device.discoverable)) {
      throw new HttpError(404, "device_not_found", { message: "The chosen device is not one of your team's devices." });
    }
    for (const p of input.projects) {
      const known = st.knownRepo(team.id, p.repoId);
      if (!known || known.provider !== p.provider) {
        throw new HttpError(404, "repo_not_found", { message: `Unknown repository ${p.fullName}` });
      }
      if (!st.repoFor(user, p.repoId)) {
        const connection = st.oauthConnection(user.id, p.provider);
        throw new HttpError(403, "git_auth_failed", {
          provider: p.provider,
          repoFullName: p.fullName,
          connectionId: connection?.id ?? null,
          connectionName: connection?.displayName ?? null,
        });
      }
    }
    const w: Workspace = {
      id: randomUUID(),
      teamId: team.id,
      ownerId: user.id,
      name: input.name,
      platform: input.platform,
      deviceId: device.id,
      branch: input.projects[0]!.branch,
      projects: input.projects.map((p) => ({
        repoId: p.repoId,
        provider: p.provider,
        fullName: p.fullName,
        branch: p.branch,
        sourceBranch: p.sourceBranch,
        envContent: p.envContent,
        setupCommands: p.setupCommands,
        runtimes: p.runtimes,
      })),
      claudeModel: input.claudeModel ?? null,
      isPrivate: input.isPrivate ?? false,
      claudeSource: input.claudeSource ?? "own",
      allowPush: input.allowPush ?? true,
      allowMemberProjectEdits: input.allowMemberProjectEdits ?? false,
      services: input.services ?? [],
      vmConfigId: input.vmConfigId ?? null,
      createdAt: now(),
      setupStatus: "setting_up",
      delivered: false,
      requestId: randomUUID(),
      path: null,
    };
    st.workspaces.set(w.id, w);
    // Reaches the daemon now, or when its link next comes up.
    s.hub.sendCreate(w);
    s.logActivity({ teamId: team.id, workspaceId: w.id, actorUserId: user.id, eventType: "workspace:created", detail: { name: w.name } });
    sync(w);
    return { status: 201, body: { workspace: st.workspaceSummary(w) } };
  });

  r.get("/workspaces/:workspaceId", ({ user, params }) => {
    const w = visible(user, params.workspaceId!);
    const owner = st.users.get(w.ownerId);
    return {
      body: {
        workspaceId: w.id,
        ownerUserId: w.ownerId,
        ...(owner?.displayName ? { ownerDisplayName: owner.displayName } : {}),
        ...(owner ? { ownerEmail: owner.email } : {}),
        isOwner: w.ownerId === user.id,
        isPrivate: w.isPrivate,
        toggles: { allowPush: w.allowPush, allowMemberProjectEdits: w.allowMemberProjectEdits },
        projects: w.projects.map((p) => ({
          repoId: p.repoId,
          provider: p.provider,
          fullName: p.fullName,
          ownPushAccess: st.repoFor(user, p.repoId) ? "ok" : "no_token",
          ownerHasToken: st.providersOf(w.ownerId).has(p.provider),
        })),
        claudeSource: w.claudeSource,
      },
    };
  });

  r.patch("/workspaces/:workspaceId", ({ user, params, body }) => {
    const w = owned(user, params.workspaceId!);
    const patch = validate(WorkspaceSettingsPatchSchema, body);
    const before = w.name;
    if (patch.name !== undefined) w.name = patch.name;
    if (patch.claudeModel !== undefined) w.claudeModel = patch.claudeModel;
    if (patch.allowPush !== undefined) w.allowPush = patch.allowPush;
    if (patch.allowMemberProjectEdits !== undefined) w.allowMemberProjectEdits = patch.allowMemberProjectEdits;
    if (patch.isPrivate !== undefined) w.isPrivate = patch.isPrivate;
    if (patch.claudeSource !== undefined) w.claudeSource = patch.claudeSource;
    if (patch.name !== undefined && patch.name !== before) {
      s.logActivity({ teamId: w.teamId, workspaceId: w.id, actorUserId: user.id, eventType: "workspace:renamed", detail: { from: before, to: w.name } });
    }
    if (patch.isPrivate !== undefined) {
      s.logActivity({ teamId: w.teamId, workspaceId: w.id, actorUserId: user.id, eventType: "workspace.visibility.changed", detail: { isPrivate: w.isPrivate } });
    }
    sync(w);
    return { body: st.workspaceSummary(w) };
  });

  r.delete("/workspaces/:workspaceId", ({ user, params }) => {
    const w = owned(user, params.workspaceId!);
    s.logActivity({ teamId: w.teamId, workspaceId: w.id, actorUserId: user.id, eventType: "workspace:deleted", detail: { name: w.name } });
    st.workspaces.delete(w.id);
    for (const [id, ses] of st.sessions) if (ses.workspaceId === w.id) st.sessions.delete(id);
    s.hub.sendToDaemon(w.deviceId, { type: "workspace:delete", workspaceId: w.id });
    s.hub.pushToTeam(w.teamId, { type: "workspace:deleted", workspaceId: w.id });
  });

  r.post("/workspaces/:workspaceId/sessions", ({ user, params, body }) => {
    const w = visible(user, params.workspaceId!);
    validate(OpenWorkspaceRequestSchema, body ?? {});
    if (w.ownerId !== user.id && w.allowPush) {
      // A member who joins a workspace that allows pushing pushes with their own Git access.
      const failures = w.projects
        .filter((p) => !st.repoFor(user, p.repoId))
        .map((p) => ({
          repoId: p.repoId,
          provider: p.provider,
          fullName: p.fullName,
          ownPushAccess: "no_token" as const,
          ownerHasToken: st.providersOf(w.ownerId).has(p.provider),
        }));
      if (failures.length) return { status: 409, body: { error: "push_access_failed", failures } };
    }
    const session = { id: randomUUID(), workspaceId: w.id, userId: user.id, openedAt: now() };
    st.sessions.set(session.id, session);
    s.logActivity({ teamId: w.teamId, workspaceId: w.id, actorUserId: user.id, eventType: "session:opened", workspaceSessionId: session.id });
    return { status: 201, body: { workspaceSessionId: session.id } };
  });

  r.delete("/workspaces/:workspaceId/sessions/:sessionId", ({ user, params }) => {
    const w = visible(user, params.workspaceId!);
    const session = st.sessions.get(params.sessionId!);
    if (!session || session.workspaceId !== w.id || session.userId !== user.id) throw new HttpError(404, "session_not_found");
    st.sessions.delete(session.id);
    s.logActivity({ teamId: w.teamId, workspaceId: w.id, actorUserId: user.id, eventType: "session:closed", workspaceSessionId: session.id });
  });

  r.get("/workspaces/:workspaceId/activity", ({ user, params, query }) => {
    const w = visible(user, params.workspaceId!);
    const all = st.activity.filter((a) => a.workspaceId === w.id).reverse();
    const start = intParam(query.get("cursor"), 0, 0, Number.MAX_SAFE_INTEGER);
    const page = all.slice(start, start + FEED_PAGE);
    const next = start + FEED_PAGE < all.length ? String(start + FEED_PAGE) : null;
    const events = page.map((a) => ({
      id: a.id,
      workspaceId: a.workspaceId,
      workspaceSessionId: a.workspaceSessionId,
      actorUserId: a.actorUserId,
      eventType: a.eventType,
      projectRepoId: a.projectRepoId,
      worktreeBranch: a.worktreeBranch,
      detail: a.detail,
      createdAt: a.createdAt,
    }));
    return { body: { events, nextCursor: next } };
  });
}
