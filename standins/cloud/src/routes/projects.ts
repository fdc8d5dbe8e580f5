// Repositories (the providers' fixture catalogue and manual additions), project configurations
// and environment sets, kept per team and repository.
import { randomUUID } from "node:crypto";
import { z } from "zod";
import {
  CreateEnvSetRequestSchema,
  parseManualSshAddress,
  ProviderSchema,
  SaveProjectConfigRequestSchema,
  UpdateEnvSetRequestSchema,
} from "@quillbeck/protocol";
import type { FixtureRepo } from "../fixtures.ts";
import { HttpError, validate } from "../http.ts";
import { now, type EnvSetRecord, type ProjectConfigRecord, type Team, type User } from "../state.ts";
import { requireOwnTeam, type CloudRouter, type Services } from "./common.ts";

const ManualRepoSchema = z.object({
  name: z.string().trim().min(1).max(120),
  // The address becomes a clone address on a daemon: only the one plain form is taken.
  sshUrl: z.string().refine((url) => parseManualSshAddress(url) !== null, "sshUrl must be git@<host>:<path>"),
  connectionId: z.string().min(1),
  provider: ProviderSchema,
});

export function repoView(r: FixtureRepo) {
  return {
    id: r.id,
    name: r.name,
    fullName: r.fullName,
    provider: r.provider,
    cloneUrl: r.cloneUrl,
    defaultBranch: r.defaultBranch,
  };
}

function configView(c: ProjectConfigRecord) {
  return {
    id: c.id,
    projectId: c.repoId,
    repoId: c.repoId,
    envSetId: c.envSetId,
    setupCommands: c.setupCommands,
    ...(c.runtimes ? { runtimes: c.runtimes } : {}),
    ...(c.services ? { services: c.services } : {}),
    devCommand: c.devCommand ?? null,
    createdAt: c.createdAt,
    updatedAt: c.updatedAt,
  };
}

function envView(e: EnvSetRecord) {
  return {
    id: e.id,
    name: e.name,
    repoId: e.repoId,
    teamId: e.teamId,
    isDefault: e.isDefault,
    vars: e.vars,
    createdAt: e.createdAt,
    updatedAt: e.updatedAt,
  };
}

export function projectRoutes(r: CloudRouter, s: Services): void {
  const st = s.state;

  /** A repository the caller reaches; the optional fullName query must agree with it. */
  const repoOf = (user: User, repoId: string, fullName?: string | null): FixtureRepo => {
    const repo = st.repoFor(user, repoId);
    if (!repo || (fullName && fullName !== repo.fullName)) throw new HttpError(404, "repo_not_found");
    return repo;
  };

  /** Configurations and environment sets belong to the team, for a repository it knows. */
  const teamRepo = (user: User, repoId: string): { team: Team; repoId: string } => {
    const team = requireOwnTeam(s, user);
    if (!st.knownRepo(team.id, repoId)) throw new HttpError(404, "repo_not_found");
    return { team, repoId };
  };

  const envSetOf = (team: Team, repoId: string, id: string | null | undefined): void => {
    if (id === null || id === undefined) return;
    const e = st.envSets.get(id);
    if (!e || e.teamId !== team.id || e.repoId !== repoId) throw new HttpError(404, "env_set_not_found");
  };

  r.get("/projects", ({ user }) => ({ body: { repos: st.reposFor(user).map(repoView) } }));

  r.get("/projects/:repoId/branches", ({ user, params, query }) => {
    const repo = repoOf(user, params.repoId!, query.get("fullName"));
    return { body: { branches: repo.branches } };
  });

  r.get("/projects/:repoId/files", ({ user, params, query }) => {
    const repo = repoOf(user, params.repoId!, query.get("fullName"));
    const ref = query.get("ref");
    if (ref && !repo.branches.includes(ref)) throw new HttpError(404, "ref_not_found");
    const pattern = query.get("pattern");
    const files = pattern ? repo.files.filter((f) => f.includes(pattern)) : repo.files;
    return { body: { files } };
  });

  r.post("/repos/manual", ({ user, body }) => {
    const input = validate(ManualRepoSchema, body);
    const team = requireOwnTeam(s, user);
    const key = st.sshKeys.get(input.connectionId);
    const oauth = st.connections.get(input.connectionId);
    const owner = key?.userId ?? oauth?.userId;
    const provider = key?.provider ?? oauth?.provider;
    if (owner !== user.id || provider !== input.provider) throw new HttpError(404, "connection_not_found");
    const path = parseManualSshAddress(input.sshUrl)!.path.replace(/\.git$/, "");
    const fullName = path.includes("/") ? path : `${user.email.split("@")[0]}/${path}`;
    const id = `${input.provider}:manual:${fullName}`;
    const existing = st.manualRepos.get(`${team.id}|${id}`);
    if (existing) return { body: repoView(existing) };
    const repo = {
      id,
      name: input.name,
      fullName,
      provider: input.provider,
      cloneUrl: input.sshUrl,
      defaultBranch: "main",
      branches: ["main"],
      files: [],
      teamId: team.id,
      connectionId: input.connectionId,
    };
    st.manualRepos.set(`${team.id}|${id}`, repo);
    return { status: 201, body: repoView(repo) };
  });

  // Project configurations --------------------------------------------------------------------

  r.get("/projects/:repoId/configs", ({ user, params }) => {
    const { team, repoId } = teamRepo(user, params.repoId!);
    const configs = [...st.configs.values()].filter((c) => c.teamId === team.id && c.repoId === repoId).map(configView);
    return { body: { configs } };
  });

  r.post("/projects/:repoId/configs", ({ user, params, body }) => {
    const { team, repoId } = teamRepo(user, params.repoId!);
    const input = validate(SaveProjectConfigRequestSchema, body);
    envSetOf(team, repoId, input.envSetId);
    const config: ProjectConfigRecord = {
      id: randomUUID(),
      teamId: team.id,
      repoId,
      envSetId: input.envSetId ?? null,
      setupCommands: input.setupCommands ?? [],
      runtimes: input.runtimes,
      services: input.services,
      devCommand: input.devCommand ?? null,
      createdAt: now(),
      updatedAt: now(),
    };
    st.configs.set(config.id, config);
    return { status: 201, body: configView(config) };
  });

  const updateConfig = (replace: boolean) =>
    ({ user, params, body }: { user: User; params: Record<string, string>; body: unknown }) => {
      const { team, repoId } = teamRepo(user, params.repoId!);
      const config = st.configs.get(params.configId!);
      if (!config || config.teamId !== team.id || config.repoId !== repoId) throw new HttpError(404, "config_not_found");
      const input = validate(SaveProjectConfigRequestSchema, body);
      envSetOf(team, repoId, input.envSetId);
      if (replace) {
        // PUT carries the whole configuration; fields left out are cleared.
        config.setupCommands = input.setupCommands ?? [];
        config.runtimes = input.runtimes;
        config.services = input.services;
        config.devCommand = input.devCommand ?? null;
        if (input.envSetId !== undefined) config.envSetId = input.envSetId;
      } else {
        if (input.setupCommands) config.setupCommands = input.setupCommands;
        if (input.runtimes) config.runtimes = input.runtimes;
        if (input.services) config.services = input.services;
        if (input.devCommand !== undefined) config.devCommand = input.devCommand;
        if (input.envSetId !== undefined) config.envSetId = input.envSetId;
      }
      config.updatedAt = now();
      return { body: configView(config) };
    };
  r.put("/projects/:repoId/configs/:configId", updateConfig(true));
  r.patch("/projects/:repoId/configs/:configId", updateConfig(false));

  // Environment sets ---------------------------------------------------------------------------

  r.get("/projects/:repoId/envs", ({ user, params, query }) => {
    const { team, repoId } = teamRepo(user, params.repoId!);
    const onlyDefault = query.get("isDefault") === "true";
    const envs = [...st.envSets.values()]
      .filter((e) => e.teamId === team.id && e.repoId === repoId && (!onlyDefault || e.isDefault))
      .map(envView);
    // The app reads `envs`; the contract's record names the list `envSets`.
    return { body: { envs, envSets: envs } };
  });

  const clearDefault = (teamId: string, repoId: string, except: string) => {
    for (const e of st.envSets.values()) {
      if (e.teamId === teamId && e.repoId === repoId && e.id !== except) e.isDefault = false;
    }
  };

  r.post("/projects/:repoId/envs", ({ user, params, body }) => {
    const { team, repoId } = teamRepo(user, params.repoId!);
    if (!body || typeof body !== "object" || Array.isArray(body)) throw new HttpError(400, "invalid_body", { message: "expected an object" });
    // The repository and team come from the path; the app does not send them.
    const input = validate(CreateEnvSetRequestSchema, { ...body, repoId, teamId: team.id });
    const env: EnvSetRecord = {
      id: randomUUID(),
      teamId: team.id,
      repoId,
      name: input.name,
      isDefault: input.isDefault ?? false,
      vars: input.vars,
      createdAt: now(),
      updatedAt: now(),
    };
    st.envSets.set(env.id, env);
    if (env.isDefault) clearDefault(team.id, repoId, env.id);
    return { status: 201, body: envView(env) };
  });

  r.put("/projects/:repoId/envs/:envId", ({ user, params, body }) => {
    const { team, repoId } = teamRepo(user, params.repoId!);
    const env = st.envSets.get(params.envId!);
    if (!env || env.teamId !== team.id || env.repoId !== repoId) throw new HttpError(404, "env_set_not_found");
    const input = validate(UpdateEnvSetRequestSchema, body);
    if (input.name !== undefined) env.name = input.name;
    if (input.vars !== undefined) env.vars = input.vars;
    if (input.isDefault !== undefined) {
      env.isDefault = input.isDefault;
      if (input.isDefault) clearDefault(team.id, repoId, env.id);
    }
    env.updatedAt = now();
    return { body: envView(env) };
  });
}
