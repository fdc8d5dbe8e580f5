// The wizard store: the creation request it builds, its device, configuration and model choices,
// and creating against the cloud stand-in (the Git re-connection's sign-in is a controllable
// stand-in here; the browser journey drives the real one).
import type { Device, VmConfig } from "@quillbeck/protocol";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call, fail, onboardedAccount, recordRequests, signInAs, until, type Account } from "../stores/cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("../stores/cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

// Each sign-in the store starts waits here until the test settles it.
const signIns: { resolve(): void; reject(e: unknown): void }[] = [];
vi.mock("../../src/lib/auth-git-oauth", () => ({
  openGitOAuth: () => new Promise<void>((resolve, reject) => signIns.push({ resolve, reject })),
}));

import { useAuthStore } from "../../src/stores/auth";
import {
  buildCreateRequest,
  chooseModel,
  getActiveRequirements,
  PLATFORM_REQUIREMENTS,
  useCreateWorkspaceStore,
  type ProjectEntry,
  type WizardFields,
} from "../../src/stores/create-workspace";
import { useDevicesStore } from "../../src/stores/devices";
import { useWorkspacesStore } from "../../src/stores/workspaces";

const store = () => useCreateWorkspaceStore.getState();

const entry = (fullName: string, extra: Partial<ProjectEntry> = {}): ProjectEntry => ({
  repoId: `github:${fullName}`,
  fullName,
  provider: "github",
  branch: "main",
  runtimes: [],
  services: [],
  saveConfigToDefaults: false,
  ...extra,
});

const vm = (id: string, vcpus: number, memoryMb: number, diskGb: number, isDefault = false): VmConfig => ({
  id,
  name: id,
  vcpus,
  memoryMb,
  diskGb,
  isDefault,
  isSystem: false,
});

let deviceSeq = 0;
const device = (vmConfigs: VmConfig[], extra: Partial<Device> = {}): Device =>
  ({
    id: `00000000-0000-4000-8000-${String(++deviceSeq).padStart(12, "0")}`,
    teamId: "00000000-0000-4000-8000-000000000000",
    userId: "u",
    name: `device ${deviceSeq}`,
    os: "darwin",
    arch: "arm64",
    daemonVersion: "1.0.0",
    tailscaleIp: null,
    headscaleNodeId: null,
    lastSeenAt: "",
    createdAt: "",
    isOnline: true,
    discoverable: true,
    diskFreeGb: null,
    ramTotalGb: null,
    cpuModel: null,
    cpuCores: null,
    totalSessions: 0,
    activeSessions: 0,
    vmConfigs,
    ...extra,
  }) as Device;

function setDevices(devices: Device[], localDeviceId: string | null = null) {
  useDevicesStore.setState({
    devices,
    entries: Object.fromEntries(devices.map((d) => [d.id, d])),
    localDeviceId,
    loadedAt: Date.now(),
  });
}

beforeEach(() => store().reset());

describe("the creation request", () => {
  const base = { ...store(), deviceId: "dev-1" } as WizardFields & { deviceId: string };

  it("joins the names, merges the services in order and renames the permission key", () => {
    const request = buildCreateRequest({
      ...base,
      projects: [entry("acme/api", { services: ["postgres"] }), entry("acme/web", { services: ["postgres", "redis"] })],
      allowMemberEdits: true,
    });
    expect(request.name).toBe("api+web");
    expect(request.services).toEqual(["postgres", "redis"]);
    expect(request.allowMemberProjectEdits).toBe(true);
    expect(request).not.toHaveProperty("allowMemberEdits");
  });

  it.each([
    ["an empty model", { claudeModel: "" }, "claudeModel"],
    ["an unset configuration", { vmConfigId: null }, "vmConfigId"],
    ["no services", {}, "services"],
  ])("leaves out %s", (_, patch, key) => {
    const request = buildCreateRequest({ ...base, projects: [entry("acme/api")], ...patch });
    expect(request).not.toHaveProperty(key);
  });

  it("leaves a project's absent values out and keeps the set ones", () => {
    const request = buildCreateRequest({
      ...base,
      claudeModel: "claude-sonnet-5",
      vmConfigId: "vm-1",
      projects: [entry("acme/api"), entry("acme/web", { setupCommands: ["npm ci"], envContent: "A=1", sourceBranch: "feat" })],
    });
    expect(request.projects[0]).toEqual({ repoId: "github:acme/api", provider: "github", fullName: "acme/api", branch: "main", runtimes: [] });
    expect(request.projects[1]).toMatchObject({ setupCommands: ["npm ci"], envContent: "A=1", sourceBranch: "feat" });
    expect(request).toMatchObject({ claudeModel: "claude-sonnet-5", vmConfigId: "vm-1" });
  });
});

describe("platform requirements", () => {
  it.each([
    ["linux", ["ios"], null],
    ["darwin", [], PLATFORM_REQUIREMENTS.darwin],
    ["darwin", ["node", "ios"], PLATFORM_REQUIREMENTS["darwin-ios"]],
  ] as const)("%s with %j", (platform, runtimes, expected) => {
    expect(getActiveRequirements(platform, runtimes)).toEqual(expected);
  });
});

describe("device and configuration choice", () => {
  const small = vm("small", 2, 4096, 25, true);
  const big = vm("big", 4, 16384, 100);

  it.each([
    ["darwin + ios: the qualifying one", "darwin", ["ios"], [small, big], "big"],
    ["darwin + ios, nothing qualifies: the default by hand", "darwin", ["ios"], [small], "small"],
    ["darwin: the one with less memory among 2-vCPU ones", "darwin", [], [vm("a", 2, 16384, 60), vm("b", 2, 8192, 60), vm("c", 4, 4096, 60)], "b"],
    ["linux: the default", "linux", [], [big, small], "small"],
    ["linux without a default: the first", "linux", [], [vm("x", 1, 1, 1), vm("y", 2, 2, 2)], "x"],
    ["no configurations: none", "linux", [], [], null],
  ] as const)("selectDevice, %s", (_, platform, runtimes, configs, expected) => {
    const d = device([...configs]);
    setDevices([d]);
    useCreateWorkspaceStore.setState({ platform, projects: [entry("acme/app", { runtimes: [...runtimes] })] });
    store().selectDevice(d.id);
    expect(store()).toMatchObject({ deviceId: d.id, vmConfigId: expected });
  });

  it("applyDefaults chooses none when nothing qualifies, the local device first, darwin hosts only", () => {
    const linux = device([vm("l", 8, 32768, 200, true)], { os: "linux" });
    const other = device([big]);
    const local = device([small]);
    setDevices([linux, other, local], local.id);
    useCreateWorkspaceStore.setState({ platform: "darwin", projects: [entry("acme/app", { runtimes: ["ios"] })] });
    store().applyDefaults();
    expect(store()).toMatchObject({ deviceId: local.id, vmConfigId: null });
  });

  it("applyDefaults skips offline devices and keeps a chosen device", () => {
    const offline = device([small], { isOnline: false });
    const online = device([big]);
    setDevices([offline, online], offline.id);
    store().applyDefaults();
    expect(store()).toMatchObject({ deviceId: online.id, vmConfigId: "big" });
    store().selectDevice(offline.id);
    store().applyDefaults();
    expect(store().deviceId).toBe(offline.id);
  });

  it.each([
    ["a preferred model in the list", "claude-haiku-4-5", "claude-haiku-4-5"],
    ["a preferred model not in the list", "claude-gone-1", "claude-sonnet-5"],
    ["no preference", null, "claude-sonnet-5"],
  ])("the model, %s", (_, preferred, expected) => {
    expect(chooseModel(preferred)).toBe(expected);
  });

  it("applyDefaults takes the preference over the user's default model and keeps a chosen one", () => {
    useAuthStore.setState({
      appUser: { defaultClaudeModel: "claude-opus-5", preferences: { defaultClaudeModel: "claude-haiku-4-5" } } as never,
    });
    store().applyDefaults();
    expect(store().claudeModel).toBe("claude-haiku-4-5");
    useCreateWorkspaceStore.setState({ claudeModel: "claude-opus-4-8" });
    store().applyDefaults();
    expect(store().claudeModel).toBe("claude-opus-4-8");
  });
});

describe("against the cloud stand-in", () => {
  let account: Account & { teamId: string; deviceId: string };
  const WEB = { id: "github:81234501", name: "web-app", fullName: "quillbeck-demo/web-app", provider: "github" as const, cloneUrl: "", defaultBranch: "main" };
  const API = { id: "github:81234502", name: "api-server", fullName: "quillbeck-demo/api-server", provider: "github" as const, cloneUrl: "", defaultBranch: "main" };

  beforeEach(async () => {
    account = await onboardedAccount();
    await signInAs(account);
    await call("DELETE", "/__test/fail");
    await useDevicesStore.getState().refresh();
    useWorkspacesStore.setState({ workspaces: [] });
    signIns.length = 0;
  });
  afterEach(() => vi.restoreAllMocks());

  it("fills an entry from its first saved configuration", async () => {
    const enc = encodeURIComponent(WEB.id);
    await call("POST", `/projects/${enc}/configs`, { setupCommands: ["npm ci"], runtimes: ["node"] }, account);
    store().toggleProject(WEB);
    await until(() => store().projects[0]?.runtimes.length === 1, "the listing");
    expect(store().projects[0]).toMatchObject({ setupCommands: ["npm ci"], runtimes: ["node"], services: [] });
  });

  it("a listing that arrives after the project was deselected brings nothing back", async () => {
    const enc = encodeURIComponent(WEB.id);
    await call("POST", `/projects/${enc}/configs`, { runtimes: ["node"] }, account);
    const real = globalThis.fetch;
    const pending: Promise<unknown>[] = [];
    vi.spyOn(globalThis, "fetch").mockImplementation((input, init) => {
      const p = real(input, init);
      pending.push(p.then((r) => r.clone().text()));
      return p;
    });
    store().toggleProject(WEB);
    store().toggleProject(WEB);
    await Promise.all(pending);
    await new Promise((r) => setTimeout(r, 0));
    expect(store().projects).toEqual([]);
  });

  it("refuses a second creation and one without a device", async () => {
    useCreateWorkspaceStore.setState({ creating: true, deviceId: account.deviceId });
    await expect(store().submit()).rejects.toThrow("Already creating");
    useCreateWorkspaceStore.setState({ creating: false, deviceId: null });
    await expect(store().submit()).rejects.toThrow("Please select a device to host this workspace.");
  });

  it("creates, puts the workspace first and saves the flagged projects' defaults", async () => {
    store().toggleProject(WEB);
    store().toggleProject(API);
    store().setProject(WEB.id, { saveConfigToDefaults: true, setupCommands: ["npm ci"], envContent: "TOKEN=1", services: ["postgres"] });
    store().selectDevice(account.deviceId);
    const rec = recordRequests();
    let id: string;
    try {
      ({ workspaceId: id } = await store().submit());
    } finally {
      rec.stop();
    }
    expect(store().creating).toBe(false);
    expect(useWorkspacesStore.getState().workspaces[0]).toMatchObject({ id, name: "web-app+api-server" });
    const { configs } = await call("GET", `/projects/${encodeURIComponent(WEB.id)}/configs`, undefined, account);
    expect(configs).toEqual([expect.objectContaining({ setupCommands: ["npm ci"], services: ["postgres"] })]);
    const { configs: none } = await call("GET", `/projects/${encodeURIComponent(API.id)}/configs`, undefined, account);
    expect(none).toEqual([]);
  });

  it("a failed defaults save is a warning naming the project; the workspace is created regardless", async () => {
    const { setLogAdapter } = await import("../../src/lib/logger");
    const lines: unknown[][] = [];
    setLogAdapter((level, namespace, _time, values) => void (level === "warn" && lines.push([namespace, ...values])));
    try {
      store().toggleProject(WEB);
      store().setProject(WEB.id, { saveConfigToDefaults: true, setupCommands: ["npm ci"], envContent: "SECRET=hunter2" });
      store().selectDevice(account.deviceId);
      await fail("POST", `/projects/${encodeURIComponent(WEB.id)}/configs`, 500, { body: { message: "boom" } });
      const { workspaceId } = await store().submit();
      expect(useWorkspacesStore.getState().workspaces[0]?.id).toBe(workspaceId);
    } finally {
      setLogAdapter(() => {});
    }
    const warning = lines.find((l) => l[1] === "save-to-defaults warnings:");
    expect(warning).toEqual(["workspace", "save-to-defaults warnings:", [expect.stringMatching(new RegExp(`^${WEB.fullName}: .+`))]]);
    expect(JSON.stringify(lines)).not.toContain("hunter2");
  });

  const gitAuthFailure = () =>
    fail("POST", "/workspaces", 403, {
      body: { error: "git_auth_failed", provider: "github", repoFullName: WEB.fullName, connectionId: "c1", connectionName: null },
    });

  it("a Git failure sets the error; re-connecting submits again", async () => {
    store().toggleProject(WEB);
    store().selectDevice(account.deviceId);
    await gitAuthFailure();
    await expect(store().submit()).rejects.toMatchObject({ name: "GitAuthError" });
    expect(store().gitAuthError).toEqual({ provider: "github", repoFullName: WEB.fullName, connectionId: "c1", connectionName: null });
    const reauth = store().startGitReauth();
    expect(store().reauthenticating).toBe(true);
    signIns[0]!.resolve();
    const { workspaceId } = await reauth;
    expect(workspaceId).not.toBe("");
    expect(store()).toMatchObject({ gitAuthError: null, reauthenticating: false, creating: false });
  });

  it.each([
    ["completes", (s: (typeof signIns)[number]) => s.resolve()],
    ["fails", (s: (typeof signIns)[number]) => s.reject(new Error("denied"))],
  ])("a cancelled re-connection whose sign-in later %s sends nothing", async (_, settle) => {
    store().toggleProject(WEB);
    store().selectDevice(account.deviceId);
    await gitAuthFailure();
    await expect(store().submit()).rejects.toThrow();
    const reauth = store().startGitReauth();
    store().dismissGitAuthError();
    const rec = recordRequests();
    try {
      settle(signIns[0]!);
      await expect(reauth).resolves.toEqual({ workspaceId: "" });
    } finally {
      rec.stop();
    }
    expect(rec.requests).toEqual([]);
    expect(store()).toMatchObject({ gitAuthError: null, reauthenticating: false, creating: false });
  });

  it("without an error to handle, re-connecting gives an empty id", async () => {
    await expect(store().startGitReauth()).resolves.toEqual({ workspaceId: "" });
    expect(signIns).toEqual([]);
  });
});
