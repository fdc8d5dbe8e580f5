// The dashboard and the search dialog in Chromium against the cloud stand-in and the identity
// emulator, as a new user of an onboarded team with a GitHub connection meets them: the lists,
// starring, opening workspaces from a row and from Ctrl+K, the error page, removal, and an empty
// team.
import { randomUUID } from "node:crypto";
import type { RunningCloud, RunningEmulator } from "@quillbeck/standin-cloud";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "../lib/processes.ts";
import { memoryStoreBridgeScript, startCloudJourney, type CloudJourney, type StaticServer } from "./harness.ts";

const PASSWORD = "correct-horse-1";
const WEB = { repoId: "github:81234501", provider: "github", fullName: "quillbeck-demo/web-app", branch: "main" };
const DOCS_ID = "github:81234503";

interface Account {
  email: string;
  uid: string;
  idToken: string;
}

describe("dashboard in the browser", () => {
  let journey: CloudJourney | undefined;
  let site: StaticServer;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let context: BrowserContext;
  let page: Page;
  let owner: Account;
  let onlineId: string;
  let offlineId: string;

  const control = (method: string, path: string, body?: unknown) =>
    fetch(cloud.url + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then(async (r) => (r.headers.get("content-type")?.includes("json") ? r.json() : undefined));
  const api = async (account: Account, method: string, path: string, body?: unknown) => {
    const res = await fetch(cloud.url + path, {
      method,
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${account.idToken}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, body: (await res.json().catch(() => undefined)) as any };
  };
  const requests = async () =>
    ((await control("GET", "/__test/requests")) as { requests: { method: string; path: string; search: string }[] }).requests;
  const saw = async (method: string, path: string, search?: string) =>
    (await requests()).some((r) => r.method === method && r.path === path && (search === undefined || r.search === search));

  async function signUp(): Promise<Account> {
    const email = `dash-${randomUUID().slice(0, 8)}@example.com`;
    const res = (await fetch(
      `http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`,
      {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
      },
    ).then((r) => r.json())) as { localId: string; idToken: string };
    return { email, uid: res.localId, idToken: res.idToken };
  }

  /** A fresh document (the bridge double keeps the session in memory, so it starts signed out). */
  async function signIn(account: Account) {
    await page.goto("about:blank");
    await page.goto(`${site.url}/index.html#/login`);
    await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
    await page.getByLabel("Email").fill(account.email);
    await page.getByLabel("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Sign In" }).click();
    await page.waitForSelector("[data-screen=dashboard]");
  }

  const hash = () => page.evaluate(() => location.hash);
  const home = async () => {
    await page.evaluate(() => (location.hash = "#/"));
    await page.waitForSelector("[data-screen=dashboard] [data-workspace-id]");
  };
  const row = (id: string) => page.locator(`[data-workspace-id="${id}"]`);
  const cardNames = () => page.getByTestId("project-cards").locator(".truncate").allTextContents();
  const searchDialog = () => page.getByRole("dialog", { name: "Search projects and workspaces" });
  const toastTexts = () => page.locator("[data-sonner-toast]:not([data-seen])").allTextContents();
  const markToastsSeen = () =>
    page.evaluate(() => document.querySelectorAll<HTMLElement>("[data-sonner-toast]").forEach((t) => (t.dataset.seen = "1")));

  beforeAll(async () => {
    journey = await startCloudJourney("dashboard", (folder) =>
      memoryStoreBridgeScript(
        folder,
        `get_machine_fingerprint: () => "${"3c".repeat(32)}",
         daemon_status: () => ({ installed: false, running: false, port: null, installedVersion: null }),
         "shell.open": () => null,`,
      ),
    );
    ({ site, emulator, cloud } = journey);

    owner = await signUp();
    const seeded = (await control("POST", "/__test/seed", {
      fixture: "onboarded",
      user: { id: owner.uid, email: owner.email },
    })) as { devices: { id: string }[] };
    const offline = (await control("POST", "/__test/seed", {
      devices: [{ user: owner.uid, name: "Sleeping box", fingerprint: "", online: false }],
    })) as { devices: { id: string }[] };
    const create = async (name: string, deviceId: string) => {
      const created = await api(owner, "POST", "/workspaces", { name, deviceId, projects: [WEB] });
      expect(created.status).toBe(201);
      return created.body.workspace.id as string;
    };
    offlineId = await create("sleepy-docs", offline.devices[0]!.id);
    onlineId = await create("lively-feature", seeded.devices[0]!.id);

    context = await journey.browser.newContext({ viewport: { width: 1280, height: 900 } });
    page = await context.newPage();
    await page.addInitScript({ content: journey.pageScript });
    await signIn(owner);
  });
  afterAll(async () => {
    await context?.close();
    await journey?.close();
  });

  it("lists the projects and workspaces, the offline one dimmed, and the version", async () => {
    await row(onlineId).waitFor();
    expect(await row(onlineId).getAttribute("data-online")).toBe("true");
    expect(await row(offlineId).getAttribute("data-online")).toBe("false");
    expect(await row(offlineId).evaluate((el) => getComputedStyle(el).opacity)).toBe("0.5");
    expect(await row(offlineId).textContent()).toContain("Sleeping box");
    expect(await cardNames()).toEqual(["quillbeck-demo/web-app", "quillbeck-demo/api-server", "quillbeck-demo/docs"]);
    expect(await page.getByTestId("app-version").textContent()).toBe("v0.8.52");
    expect(await page.getByTestId("daemon-status-badge").textContent()).toBe("Not installed");
  });

  it("starring a project moves it first, and the star survives a reload", async () => {
    const docs = page.getByTestId("project-cards").locator("> div").nth(2);
    await docs.getByRole("button", { name: "Star project" }).click();
    expect((await cardNames())[0]).toBe("quillbeck-demo/docs");
    await signIn(owner);
    await page.getByTestId("project-cards").waitFor();
    expect(await cardNames()).toEqual(["quillbeck-demo/docs", "quillbeck-demo/web-app", "quillbeck-demo/api-server"]);
  });

  it("an offline row ignores a click; an online row opens a session and the workspace", async () => {
    await row(offlineId).locator("[role=button]").click({ force: true });
    expect(await hash()).toBe("#/");
    await control("DELETE", "/__test/requests");
    await row(onlineId).locator("[role=button]").click();
    await page.waitForFunction((id) => location.hash === `#/workspaces/${id}`, onlineId);
    expect(await saw("POST", `/workspaces/${onlineId}/sessions`)).toBe(true);
    expect(await saw("POST", `/workspaces/${offlineId}/sessions`)).toBe(false);
  });

  it("Ctrl+K, part of a name and Enter open that workspace", async () => {
    await home();
    await page.keyboard.press("Control+k");
    await searchDialog().waitFor();
    await page.keyboard.type("ively-fea");
    await page.keyboard.press("Enter");
    await page.waitForFunction((id) => location.hash === `#/workspaces/${id}`, onlineId);
    await searchDialog().waitFor({ state: "detached" });
  });

  it("Ctrl+R in the dialog refreshes the repositories without reloading the page", async () => {
    await home();
    await page.evaluate(() => ((window as any).__sameDocument = true));
    await page.keyboard.press("Control+k");
    await searchDialog().waitFor();
    await control("DELETE", "/__test/requests");
    await page.keyboard.press("Control+r");
    await waitFor("the refresh request", async () => ((await saw("GET", "/projects", "?refresh=true")) ? true : undefined));
    expect(await page.evaluate(() => (window as any).__sameDocument)).toBe(true);

    await page.keyboard.type("docs");
    await page.keyboard.press("Enter");
    await searchDialog().waitFor({ state: "detached" });
    const search = new URLSearchParams((await hash()).replace(/^#\/\?/, ""));
    expect((await hash()).startsWith("#/?")).toBe(true);
    expect(Object.fromEntries(search)).toEqual({ dialog: "create-workspace", repo: DOCS_ID });
  });

  it("a failed reload shows the error page; Contact Support opens the support page; Retry brings the list back", async () => {
    await home();
    await control("POST", "/__test/fail", { method: "GET", path: "/workspaces", status: 503, body: { error: "unavailable" } });
    await control("POST", "/__test/push", { frame: { type: "workspace:sync" } });
    await page.getByText("Unable to load dashboard").waitFor();
    expect(await page.getByTestId("dashboard-error-text").textContent()).toContain("503");

    await page.getByRole("button", { name: "Contact Support" }).click();
    const opened = await page.evaluate(() =>
      (window as any).__bridge.calls.filter((c: { cmd: string }) => c.cmd === "shell.open").map((c: any) => c.args.path),
    );
    expect(opened).toEqual([`${cloud.url}/site/support`]);
    expect((await fetch(opened[0]!)).status).toBe(200);

    await page.getByRole("button", { name: "Retry" }).click();
    await row(onlineId).waitFor();
    expect(await page.getByText("Unable to load dashboard").count()).toBe(0);
  });

  it("Remove deletes a workspace with a toast; a refused removal keeps the row with one error toast", async () => {
    await home();
    await markToastsSeen();
    await control("POST", "/__test/fail", { method: "DELETE", path: "/workspaces/:workspaceId", status: 500 });
    await page.getByRole("button", { name: "Menu for sleepy-docs" }).click();
    await page.getByRole("menuitem", { name: "Remove" }).click();
    await waitFor("the failure toast", async () => ((await toastTexts()).length > 0 ? true : undefined));
    expect(await toastTexts()).toEqual(["Failed to remove workspace"]);
    await row(offlineId).waitFor();
    await markToastsSeen();

    await page.getByRole("button", { name: "Menu for sleepy-docs" }).click();
    await page.getByRole("menuitem", { name: "Remove" }).click();
    await waitFor("the success toast", async () => ((await toastTexts()).length > 0 ? true : undefined));
    expect(await toastTexts()).toEqual(['Workspace "sleepy-docs" removed']);
    expect(await saw("DELETE", `/workspaces/${offlineId}`)).toBe(true);
    expect(await row(offlineId).count()).toBe(0);
  });

  it("a team with nothing shows both empty notices; Connect Git opens the connections settings", async () => {
    const newcomer = await signUp();
    await control("POST", "/__test/seed", {
      users: [{ id: newcomer.uid, email: newcomer.email, onboarding: { device: true, claude: true, git: true } }],
      teams: [{ name: "Empty team", owner: newcomer.uid, members: [] }],
    });
    await signIn(newcomer);
    await page.getByText("No projects yet").waitFor();
    await page.getByText("No workspaces").waitFor();
    await page.getByRole("button", { name: "Connect Git" }).click();
    await page.waitForFunction(() => location.hash.includes("settings=connections"));
  });
});
