// The settings dialog in Chromium against the cloud stand-in and the identity emulator, opened
// through the address's `settings` parameter: the account's name and deletion, the team's
// invitation link, members and pending invitations, connecting GitHub through the stand-in's
// provider page and the deep link, the preferences and the theme.
import { randomUUID } from "node:crypto";
import type { RunningCloud, RunningEmulator } from "@quillbeck/standin-cloud";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { memoryStoreBridgeScript, startCloudJourney, type CloudJourney } from "./harness.ts";

const PASSWORD = "correct-horse-1";

interface Account {
  uid: string;
  email: string;
}

describe("the settings dialog in the browser", () => {
  let journey: CloudJourney | undefined;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let context: BrowserContext;
  let page: Page;
  let owner: Account;
  let member: Account;
  let teamId: string;
  /** Bodies of the page's requests to the cloud stand-in, as "METHOD /path body". */
  const requests: string[] = [];

  const control = (path: string, body: unknown) =>
    fetch(cloud.url + path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then(
      async (r) => ({ status: r.status, body: await r.json().catch(() => undefined) }),
    );
  const state = async () => (await fetch(`${cloud.url}/__test/state`).then((r) => r.json())) as any;
  const signUp = async (): Promise<Account> => {
    const email = `user-${randomUUID().slice(0, 8)}@example.com`;
    const res = (await fetch(
      `http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`,
      {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
      },
    ).then((r) => r.json())) as { localId: string };
    return { uid: res.localId, email };
  };
  const signIn = async (account: Account) => {
    await page.goto(`${journey!.site.url}/index.html#/login`);
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    await page.getByLabel("Email").fill(account.email);
    await page.getByLabel("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Sign In" }).click();
    await page.waitForSelector("[data-screen=dashboard]");
  };
  const open = (panel: string) => page.evaluate((p) => (location.hash = `#/?settings=${p}`), panel);
  const dialog = () => page.getByRole("dialog");
  const toastTexts = () => page.locator("[data-sonner-toast]:not([data-seen])").allTextContents();
  const markToastsSeen = () =>
    page.evaluate(() => document.querySelectorAll<HTMLElement>("[data-sonner-toast]").forEach((t) => (t.dataset.seen = "1")));
  const waitForToast = (text: string) => page.locator("[data-sonner-toast]:not([data-seen])", { hasText: text }).first().waitFor();
  /** Answers the page's next confirmation; records its question. */
  const answerNextConfirm = (accept: boolean) =>
    new Promise<string>((resolve) =>
      page.once("dialog", (d) => {
        resolve(d.message());
        void (accept ? d.accept() : d.dismiss());
      }),
    );

  beforeAll(async () => {
    journey = await startCloudJourney("settings-dialog", (folder) =>
      memoryStoreBridgeScript(folder, `"shell.open": ({ path }) => void ((window as any).__opened ??= []).push(path),`),
    );
    ({ emulator, cloud } = journey);

    owner = await signUp();
    member = await signUp();
    const others = [await signUp(), await signUp()];
    const done = { team: true, device: true, claude: true, git: true };
    const seeded = await control("/__test/seed", {
      users: [owner, member, ...others].map((a) => ({ id: a.uid, email: a.email, onboarding: done })),
      teams: [{ name: "Acme", owner: owner.uid, members: [member.uid, ...others.map((o) => o.uid)], capacity: 5 }],
    });
    expect(seeded.status).toBe(201);
    teamId = seeded.body.teams[0].id;
    expect((await control("/__test/seed", { fixture: "onboarded", user: { id: owner.uid, email: owner.email } })).status).toBe(201);

    context = await journey.browser.newContext({ viewport: { width: 1200, height: 900 } });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: journey.site.url });
    page = await context.newPage();
    await page.addInitScript({ content: journey.pageScript });
    page.on("request", (r) => {
      if (r.url().startsWith(cloud.url) && r.method() !== "OPTIONS" && r.method() !== "GET") {
        requests.push(`${r.method()} ${new URL(r.url()).pathname} ${r.postData() ?? ""}`);
      }
    });
    await signIn(owner);
  });
  afterAll(async () => {
    await context?.close();
    await journey?.close();
  });

  it("Account: a changed name is saved trimmed", async () => {
    await open("account");
    await dialog().getByRole("heading", { name: "Account" }).waitFor();
    await page.getByLabel("Full Name").fill("  Ada Owner  ");
    await page.getByRole("button", { name: "Save Changes" }).click();
    await waitForToast("Saved");
    expect(requests).toContain(`PATCH /users/@me ${JSON.stringify({ displayName: "Ada Owner" })}`);
    await markToastsSeen();
  });

  it("Team: one member invitation per showing, its link copied, the capacity warned", async () => {
    requests.length = 0;
    await open("team");
    const link = page.getByLabel("Invite link");
    await page.waitForFunction(() => (document.querySelector("[aria-label='Invite link']") as HTMLInputElement)?.value !== "");
    expect(requests.filter((r) => r.startsWith("POST"))).toEqual([`POST /teams/${teamId}/invites {"permission":"member"}`]);
    await page.getByText("Team is nearly full (4/5).").waitFor();
    const url = await link.inputValue();
    expect(url).toMatch(/\/invite\//);
    await page.getByRole("button", { name: "Copy", exact: true }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(url);
  });

  it("Team: a confirmed removal and a revoke change the stand-in's team", async () => {
    const before = await state();
    const invitesBefore = requests.length;
    const target = before.memberships.find((m: any) => m.teamId === teamId && m.userId !== owner.uid && m.userId !== member.uid);
    const targetEmail = before.users.find((u: any) => u.id === target.userId).email;
    const question = answerNextConfirm(true);
    await page.getByRole("button", { name: `Menu for ${targetEmail}` }).click();
    expect(await question).toBe(`Remove ${targetEmail}?`);
    await waitForToast("Member removed");
    expect((await state()).memberships.some((m: any) => m.userId === target.userId)).toBe(false);

    await page.getByRole("button", { name: "Revoke" }).first().click();
    await waitForToast("Invite revoked");
    expect(requests.slice(invitesBefore).some((r) => r.startsWith(`DELETE /teams/${teamId}/invites/`))).toBe(true);
    await markToastsSeen();
  });

  it("Connections: GitHub connects through the provider page and the deep link; errors show; disconnect", async () => {
    await open("connections");
    await dialog().getByRole("heading", { name: "Connections" }).waitFor();
    const rows = () => dialog().locator("tbody tr");
    const before = await rows().count();
    const connectThroughBrowser = async (provider: string) => {
      await page.evaluate(() => ((window as any).__opened = []));
      await page.getByRole("button", { name: `Add ${provider} account` }).click();
      const authUrl = await page.waitForFunction(() => (window as any).__opened?.[0]).then((h) => h.jsonValue() as Promise<string>);
      const res = await fetch(authUrl, { redirect: "manual" });
      const deepLink = res.headers.get("location")!;
      expect(deepLink).toMatch(/^quillbeck:\/\/oauth\/callback\?/);
      await page.evaluate((u) => (window as any).__bridge.emit("deep-link://new-url", [u]), deepLink);
    };
    // The onboarded owner holds GitHub already; GitLab is the new row.
    await connectThroughBrowser("GitLab");
    await waitForToast("GitLab connected");
    await expect.poll(() => rows().count()).toBe(before + 1);
    await markToastsSeen();

    await control("/__test/oauth", { status: "error", reason: "access_denied" });
    await connectThroughBrowser("GitHub");
    await page.locator("[data-sonner-toast]:not([data-seen])").first().waitFor();
    const [shown] = await toastTexts();
    expect(shown).not.toContain("connected");
    expect(shown).toBeTruthy();
    expect(await rows().count()).toBe(before + 1);
    await control("/__test/oauth", { status: "connected" });
    await markToastsSeen();

    const question = answerNextConfirm(true);
    await rows().last().getByRole("button", { name: "Disconnect" }).click();
    expect(await question).toBe("Disconnect this account?");
    await waitForToast("Account disconnected");
    await expect.poll(() => rows().count()).toBe(before);
    await markToastsSeen();
  });

  it("Preferences: switching off notifications stores it", async () => {
    requests.length = 0;
    await open("preferences");
    await dialog().getByRole("heading", { name: "Preferences" }).waitFor();
    await page.getByRole("switch").first().click();
    await expect
      .poll(() => requests)
      .toContain(`PATCH /users/@me ${JSON.stringify({ preferences: { desktopNotifications: false } })}`);
  });

  it("Appearance: Dark stays on the root after a reload", async () => {
    await open("appearance");
    await dialog().getByRole("button", { name: "Dark" }).click();
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
  });

  it("Delete Account refused for an owner with members; Sign out ends on the sign-in screen", async () => {
    // The reload above started signed out (the session lives in the memory store).
    await signIn(owner);
    await open("account");
    const question = answerNextConfirm(true);
    await page.getByRole("button", { name: "Delete Account" }).click();
    expect(await question).toBe("Delete account permanently? This removes your team memberships.");
    await waitForToast("Transfer team ownership before deleting your account.");
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.waitForFunction(() => location.hash.startsWith("#/login"));
  });

  it("Delete Account of a member who owns no team ends on the sign-in screen", async () => {
    await signIn(member);
    await open("account");
    void answerNextConfirm(true);
    await page.getByRole("button", { name: "Delete Account" }).click();
    await page.waitForFunction(() => location.hash.startsWith("#/login"));
    expect((await state()).users.some((u: any) => u.id === member.uid)).toBe(false);
  });
});
