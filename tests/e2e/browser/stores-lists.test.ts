// The list stores in Chromium against the identity emulator and the cloud stand-in: two users
// sign in one after the other in the same window, and each sees only their own workspaces,
// team, activity and devices. The host's plug-ins are played by the framework's bridge double.
import { randomUUID } from "node:crypto";
import type { RunningCloud, RunningEmulator } from "@quillbeck/standin-cloud";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../lib/processes.ts";
import { memoryStoreBridgeScript, startCloudJourney, type CloudJourney, type StaticServer } from "./harness.ts";

const PASSWORD = "correct-horse-1";
const FINGERPRINT = "5e".repeat(32);

/** The bridge double: store files in memory, the machine fingerprint. */
const bridgeDoubleScript = (folder: string) =>
  memoryStoreBridgeScript(
    folder,
    `get_machine_fingerprint: () => "${FINGERPRINT}",`,
  );

interface Lists {
  workspaces: string[];
  repos: string[];
  teamId: string | null;
  members: string[];
  connections: string[];
  activity: string[];
  devices: string[];
  localDeviceId: string | null;
  onboardingUserId: string | null;
}

describe("list stores in the browser", () => {
  let browser: Browser;
  let site: StaticServer;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let bridgeScript: string;
  let journey: CloudJourney | undefined;

  beforeAll(async () => {
    journey = await startCloudJourney("stores-lists", bridgeDoubleScript);
    ({ browser, site, emulator, cloud, pageScript: bridgeScript } = journey);
  });
  afterAll(async () => {
    await journey?.close();
  });

  /** A signed-up, onboarded user (team, device, Claude token, GitHub) with one workspace. */
  async function onboardedUser(workspace: string) {
    const email = `user-${randomUUID().slice(0, 8)}@example.com`;
    const signUp = await fetch(
      `http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`,
      {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
      },
    ).then((r) => r.json() as Promise<{ localId: string; idToken: string }>);
    const seeded = await fetch(`${cloud.url}/__test/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ fixture: "onboarded", user: { id: signUp.localId, email } }),
    }).then((r) => r.json() as Promise<{ teams: { id: string }[]; devices: { id: string }[] }>);
    const created = await fetch(`${cloud.url}/workspaces`, {
      method: "POST",
      headers: { Authorization: `Bearer ${signUp.idToken}`, "Content-Type": "application/json" },
      body: JSON.stringify({
        name: workspace,
        deviceId: seeded.devices[0]!.id,
        projects: [{ repoId: "github:81234501", provider: "github", fullName: "quillbeck-demo/web-app", branch: "main" }],
      }),
    });
    expect(created.status).toBe(201);
    return { email, uid: signUp.localId, teamId: seeded.teams[0]!.id };
  }

  const hooks = (page: Page) => ({
    lists: () => page.evaluate(() => (window as any).__QB_TEST_HOOKS__.lists()) as Promise<Lists>,
    loadLists: () => page.evaluate(() => (window as any).__QB_TEST_HOOKS__.loadLists()) as Promise<void>,
    signOut: () => page.evaluate(() => (window as any).__QB_TEST_HOOKS__.signOut()) as Promise<void>,
    uid: () => page.evaluate(() => (window as any).__QB_TEST_HOOKS__.session().uid) as Promise<string | null>,
  });

  async function signIn(page: Page, email: string) {
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Sign In" }).click();
  }

  it("shows each of two users signing in one after the other only their own lists", async () => {
    const alice = await onboardedUser("Alice's workspace");
    const bob = await onboardedUser("Bob's workspace");
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript({ content: bridgeScript });
    await page.goto(`${site.url}/index.html#/login`);
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    const h = hooks(page);
    try {
      await page.evaluate(() => (window as any).__QB_TEST_HOOKS__.setLocalDeviceId("this-machine"));
      await signIn(page, alice.email);
      await waitFor("alice signed in", async () => ((await h.uid()) === alice.uid) || undefined);
      // The socket's authentication reloads the workspace list on its own.
      await waitFor("alice's workspaces", async () => (await h.lists()).workspaces.length > 0 || undefined);
      await h.loadLists();
      const seenByAlice = await h.lists();
      expect(seenByAlice).toMatchObject({
        workspaces: ["Alice's workspace"],
        teamId: alice.teamId,
        members: [alice.uid],
        connections: ["github"],
        devices: ["Stand-in device"],
        localDeviceId: "this-machine",
        onboardingUserId: alice.uid,
      });
      expect(seenByAlice.activity).toContain("Alice's workspace");

      await h.signOut();
      await waitFor("the sign-out", async () => ((await h.uid()) === null) || undefined);
      expect(await h.lists()).toEqual({
        workspaces: [],
        repos: [],
        teamId: null,
        members: [],
        connections: [],
        activity: [],
        devices: [],
        localDeviceId: "this-machine",
        onboardingUserId: null,
      });

      await page.evaluate(() => (location.hash = "#/login"));
      await page.waitForSelector("[data-screen=login]");
      await signIn(page, bob.email);
      await waitFor("bob signed in", async () => ((await h.uid()) === bob.uid) || undefined);
      await h.loadLists();
      const seenByBob = await h.lists();
      expect(seenByBob).toMatchObject({
        workspaces: ["Bob's workspace"],
        teamId: bob.teamId,
        members: [bob.uid],
        onboardingUserId: bob.uid,
      });
      expect(seenByBob.activity).toContain("Bob's workspace");
      expect(JSON.stringify(seenByBob)).not.toContain("Alice");
      expect(JSON.stringify(seenByBob)).not.toContain(alice.uid);
      expect(JSON.stringify(seenByBob)).not.toContain(alice.teamId);
    } finally {
      await context.close();
    }
  });
});
