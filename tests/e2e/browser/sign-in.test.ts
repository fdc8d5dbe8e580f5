// Sign-in journeys in Chromium against the identity emulator and the cloud stand-in, both on free
// ports: registration, sign-out and sign-in, the wrong-password text, a password reset with the
// emulator's code, an invitation link opened while signed out, the browser sign-in through the
// landing site, and the cloud WebSocket. The host's plug-ins are played by the framework's bridge
// double, its store files kept in the page's local storage so that a reload keeps the session.
import { randomUUID } from "node:crypto";
import type { RunningCloud, RunningEmulator } from "@quillbeck/standin-cloud";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../lib/processes.ts";
import { pageScript, startCloudJourney, type CloudJourney, type StaticServer } from "./harness.ts";

const PASSWORD = "correct-horse-1";

/** The bridge double as a classic script: store files in local storage, opened URLs recorded. */
function bridgeDoubleScript(folder: string): Promise<string> {
  return pageScript(
    folder,
    `import { installBridgeDouble } from "@quillbeck/framework/testing";
     const key = (rid: number) => "__store_double:" + rid;
     const files = new Map<string, number>();
     const read = (rid: number) => JSON.parse(localStorage.getItem(key(rid)) ?? "{}");
     const pending = new Map<number, Record<string, unknown>>();
     const data = (rid: number) => pending.get(rid) ?? (pending.set(rid, read(rid)), pending.get(rid)!);
     const opened: string[] = [];
     (window as any).__opened = opened;
     (window as any).__bridge = installBridgeDouble({
       commands: {
         "store.load": ({ path }) => {
           if (!files.has(path)) files.set(path, files.size + 1);
           return files.get(path);
         },
         "store.get": ({ rid, key }) => [data(rid)[key] ?? null, key in data(rid)],
         "store.set": ({ rid, key, value }) => void (data(rid)[key] = value),
         "store.delete": ({ rid, key }) => { const had = key in data(rid); delete data(rid)[key]; return had; },
         "store.save": ({ rid }) => void localStorage.setItem(key(rid), JSON.stringify(data(rid))),
         "shell.open": ({ path }) => void opened.push(path),
       },
     });`,
  );
}

describe("sign-in journeys in the browser", () => {
  let browser: Browser;
  let site: StaticServer;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let bridgeScript: string;
  let journey: CloudJourney | undefined;

  beforeAll(async () => {
    journey = await startCloudJourney("sign-in", bridgeDoubleScript);
    ({ browser, site, emulator, cloud, pageScript: bridgeScript } = journey);
  });
  afterAll(async () => {
    await journey?.close();
  });

  const emulatorApi = (path: string, body: unknown) =>
    fetch(`http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/${path}?key=demo-api-key`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    }).then(async (r) => ({ status: r.status, body: (await r.json()) as Record<string, any> }));

  async function signUp(): Promise<{ email: string; uid: string; idToken: string }> {
    const email = `user-${randomUUID().slice(0, 8)}@example.com`;
    const { body } = await emulatorApi("accounts:signUp", { email, password: PASSWORD, returnSecureToken: true });
    return { email, uid: body.localId, idToken: body.idToken };
  }

  const control = (path: string, body: unknown) =>
    fetch(`${cloud.url}/__test/${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    }).then((r) => r.json() as Promise<any>);

  async function open(hash = "#/login"): Promise<{ context: BrowserContext; page: Page; logs: string[] }> {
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
  const session = (page: Page) =>
    page.evaluate(() => (window as any).__QB_TEST_HOOKS__.session()) as Promise<{
      uid: string | null;
      email: string | null;
      appUserId: string | null;
      wsConnected: boolean;
    }>;
  const deepLink = (page: Page, url: string) =>
    page.evaluate((u) => (window as any).__bridge.emit("deep-link://new-url", [u]), url);

  async function signIn(page: Page, email: string, password = PASSWORD) {
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Password").fill(password);
    await page.getByRole("button", { name: "Sign In" }).click();
  }

  it("registers, signs out and signs in again; the session survives a reload", async () => {
    const { context, page } = await open("#/register");
    try {
      const email = `new-${randomUUID().slice(0, 8)}@example.com`;
      await page.getByLabel("Full Name").fill("  Ada Lovelace  ");
      await page.getByLabel("Email").fill(email);
      await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
      await page.getByLabel("Confirm Password").fill(PASSWORD);
      await page.getByRole("button", { name: "Create Account" }).click();
      await page.getByText("Verification email sent \u2014 check your inbox.").waitFor();
      // Not onboarded yet: the guards take the new user to the team step.
      await page.waitForSelector("[data-screen=onboarding-team]");
      const me = await session(page);
      expect(me.email).toBe(email);
      await waitFor("the app user", async () => (await session(page)).appUserId === me.uid);
      const account = await emulatorApi("accounts:lookup", {
        idToken: (await emulatorApi("accounts:signInWithPassword", { email, password: PASSWORD, returnSecureToken: true })).body.idToken,
      });
      expect(account.body.users[0].displayName).toBe("Ada Lovelace");

      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
      await page.waitForSelector("[data-screen=onboarding-team]");
      expect((await session(page)).uid).toBe(me.uid);

      // Signed out, the guards lead back to the login screen.
      await page.evaluate(() => (window as any).__QB_TEST_HOOKS__.signOut());
      await page.evaluate(() => (location.hash = "#/"));
      await page.waitForSelector("[data-screen=login]");
      await page.reload();
      await page.waitForSelector("[data-screen=login]");
      expect((await session(page)).uid).toBeNull();

      await signIn(page, email);
      await page.waitForSelector("[data-screen=onboarding-team]");
      expect((await session(page)).uid).toBe(me.uid);
    } finally {
      await context.close();
    }
  });

  it("shows the wrong-credentials text for a wrong password, and an existing address on registration", async () => {
    const account = await signUp();
    const { context, page } = await open();
    try {
      await signIn(page, account.email, "not-the-password");
      await page.getByText("Incorrect password. Try again.").waitFor();
      expect(hash(page)).toBe("#/login");
      expect(await page.getByLabel("Email").inputValue()).toBe(account.email);

      await page.getByRole("link", { name: "Register" }).first().click();
      await page.getByLabel("Full Name").fill("Someone");
      await page.getByLabel("Email").fill(account.email);
      await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
      await page.getByLabel("Confirm Password").fill(PASSWORD);
      await page.getByRole("button", { name: "Create Account" }).click();
      await page.getByText("An account with that email already exists.").waitFor();
    } finally {
      await context.close();
    }
  });

  it("resets a password with the code the emulator sent", async () => {
    const account = await signUp();
    const { context, page } = await open("#/forgot-password");
    try {
      await page.getByLabel("Email").fill(account.email);
      await page.getByRole("button", { name: "Send Reset Link" }).click();
      await page.getByText("Reset link sent. Check your inbox.").waitFor();
      const codes = (await (
        await fetch(`http://${emulator.hostPort}/emulator/v1/projects/demo-quillbeck/oobCodes`)
      ).json()) as { oobCodes: { email: string; requestType: string; oobCode: string }[] };
      const code = codes.oobCodes.find((c) => c.email === account.email && c.requestType === "PASSWORD_RESET");
      expect(code).toBeDefined();
      expect((await emulatorApi("accounts:resetPassword", { oobCode: code!.oobCode, newPassword: "a-new-password-2" })).status).toBe(200);

      await page.getByRole("link", { name: "Sign In" }).click();
      await signIn(page, account.email);
      await page.getByText("Incorrect password. Try again.").waitFor();
      await signIn(page, account.email, "a-new-password-2");
      await page.waitForSelector("[data-screen=onboarding-team]");
    } finally {
      await context.close();
    }
  });

  it("keeps an invitation opened while signed out, and the invited user joins after signing in", async () => {
    const owner = await signUp();
    const guest = await signUp();
    await control("seed", { users: [{ id: owner.uid, email: owner.email }, { id: guest.uid, email: guest.email }], teams: [{ name: "Crew", owner: owner.uid }] });
    const invite = (await (
      await fetch(`${cloud.url}/teams/@me`, { headers: { Authorization: `Bearer ${owner.idToken}` } })
    ).json()) as { teamId: string };
    const created = (await (
      await fetch(`${cloud.url}/teams/${invite.teamId}/invites`, {
        method: "POST",
        headers: { Authorization: `Bearer ${owner.idToken}`, "Content-Type": "application/json" },
        body: JSON.stringify({ permission: "member" }),
      })
    ).json()) as { token: string };

    const { context, page, logs } = await open("#/register");
    try {
      await deepLink(page, `quillbeck://invite/${created.token}`);
      await page.waitForSelector("[data-screen=login]");
      expect(await page.evaluate(() => sessionStorage.getItem("qb_pending_invite"))).toBe(created.token);

      await signIn(page, guest.email);
      await page.waitForSelector("[data-screen=onboarding-team]");
      // The team step picks the pending invitation up; the link itself now leads there with it.
      await deepLink(page, `quillbeck://invite/accept?token=${encodeURIComponent(created.token)}`);
      await waitFor("the join parameter", async () => hash(page).includes(`join=${created.token}`) || undefined);
      const accepted = await page.evaluate(
        (t) => (window as any).__QB_TEST_HOOKS__.cloud(`/invites/${encodeURIComponent(t)}/accept`, { method: "POST" }),
        created.token,
      );
      expect(accepted.status).toBe(200);
      expect(JSON.parse(accepted.text)).toMatchObject({ joined: true, teamId: invite.teamId });
      expect(logs.join("\n")).not.toContain(created.token);
    } finally {
      await context.close();
    }
  });

  it("signs in through the landing site and the deep link it hands back", async () => {
    const account = await signUp();
    const { context, page, logs } = await open();
    try {
      await page.getByRole("button", { name: "Continue with Google" }).click();
      const opened = await waitFor("the landing page to be opened", () => page.evaluate(() => (window as any).__opened[0] as string | undefined));
      const state = await page.evaluate(() => sessionStorage.getItem("qb_oauth_state"));
      expect(opened).toBe(`${cloud.url}/site/desktop-signin?state=${state}&callback=deep-link`);

      // The system browser: the landing site's sign-in page.
      const landing = await context.newPage();
      await landing.goto(opened);
      await landing.getByLabel("Email").fill(account.email);
      await landing.getByLabel("Password").fill(PASSWORD);
      await landing.getByRole("button", { name: "Sign in" }).click();
      const link = await waitFor("the deep link", () =>
        landing.evaluate(() => {
          const a = document.getElementById("open-app") as HTMLAnchorElement | null;
          return a && a.getAttribute("href")?.startsWith("quillbeck:") ? a.getAttribute("href")! : undefined;
        }),
      );
      await landing.close();

      // A callback with another state changes nothing; the right one signs in.
      await deepLink(page, link.replace(/state=[^&]+/, "state=00000000-0000-4000-8000-000000000000"));
      await new Promise((r) => setTimeout(r, 300));
      expect((await session(page)).uid).toBeNull();
      await deepLink(page, link);
      await page.waitForSelector("[data-screen=onboarding-team]");
      expect((await session(page)).uid).toBe(account.uid);
      expect(await page.evaluate(() => sessionStorage.getItem("qb_oauth_state"))).toBeNull();
      const customToken = new URL(link).searchParams.get("customToken")!;
      expect(logs.join("\n")).not.toContain(customToken);
    } finally {
      await context.close();
    }
  });

  it("authenticates the cloud WebSocket at sign-in and receives a pushed frame", async () => {
    const account = await signUp();
    const { context, page, logs } = await open();
    try {
      await signIn(page, account.email);
      await waitFor("the socket to authenticate", async () => (await session(page)).wsConnected);
      expect(logs.some((l) => l.endsWith("[ws] authenticated successfully"))).toBe(true);
      const pushed = await control("push", { userId: account.uid, frame: { type: "activity:new", event: { id: "e1" } } });
      expect(pushed.delivered).toBeGreaterThan(0);
      await waitFor("the pushed frame", () =>
        page.evaluate(() => (window as any).__QB_TEST_HOOKS__.cloudFrames().some((f: { type: string }) => f.type === "activity:new")),
      );
      expect(logs.join("\n")).not.toMatch(/eyJ[\w-]{20,}/); // no ID token in the log

      await page.evaluate(() => (window as any).__QB_TEST_HOOKS__.signOut());
      await waitFor("the socket to close", () => logs.some((l) => l.endsWith("[ws] disconnecting (client-initiated)")));
      expect(logs.some((l) => l.endsWith("[ws] disconnecting (client-initiated)"))).toBe(true);
      expect((await session(page)).wsConnected).toBe(false);
    } finally {
      await context.close();
    }
  });
});
