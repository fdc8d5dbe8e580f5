// The onboarding flow in Chromium against the identity emulator and the cloud stand-in, as new
// users go through it: creating a team with invitations, joining one through an invitation link
// opened while signed out, skipping with a solo team, and the summary of a user who is done.
// The host's plug-ins are played by the framework's bridge double.
import { randomUUID } from "node:crypto";
import type { RunningCloud, RunningEmulator } from "@quillbeck/standin-cloud";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../lib/processes.ts";
import { memoryStoreBridgeScript, startCloudJourney, type CloudJourney, type StaticServer } from "./harness.ts";

const PASSWORD = "correct-horse-1";

/** The bridge double: store files in memory, the fingerprint, and an installed Claude tool. */
const bridgeDoubleScript = (folder: string) =>
  memoryStoreBridgeScript(
    folder,
    `get_machine_fingerprint: () => "${"7a".repeat(32)}",
       claude_detect_local: () => ({ installed: true, version: "2.1.0", path: "/usr/local/bin/claude" }),`,
  );

describe("onboarding in the browser", () => {
  let browser: Browser;
  let site: StaticServer;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let bridgeScript: string;
  let journey: CloudJourney | undefined;

  beforeAll(async () => {
    journey = await startCloudJourney("onboarding", bridgeDoubleScript);
    ({ browser, site, emulator, cloud, pageScript: bridgeScript } = journey);
  });
  afterAll(async () => {
    await journey?.close();
  });

  async function signUp(local = `user-${randomUUID().slice(0, 8)}`) {
    const email = `${local}@example.com`;
    const res = await fetch(`http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
    });
    const body = (await res.json()) as { localId: string; idToken: string };
    return { email, uid: body.localId, idToken: body.idToken, local };
  }

  const control = (method: string, path: string, body?: unknown) =>
    fetch(`${cloud.url}/__test/${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((r) => r.json() as Promise<any>);

  async function open(hash: string): Promise<{ context: BrowserContext; page: Page; logs: string[] }> {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript({ content: bridgeScript });
    const logs: string[] = [];
    page.on("console", (m) => logs.push(m.text()));
    await page.goto(`${site.url}/index.html${hash}`);
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    return { context, page, logs };
  }

  const hash = (page: Page) => new URL(page.url()).hash;
  const atHash = (page: Page, want: string) => waitFor(`the address ${want}`, () => hash(page) === want || undefined);

  async function signIn(page: Page, email: string) {
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Sign In" }).click();
  }

  it("a new user registers, creates a team with invitations and moves on to the device step", async () => {
    const other = await signUp();
    await control("POST", "seed", { users: [{ id: other.uid, email: other.email }], teams: [{ name: "Taken", slug: "taken-slug", owner: other.uid }] });
    const { context, page } = await open("#/register");
    try {
      const email = `new-${randomUUID().slice(0, 8)}@example.com`;
      await page.getByLabel("Full Name").fill("Ada Lovelace");
      await page.getByLabel("Email").fill(email);
      await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
      await page.getByLabel("Confirm Password").fill(PASSWORD);
      await page.getByRole("button", { name: "Create Account" }).click();
      await page.waitForSelector("[data-screen=onboarding-team]");
      expect(hash(page)).toBe("#/onboarding/team");
      // "Create Team" is the current step of the progress.
      expect(await page.locator("ol").getByText("Create Team", { exact: true }).getAttribute("class")).toContain("font-semibold");
      expect(await page.locator("ol").getByText("Welcome", { exact: true }).getAttribute("class")).not.toContain("font-semibold");

      await page.getByLabel("Team Name").fill("Café Crème Team");
      expect(await page.getByLabel("Team URL").inputValue()).toBe("cafe-creme-team");
      await page.getByText("Available", { exact: true }).waitFor();
      await page.getByLabel("Team URL").fill("taken-slug");
      await page.getByText("This URL is already taken").waitFor();
      await page.getByLabel("Team URL").fill("cafe-creme-team");
      await page.getByText("Available", { exact: true }).waitFor();

      await page.getByLabel("Invite e-mail 1").fill("grace@example.com");
      await page.getByRole("button", { name: "+ Add another" }).click();
      await page.getByLabel("Invite e-mail 2").fill("linus@example.com");
      // One of the two invitations is answered without an e-mail going out.
      await control("POST", "fail", {
        method: "POST",
        path: "/teams/:teamId/invites",
        status: 201,
        body: { token: "t", url: "u", expiresAt: null, emailed: false, capacity: { current: 1, max: 10 } },
      });
      await page.getByRole("button", { name: "Create Team" }).click();
      await page.getByText("Team created, but 1 invite didn't send").waitFor();
      const mailed = ((await control("GET", "outbox")).messages as { to: string }[]).map((m) => m.to);
      const unsent = ["grace@example.com", "linus@example.com"].find((a) => !mailed.includes(a))!;
      expect(mailed).toHaveLength(1);
      await page.getByText(`We couldn't email ${unsent}. You can resend them from Team Settings.`).waitFor();
      await atHash(page, "#/onboarding/device");

      const state = await control("GET", "state");
      expect(state.teams.find((t: any) => t.slug === "cafe-creme-team")?.name).toBe("Café Crème Team");
    } finally {
      await context.close();
    }
  });

  it("a second user joins through an invitation link opened while signed out", async () => {
    const owner = await signUp();
    const guest = await signUp();
    await control("POST", "seed", {
      users: [{ id: owner.uid, email: owner.email }, { id: guest.uid, email: guest.email }],
      teams: [{ name: "Crew", owner: owner.uid }],
    });
    const team = await (await fetch(`${cloud.url}/teams/@me`, { headers: { Authorization: `Bearer ${owner.idToken}` } })).json();
    const created = await (
      await fetch(`${cloud.url}/teams/${team.teamId}/invites`, {
        method: "POST",
        headers: { Authorization: `Bearer ${owner.idToken}`, "Content-Type": "application/json" },
        body: JSON.stringify({ permission: "member" }),
      })
    ).json();

    const { context, page, logs } = await open("#/login");
    try {
      await page.evaluate((u) => (window as any).__bridge.emit("deep-link://new-url", [u]), `quillbeck://invite/${created.token}`);
      await waitFor("the pending invitation", async () =>
        (await page.evaluate(() => sessionStorage.getItem("qb_pending_invite"))) === created.token || undefined);
      await signIn(page, guest.email);
      await page.waitForSelector("[data-form=join-team]");
      expect(await page.getByRole("tab", { name: "Join Team" }).getAttribute("aria-selected")).toBe("true");
      expect(await page.getByLabel("Invite Link or Team URL").inputValue()).toBe(created.token);
      expect(await page.evaluate(() => sessionStorage.getItem("qb_pending_invite"))).toBeNull();

      // A token the service does not know first.
      await page.getByLabel("Invite Link or Team URL").fill("no-such-invite");
      await page.getByRole("button", { name: "Join Team" }).click();
      await page.getByText("This invitation is invalid or has expired.").waitFor();

      // A link whose token holds a "/" reaches the acceptance endpoint with it encoded, and nothing else.
      const requests: string[] = [];
      page.on("request", (r) => void (r.url().startsWith(cloud.url) && r.method() === "POST" && requests.push(new URL(r.url()).pathname)));
      await page.evaluate(() => (window as any).__bridge.emit("deep-link://new-url", ["quillbeck://invite/abc/def"]));
      await waitFor("the link's token", async () => (await page.getByLabel("Invite Link or Team URL").inputValue()) === "abc/def" || undefined);
      expect(await page.getByRole("alert").count()).toBe(0);
      await page.getByRole("button", { name: "Join Team" }).click();
      await page.getByText("This invitation is invalid or has expired.").waitFor();
      await waitFor("the acceptance request", () => requests.length > 0 || undefined);
      expect(requests).toEqual(["/invites/abc%2Fdef/accept"]);

      await page.getByLabel("Invite Link or Team URL").fill(`${cloud.url}/site/invite/${created.token}`);
      await page.getByRole("button", { name: "Join Team" }).click();
      await atHash(page, "#/onboarding/device");
      const state = await control("GET", "state");
      expect(state.memberships.some((m: any) => m.userId === guest.uid && m.teamId === team.teamId)).toBe(true);
      expect(logs.join("\n")).not.toContain(created.token);
    } finally {
      await context.close();
    }
  });

  it("a user without a display name skips with a solo team named after the e-mail", async () => {
    const user = await signUp(`jo.smith-${randomUUID().slice(0, 6)}`);
    const { context, page } = await open("#/login");
    try {
      await signIn(page, user.email);
      await page.waitForSelector("[data-form=create-team]");
      await page.getByRole("button", { name: "Skip for now" }).click();
      await atHash(page, "#/onboarding/device");
      const state = await control("GET", "state");
      const membership = state.memberships.find((m: any) => m.userId === user.uid);
      const team = state.teams.find((t: any) => t.id === membership.teamId);
      expect(team).toMatchObject({ name: `${user.local}'s Team`, slug: null });
    } finally {
      await context.close();
    }
  });

  it("a user who is done sees the summary, and the onboarding area sends them on", async () => {
    const user = await signUp();
    await control("POST", "seed", { fixture: "onboarded", user: { id: user.uid, email: user.email } });
    await control("POST", "onboarding", { userId: user.uid, steps: { team: true, device: true, claude: true, git: true } });
    const { context, page } = await open("#/login");
    try {
      await signIn(page, user.email);
      await atHash(page, "#/");
      await page.evaluate(() => (location.hash = "#/onboarding/complete"));
      await page.waitForSelector("[data-screen=onboarding-complete]");
      await expect.poll(() => page.locator("[data-part=summary-item]").count(), { timeout: 10_000 }).toBe(4);
      const rows = await page.locator("[data-part=summary-item]").allTextContents();
      expect(rows[0]).toMatch(/^Joined /);
      expect(rows[1]).toContain("provisioned");
      expect(rows[2]).toContain("Claude CLI v2.1.0 authenticated");
      expect(rows[3]).toContain("GitHub connected");
      await page.getByRole("button", { name: "Go to Dashboard" }).click();
      await atHash(page, "#/");

      await page.evaluate(() => (location.hash = "#/onboarding/welcome"));
      await atHash(page, "#/");
      await page.evaluate(() => (location.hash = "#/onboarding/team?join=some-token"));
      await page.getByText("Your team", { exact: true }).waitFor();
      expect(await page.locator("[data-form=join-team]").count()).toBe(0);
      await page.getByText("You're already part of a team").waitFor();

      await page.getByRole("button", { name: "Sign out" }).click();
      await atHash(page, "#/login");
    } finally {
      await context.close();
    }
  });

  it("signed out, the onboarding area leads to the login screen", async () => {
    const { context, page } = await open("#/onboarding/team");
    try {
      await atHash(page, "#/login");
    } finally {
      await context.close();
    }
  });
});
