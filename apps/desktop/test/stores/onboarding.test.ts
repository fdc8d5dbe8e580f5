// The onboarding state against the cloud stand-in: the step selectors, the machine fingerprint
// and its retry, the boot step with a cached state, and the cached state of another user.
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// What the previous page left in local storage: a completed state of one user.
vi.hoisted(() =>
  localStorage.setItem(
    "quillbeck:onboarding",
    JSON.stringify({
      state: { response: { completed: true, nextStep: null }, fetchedAt: 1700000000000, userId: "earlier-user" },
      version: 0,
    }),
  ),
);

import { call, fail, onboardedAccount, recordRequests, signInAs, signUp, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import {
  getPreviousStep,
  hydrateOnboarding,
  ONBOARDING_STORAGE_KEY,
  resetOnboardingFingerprintForTests,
  selectCurrentStep,
  useOnboardingStore,
  type OnboardingResponse,
  type StepName,
} from "../../src/stores/onboarding";

const store = () => useOnboardingStore.getState();
const FINGERPRINT = "ab".repeat(32);
let bridge: BridgeDouble;
let fingerprintCalls: number;
let fingerprintFails: boolean;

beforeEach(() => {
  fingerprintCalls = 0;
  fingerprintFails = false;
  resetOnboardingFingerprintForTests();
  bridge = installBridgeDouble({
    commands: {
      get_machine_fingerprint: () => {
        fingerprintCalls += 1;
        if (fingerprintFails) throw "get_machine_fingerprint: machine id unreadable";
        return FINGERPRINT;
      },
    },
  });
});
afterEach(async () => {
  bridge.uninstall();
  await call("DELETE", "/__test/fail");
});

it("reads the persisted state when the store is created, with the user it belongs to", () => {
  expect(store()).toMatchObject({
    response: { completed: true, nextStep: null },
    fetchedAt: 1700000000000,
    userId: "earlier-user",
    loading: false,
  });
});

describe("step selectors", () => {
  const response = (sat: Partial<Record<"team" | "device" | "claude" | "git", boolean>>, completed = false) =>
    ({
      completed,
      nextStep: null,
      steps: {
        team: { satisfied: sat.team ?? false },
        device: { satisfied: sat.device ?? false },
        environment: { satisfied: null, vmReady: null },
        claude: { satisfied: sat.claude ?? false },
        git: { satisfied: sat.git ?? false },
      },
    }) satisfies OnboardingResponse;

  it.each([
    ["no response", null, "welcome"],
    ["nothing satisfied", response({}), "team"],
    ["team and claude, not device", response({ team: true, claude: true }), "device"],
    ["all but git", response({ team: true, device: true, claude: true }), "git"],
    ["all four, completed false", response({ team: true, device: true, claude: true, git: true }), "complete"],
    ["a response without steps", { completed: true, nextStep: null } as OnboardingResponse, "team"],
  ])("selectCurrentStep: %s", (_, r, expected) => {
    expect(selectCurrentStep({ response: r })).toBe(expected);
  });

  it.each([
    ["complete", "git"],
    ["git", "claude"],
    ["claude", "device"],
    ["device", "team"],
    ["team", "welcome"],
    ["welcome", "welcome"],
  ] as [StepName | "complete", StepName][])("getPreviousStep(%s) is %s", (step, previous) => {
    expect(getPreviousStep(step)).toBe(previous);
  });
});

describe("fetch", () => {
  let user: Account;
  beforeAll(async () => {
    user = await signUp();
    await call("POST", "/__test/seed", { users: [{ id: user.uid, email: user.email }] });
    await signInAs(user);
  });

  it("sends the fingerprint, reads it once, and persists the state with its user", async () => {
    const rec = recordRequests();
    try {
      await store().fetch();
      await store().fetch();
      expect(rec.requests).toEqual([
        `GET /users/@me/onboarding?fingerprint=${FINGERPRINT}`,
        `GET /users/@me/onboarding?fingerprint=${FINGERPRINT}`,
      ]);
    } finally {
      rec.stop();
    }
    expect(fingerprintCalls).toBe(1);
    expect(store()).toMatchObject({ loading: false, error: null, userId: user.uid });
    expect(store().response).toMatchObject({ completed: false, nextStep: "team", steps: { team: { satisfied: false } } });
    const saved = JSON.parse(localStorage.getItem(ONBOARDING_STORAGE_KEY)!);
    expect(saved).toEqual({
      version: 0,
      state: { response: store().response, fetchedAt: store().fetchedAt, userId: user.uid },
    });
  });

  it("goes on without the fingerprint when it cannot be read, and tries again on the next fetch", async () => {
    fingerprintFails = true;
    const rec = recordRequests();
    try {
      await store().fetch();
      expect(store().error).toBeNull();
      fingerprintFails = false;
      await store().fetch();
      await store().fetch();
      expect(rec.requests).toEqual([
        "GET /users/@me/onboarding",
        `GET /users/@me/onboarding?fingerprint=${FINGERPRINT}`,
        `GET /users/@me/onboarding?fingerprint=${FINGERPRINT}`,
      ]);
    } finally {
      rec.stop();
    }
    expect(fingerprintCalls).toBe(2);
  });

  it("keeps the last state when a fetch fails", async () => {
    await store().fetch();
    const { response, fetchedAt } = store();
    await fail("GET", "/users/@me/onboarding", 500);
    await store().fetch();
    expect(store()).toMatchObject({ loading: false, error: "onboarding fetch failed: 500", response, fetchedAt });
  });
});

describe("the cached state and the signed-in user", () => {
  let onboarded: Account;
  beforeAll(async () => {
    onboarded = await onboardedAccount();
  });

  it("never uses a cached state of another user: the boot waits for this user's own", async () => {
    useOnboardingStore.setState({
      response: { completed: true, nextStep: null },
      fetchedAt: 1,
      userId: "earlier-user",
    });
    const fresh = await signUp();
    await call("POST", "/__test/seed", { users: [{ id: fresh.uid, email: fresh.email }] });
    await signInAs(fresh);
    // The sign-in itself drops the other user's state.
    expect(store().response).toBeNull();
    await hydrateOnboarding();
    expect(store().response).toMatchObject({ completed: false, nextStep: "team" });
    expect(store().userId).toBe(fresh.uid);
  });

  it("boots on this user's cached completed state without waiting, revalidating behind", async () => {
    await signInAs(onboarded);
    await store().fetch();
    expect(store().response?.completed).toBe(true);
    await fail("GET", "/users/@me/onboarding", 200, { delayMs: 300, body: { completed: false, nextStep: "git", steps: {} } });
    await hydrateOnboarding();
    expect(store()).toMatchObject({ loading: true, response: { completed: true } });
    await vi.waitUntil(() => !store().loading, { timeout: 5000 });
    expect(store().response).toMatchObject({ completed: false, nextStep: "git" });
  });

  it("waits for the fetch when this user's cached state is not completed", async () => {
    await signInAs(onboarded);
    useOnboardingStore.setState({ response: { completed: false, nextStep: "team" }, fetchedAt: 1, userId: onboarded.uid });
    await fail("GET", "/users/@me/onboarding", 200, { delayMs: 200, body: { completed: true, nextStep: null, steps: {} } });
    await hydrateOnboarding();
    expect(store()).toMatchObject({ loading: false, response: { completed: true } });
  });

  it("drops a reply that arrives after the user signed out, and the state held at sign-out", async () => {
    await signInAs(onboarded);
    await store().fetch();
    useOnboardingStore.getState().setGitError("GitHub sign-in failed");
    await fail("GET", "/users/@me/onboarding", 200, { delayMs: 200, body: { completed: true, nextStep: null, steps: {} } });
    const pending = store().fetch();
    await signInAs(null);
    await pending;
    expect(store()).toMatchObject({ response: null, fetchedAt: null, userId: null, loading: false, gitError: null });
    expect(JSON.parse(localStorage.getItem(ONBOARDING_STORAGE_KEY)!).state.response).toBeNull();
    // Nobody signed in: nothing to fetch.
    const rec = recordRequests();
    try {
      await hydrateOnboarding();
      expect(rec.requests).toEqual([]);
    } finally {
      rec.stop();
    }
  });
});
