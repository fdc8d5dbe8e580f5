// Signing out, or another user signing in, clears every list store: the next account on the
// machine never sees the previous account's lists, not even from a reply that was under way.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { call, fail, onboardedAccount, signInAs, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { useActivityStore } from "../../src/stores/activity";
import { useDevicesStore } from "../../src/stores/devices";
import { useConnectionsStore } from "../../src/stores/git-connections";
import { useOnboardingStore } from "../../src/stores/onboarding";
import { useReposStore } from "../../src/stores/repositories";
import { useTeamStore } from "../../src/stores/team";
import { useWorkspacesStore } from "../../src/stores/workspaces";

type Onboarded = Account & { teamId: string; deviceId: string };
let alice: Onboarded;
let bob: Onboarded;
const LOCAL_DEVICE = "local-device-id";

async function createWorkspace(owner: Onboarded, name: string): Promise<string> {
  const body = await call(
    "POST",
    "/workspaces",
    {
      name,
      deviceId: owner.deviceId,
      projects: [{ repoId: "github:81234501", provider: "github", fullName: "quillbeck-demo/web-app", branch: "main" }],
    },
    owner,
  );
  return body.workspace.id;
}

async function loadEverything(): Promise<void> {
  await Promise.all([
    useWorkspacesStore.getState().hydrate(),
    useReposStore.getState().hydrate(),
    useTeamStore.getState().hydrate(),
    useConnectionsStore.getState().hydrate(),
    useActivityStore.getState().hydrate(),
    useDevicesStore.getState().hydrate(),
    useOnboardingStore.getState().fetch(),
  ]);
}

/** Everything of a user that the stores show. */
function shown() {
  return {
    workspaces: useWorkspacesStore.getState().workspaces.map((w) => w.name),
    repos: useReposStore.getState().repos.length,
    team: useTeamStore.getState().team?.teamId ?? null,
    members: useTeamStore.getState().members.map((m) => m.userId),
    connections: useConnectionsStore.getState().connections.length,
    activity: useActivityStore.getState().events.map((e) => e.workspaceName),
    devices: useDevicesStore.getState().devices.map((d) => d.id),
    onboarding: useOnboardingStore.getState().userId,
  };
}

const nothing = {
  workspaces: [],
  repos: 0,
  team: null,
  members: [],
  connections: 0,
  activity: [],
  devices: [],
  onboarding: null,
};

beforeAll(async () => {
  [alice, bob] = await Promise.all([onboardedAccount(), onboardedAccount()]);
  await createWorkspace(alice, "alice's workspace");
  await createWorkspace(bob, "bob's workspace");
});
afterEach(async () => {
  await call("DELETE", "/__test/fail");
});

describe("a change of the signed-in user", () => {
  it("clears every list at sign-out, keeping only the local device id, and loads the next user's own", async () => {
    await signInAs(alice);
    useDevicesStore.getState().setLocalDeviceId(LOCAL_DEVICE);
    useReposStore.getState().toggleStar("github:81234501");
    await loadEverything();
    expect(shown()).toMatchObject({
      workspaces: ["alice's workspace"],
      team: alice.teamId,
      members: [alice.uid],
      devices: [alice.deviceId],
      onboarding: alice.uid,
    });
    expect(shown().activity).toContain("alice's workspace");

    await signInAs(null);
    expect(shown()).toEqual(nothing);
    expect(useWorkspacesStore.getState().loadedAt).toBeNull();
    expect(useDevicesStore.getState()).toMatchObject({ loadedAt: null, entries: {}, localDeviceId: LOCAL_DEVICE });
    expect(useOnboardingStore.getState().response).toBeNull();
    // The stars belong to the machine.
    expect([...useReposStore.getState().starred]).toEqual(["github:81234501"]);

    await signInAs(bob);
    await loadEverything();
    expect(shown()).toMatchObject({
      workspaces: ["bob's workspace"],
      team: bob.teamId,
      members: [bob.uid],
      devices: [bob.deviceId],
      onboarding: bob.uid,
    });
    expect(shown().activity).not.toContain("alice's workspace");
  });

  it("drops replies for the previous user that arrive after the change", async () => {
    await signInAs(alice);
    for (const path of ["/workspaces", "/devices", "/teams/@me/activity", "/users/@me/onboarding", "/projects"])
      await fail("GET", path, 200, { delayMs: 300, body: path === "/workspaces" ? { workspaces: [] } : {} });
    // The delayed answers are what alice's requests get; bob signs in while they are under way.
    const pending = Promise.all([
      useWorkspacesStore.getState().refresh(),
      useDevicesStore.getState().refresh(),
      useActivityStore.getState().hydrate(),
      useOnboardingStore.getState().fetch(),
      useReposStore.getState().refresh(),
    ]);
    await signInAs(bob);
    await pending;
    expect(shown()).toEqual(nothing);
    expect(useWorkspacesStore.getState()).toMatchObject({ loading: false, error: null, loadedAt: null });
    expect(useDevicesStore.getState()).toMatchObject({ loading: false, error: null, loadedAt: null });

    await loadEverything();
    expect(shown().workspaces).toEqual(["bob's workspace"]);
    expect(shown().devices).toEqual([bob.deviceId]);
  });
});
