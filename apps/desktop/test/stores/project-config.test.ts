// Project configuration drafts against the cloud stand-in: the order of a save's requests, one
// save per repository at a time, the defaults saved after a workspace is created, and failures.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { call, fail, onboardedAccount, recordRequests, signInAs, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { saveProjectDefaults, useProjectConfigStore } from "../../src/stores/project-config";

const REPO = "github:81234501";
const store = () => useProjectConfigStore.getState();
const enc = encodeURIComponent(REPO);
let account: Account;

/** What the stand-in holds for the repository. */
async function stored() {
  const { configs } = await call("GET", `/projects/${enc}/configs`, undefined, account);
  const { envs } = await call("GET", `/projects/${enc}/envs`, undefined, account);
  return { configs, envs } as {
    configs: { id: string; envSetId: string | null; setupCommands: string[]; runtimes?: string[] }[];
    envs: { id: string; isDefault: boolean; vars: Record<string, string> }[];
  };
}

const cmd = (text: string) => ({ id: crypto.randomUUID(), cmd: text });

// Each test works on a team of its own, so the repository starts without records.
beforeEach(async () => {
  account = await onboardedAccount();
  await signInAs(account);
  useProjectConfigStore.setState({ drafts: {} });
  await call("DELETE", "/__test/fail");
});

describe("saving a draft", () => {
  it("creates the configuration, then the set, then points the configuration at it", async () => {
    store().setDraft(REPO, {
      setupCommands: [cmd("npm ci"), cmd("")],
      runtimes: ["node"],
      envVars: [{ key: "", value: "x" }, { key: "TOKEN", value: "1" }, { key: "TOKEN", value: "2" }],
    });
    expect(store().isDirty(REPO)).toBe(true);
    const rec = recordRequests();
    try {
      await store().save(REPO);
    } finally {
      rec.stop();
    }
    expect(rec.requests).toEqual([
      `POST /projects/${enc}/configs`,
      `POST /projects/${enc}/envs`,
      expect.stringMatching(new RegExp(`^PATCH /projects/${enc}/configs/`)),
    ]);
    const { configs, envs } = await stored();
    expect(configs).toHaveLength(1);
    expect(configs[0]).toMatchObject({ setupCommands: ["npm ci"], runtimes: ["node"], envSetId: envs[0]!.id });
    expect(envs).toEqual([expect.objectContaining({ isDefault: true, vars: { TOKEN: "2" } })]);
    expect(store().drafts[REPO]).toMatchObject({ configId: configs[0]!.id, envSetId: envs[0]!.id, saving: false });
    expect(store().isDirty(REPO)).toBe(false);

    // A second save updates what the first created.
    store().setDraft(REPO, { devCommand: "npm run dev" });
    await store().save(REPO);
    const after = await stored();
    expect(after.configs).toHaveLength(1);
    expect(after.configs[0]).toMatchObject({ id: configs[0]!.id, envSetId: envs[0]!.id });
    expect(after.envs).toHaveLength(1);
  });

  it("runs two saves of a new draft one after the other: one configuration, one set", async () => {
    store().setDraft(REPO, { setupCommands: [cmd("make")], envVars: [{ key: "A", value: "1" }] });
    await Promise.all([store().save(REPO), store().save(REPO)]);
    const { configs, envs } = await stored();
    expect(configs).toHaveLength(1);
    expect(envs).toHaveLength(1);
    expect(configs[0]!.envSetId).toBe(envs[0]!.id);
  });

  it("keeps the saved variables when every variable is removed", async () => {
    store().setDraft(REPO, { setupCommands: [cmd("make")], envVars: [{ key: "KEEP", value: "me" }] });
    await store().save(REPO);
    store().setDraft(REPO, { envVars: [], setupCommands: [cmd("make test")] });
    await store().save(REPO);
    const { configs, envs } = await stored();
    expect(configs[0]!.setupCommands).toEqual(["make test"]);
    expect(envs[0]!.vars).toEqual({ KEEP: "me" });
  });

  it("edits the default set even when the configuration names another one", async () => {
    const other = await call("POST", `/projects/${enc}/envs`, { name: "staging", vars: { S: "1" } }, account);
    const config = await call("POST", `/projects/${enc}/configs`, { setupCommands: ["x"], envSetId: other.id }, account);
    const def = await call("POST", `/projects/${enc}/envs`, { name: "default", isDefault: true, vars: { D: "1" } }, account);

    await store().hydrate(REPO);
    expect(store().drafts[REPO]).toMatchObject({ configId: config.id, envSetId: def.id, envVars: [{ key: "D", value: "1" }] });
    store().setDraft(REPO, { envVars: [{ key: "D", value: "2" }] });
    await store().save(REPO);
    store().discard(REPO);
    await store().hydrate(REPO);
    expect(store().drafts[REPO]!.envVars).toEqual([{ key: "D", value: "2" }]);
    const { configs, envs } = await stored();
    expect(configs[0]!.envSetId).toBe(def.id);
    expect(envs.find((e) => e.id === other.id)!.vars).toEqual({ S: "1" });
  });

  it("records a failure at the second step, keeps the configuration, and creates no second one on retry", async () => {
    store().setDraft(REPO, { setupCommands: [cmd("make")], envVars: [{ key: "A", value: "1" }] });
    await fail("POST", `/projects/${enc}/envs`, 500);
    await expect(store().save(REPO)).rejects.toThrow("createProjectEnv 500");
    expect(store().drafts[REPO]).toMatchObject({ saving: false, error: "createProjectEnv 500" });
    expect(store().isDirty(REPO)).toBe(true);
    let { configs, envs } = await stored();
    expect(configs).toHaveLength(1);
    expect(envs).toHaveLength(0);

    await store().save(REPO);
    ({ configs, envs } = await stored());
    expect(configs).toHaveLength(1);
    expect(configs[0]!.envSetId).toBe(envs[0]!.id);
    expect(store().drafts[REPO]!.error).toBeNull();
  });

  it("fails without a draft", async () => {
    await expect(store().save("github:nothing")).rejects.toThrow("no draft for github:nothing");
  });
});

describe("loading a draft", () => {
  it("ignores a load while one is running and gives commands fresh client ids", async () => {
    await call("POST", `/projects/${enc}/configs`, { setupCommands: ["a", "b"], devCommand: "dev" }, account);
    const rec = recordRequests();
    try {
      await Promise.all([store().hydrate(REPO), store().hydrate(REPO)]);
    } finally {
      rec.stop();
    }
    expect(rec.requests.filter((r) => r.includes("/configs"))).toHaveLength(1);
    const draft = store().drafts[REPO]!;
    expect(draft).toMatchObject({ loading: false, devCommand: "dev", envVars: [], envSetId: null });
    expect(draft.setupCommands.map((c) => c.cmd)).toEqual(["a", "b"]);
    expect(new Set(draft.setupCommands.map((c) => c.id)).size).toBe(2);
    expect(store().isDirty(REPO)).toBe(false);
  });

  it("records a failed load and keeps the draft's fields", async () => {
    store().setDraft(REPO, { devCommand: "kept" });
    await fail("GET", `/projects/${enc}/configs`, 503);
    await store().hydrate(REPO);
    expect(store().drafts[REPO]).toMatchObject({ loading: false, error: "listProjectConfigs 503", devCommand: "kept" });
  });

  it("waits for a running save", async () => {
    store().setDraft(REPO, { setupCommands: [cmd("first")] });
    const saving = store().save(REPO);
    await store().hydrate(REPO);
    await saving;
    expect(store().drafts[REPO]!.setupCommands.map((c) => c.cmd)).toEqual(["first"]);
    expect(store().drafts[REPO]!.configId).not.toBeNull();
  });
});

describe("saveProjectDefaults", () => {
  it("does nothing for an entry without set-up", async () => {
    const rec = recordRequests();
    await saveProjectDefaults({ repoId: REPO, runtimes: [], services: [], envContent: "  \n" });
    rec.stop();
    expect(rec.requests).toEqual([]);
  });

  it("waits for a running draft save, so one configuration results", async () => {
    store().setDraft(REPO, { setupCommands: [cmd("draft")] });
    await Promise.all([
      store().save(REPO),
      saveProjectDefaults({ repoId: REPO, setupCommands: ["wizard"], runtimes: ["node"], services: [], envContent: "A=1" }),
    ]);
    const { configs, envs } = await stored();
    expect(configs).toHaveLength(1);
    expect(configs[0]).toMatchObject({ setupCommands: ["wizard"], runtimes: ["node"], envSetId: envs[0]!.id });
    expect(envs).toEqual([expect.objectContaining({ isDefault: true, vars: { A: "1" } })]);
  });

  it("creates a configuration for the new set when only variables are given", async () => {
    await saveProjectDefaults({ repoId: REPO, runtimes: [], services: [], envContent: "A=1\nA=2\n#c" });
    const { configs, envs } = await stored();
    expect(envs).toEqual([expect.objectContaining({ vars: { A: "2" } })]);
    expect(configs).toEqual([expect.objectContaining({ envSetId: envs[0]!.id, setupCommands: [] })]);
  });

  it("writes into the existing default set", async () => {
    const def = await call("POST", `/projects/${enc}/envs`, { name: "default", isDefault: true, vars: { OLD: "1" } }, account);
    await saveProjectDefaults({ repoId: REPO, setupCommands: ["make"], runtimes: [], services: [], envContent: "NEW=2" });
    const { configs, envs } = await stored();
    expect(envs).toEqual([expect.objectContaining({ id: def.id, vars: { NEW: "2" } })]);
    expect(configs).toEqual([expect.objectContaining({ setupCommands: ["make"] })]);
  });
});

describe("selectSavingMap", () => {
  it("gives each id's saving flag and the same object while nothing it reads changes", () => {
    store().setDraft("a", { saving: true });
    const first = store().selectSavingMap(["a", "b"]);
    expect(first).toEqual({ a: true, b: false });
    const other = store().selectSavingMap(["b"]);
    store().setDraft("c", { devCommand: "x" });
    expect(store().selectSavingMap(["a", "b"])).toBe(first);
    expect(store().selectSavingMap(["b"])).toBe(other);
    store().setDraft("a", { saving: false });
    expect(store().selectSavingMap(["a", "b"])).toEqual({ a: false, b: false });
  });
});
