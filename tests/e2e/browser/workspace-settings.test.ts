// The workspace settings, project settings and add-project dialogs in Chromium against the cloud
// stand-in, opened from the address's search parameters the way the dashboard and the workspace
// page open them. The workspace's daemon calls (its uncommitted changes, the runtime change) go
// to a loopback daemon double below, which reads the changes of real Git checkouts and records
// the reconfigurations; the daemon stand-in has no workspaces of its own yet.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { join } from "node:path";
import type { RunningCloud } from "@quillbeck/standin-cloud";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import {
  cloudCaller,
  memoryStoreBridgeScript,
  seedOnboardedUser,
  signInOnPage,
  startCloudJourney,
  type CloudJourney,
  type OnboardedUser,
  type StaticServer,
} from "./harness.ts";

const REPO = { repoId: "github:81234501", provider: "github", fullName: "quillbeck-demo/web-app", branch: "main" };
const RECONFIGURED = "Settings saved. Restart your terminal sessions to use the new runtimes.";

/** A daemon double: git-status of real checkouts per workspace, and recorded reconfigurations. */
interface DaemonDouble {
  port: number;
  checkouts: Map<string, string>;
  reconfigured: { workspaceId: string; runtimes: string[] }[];
  close(): Promise<void>;
}

function gitStatus(dir: string) {
  const out = execFileSync("git", ["status", "--porcelain"], { cwd: dir, encoding: "utf8" });
  const changes = out
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [x, y] = [line[0]!, line[1]!];
      const staged = x !== " " && x !== "?";
      return { path: line.slice(3), status: staged ? x : y, staged };
    });
  return changes.length ? [{ repoName: "web-app", fullName: REPO.fullName, changes }] : [];
}

async function startDaemonDouble(): Promise<DaemonDouble> {
  const checkouts = new Map<string, string>();
  const reconfigured: DaemonDouble["reconfigured"] = [];
  const server: Server = createServer((req, res) => {
    res.setHeader("Access-Control-Allow-Origin", "*");
    res.setHeader("Access-Control-Allow-Headers", "content-type, authorization");
    if (req.method === "OPTIONS") return void res.writeHead(204).end();
    const url = new URL(req.url ?? "/", "http://x");
    const send = (status: number, body: unknown) =>
      res.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(body));
    if (url.pathname === "/health") return send(200, { ok: true });
    const match = /^\/workspaces\/([^/]+)\/(git-status|reconfigure)$/.exec(url.pathname);
    const dir = match ? checkouts.get(decodeURIComponent(match[1]!)) : undefined;
    if (!match || !dir) return send(404, { error: "not_found" });
    if (match[2] === "git-status" && req.method === "GET") return send(200, { projects: gitStatus(dir) });
    if (match[2] === "reconfigure" && req.method === "POST") {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        reconfigured.push({ workspaceId: decodeURIComponent(match[1]!), ...JSON.parse(body) });
        send(200, { ok: true });
      });
      return;
    }
    send(405, { error: "method_not_allowed" });
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", () => ok()));
  return {
    port: (server.address() as { port: number }).port,
    checkouts,
    reconfigured,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

/** A committed checkout of one file, as a workspace's project on its device. */
function checkout(root: string, name: string): string {
  const dir = join(root, name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "README.md"), "hello\n");
  const git = (...args: string[]) =>
    execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@example.com", ...args], { cwd: dir, stdio: "pipe" });
  git("init", "-q", "-b", "main");
  git("add", ".");
  git("commit", "-q", "-m", "init");
  return dir;
}

describe("workspace and project settings in the browser", () => {
  let journey: CloudJourney | undefined;
  let daemon: DaemonDouble;
  let site: StaticServer;
  let cloud: RunningCloud;
  let context: BrowserContext;
  let page: Page;
  let user: OnboardedUser;
  const scratch = tempDir("workspace-settings-checkouts");

  const api = cloudCaller(
    () => cloud.url,
    () => user,
  );
  const plantFailure = (method: string, path: string, status = 500) =>
    api("POST", "/__test/fail", { method, path, status, body: {} }, false);

  async function seedWorkspace(name: string): Promise<string> {
    const created = await api("POST", "/workspaces", { name, deviceId: user.deviceId, projects: [REPO] });
    expect(created.status).toBe(201);
    const id = created.body.workspace.id as string;
    daemon.checkouts.set(id, checkout(scratch.path, id));
    await page.evaluate(() => (window as any).__QB_TEST_HOOKS__.loadLists());
    return id;
  }
  const listed = async () => (await api("GET", "/workspaces")).body.workspaces as { id: string; name: string; claudeModel: string | null }[];
  const open = (search: string) => page.evaluate((s) => (location.hash = `#/?${s}`), search);
  const dialog = () => page.getByRole("dialog");
  /** The toasts shown since the last `markToastsSeen`, newest first. */
  const toastTexts = async () => {
    // A toast shown just before a dialog closes may reach the document a moment after it.
    await page.locator("[data-sonner-toast]:not([data-seen])").first().waitFor({ timeout: 3000 }).catch(() => undefined);
    return page.locator("[data-sonner-toast]:not([data-seen])").allTextContents();
  };
  const markToastsSeen = () =>
    page.evaluate(() => document.querySelectorAll<HTMLElement>("[data-sonner-toast]").forEach((t) => (t.dataset.seen = "1")));

  beforeAll(async () => {
    daemon = await startDaemonDouble();
    journey = await startCloudJourney("workspace-settings", (folder) =>
      memoryStoreBridgeScript(
        folder,
        `get_machine_fingerprint: () => "${"7a".repeat(32)}",
         daemon_status: () => ({ installed: true, running: true, port: ${daemon.port}, installedVersion: "0.0.0" }),`,
      ),
    );
    ({ site, cloud } = journey);

    user = await seedOnboardedUser(journey);

    context = await journey.browser.newContext({ viewport: { width: 1200, height: 900 } });
    page = await context.newPage();
    await page.addInitScript({ content: journey.pageScript });
    await signInOnPage(page, site.url, user);
    // The workspaces live on this machine's device, so their daemon calls go to the local daemon.
    await page.evaluate((id) => (window as any).__QB_TEST_HOOKS__.setLocalDeviceId(id), user.deviceId);
  });
  afterAll(async () => {
    await context?.close();
    await journey?.close();
    await daemon?.close();
    scratch.remove();
  });

  describe("workspace settings", () => {
    let id: string;
    beforeAll(async () => {
      id = await seedWorkspace("settings-target");
    });

    it("saves a trimmed name and sends no rename for blanks, with no reconfiguration", async () => {
      await open(`workspace-settings=${id}`);
      await dialog().getByRole("heading", { name: "General" }).waitFor();
      const box = (await dialog().boundingBox())!;
      expect(box.height).toBeLessThanOrEqual(900 * 0.8 + 1);
      await page.getByLabel("Workspace name").fill("  renamed  ");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await dialog().waitFor({ state: "detached" });
      await expect.poll(toastTexts).toEqual(["Workspace settings saved"]);
      expect((await listed()).find((w) => w.id === id)?.name).toBe("renamed");
      await markToastsSeen();

      await open(`workspace-settings=${id}`);
      await page.getByLabel("Workspace name").fill("   ");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await dialog().waitFor({ state: "detached" });
      await expect.poll(toastTexts).toEqual(["Workspace settings saved"]);
      expect((await listed()).find((w) => w.id === id)?.name).toBe("renamed");
      expect(daemon.reconfigured).toEqual([]);
      await markToastsSeen();
    });

    it("sends the new runtime set to the workspace's daemon and says to restart the terminals", async () => {
      await open(`workspace-settings=${id}`);
      await page.getByRole("button", { name: "Config" }).click();
      await page.getByRole("button", { name: "Add runtimes..." }).click();
      await page.getByRole("option", { name: "Node.js" }).click();
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await dialog().waitFor({ state: "detached" });
      expect(daemon.reconfigured).toEqual([{ workspaceId: id, runtimes: ["node"] }]);
      await expect.poll(toastTexts).toEqual([RECONFIGURED]);
      // The project's set-up went to its defaults as well.
      const { configs } = (await api("GET", `/projects/${encodeURIComponent(REPO.repoId)}/configs`)).body;
      expect(configs[0].runtimes).toEqual(["node"]);
      await markToastsSeen();
    });

    it("keeps the dialog open with one toast when the cloud refuses the rename", async () => {
      await open(`workspace-settings=${id}`);
      await page.getByLabel("Workspace name").fill("refused");
      await plantFailure("PATCH", "/workspaces/:workspaceId");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await waitFor("the failure toast", async () => ((await toastTexts()).length > 0 ? true : undefined));
      expect(await toastTexts()).toHaveLength(1);
      expect(await dialog().isVisible()).toBe(true);
      expect((await listed()).find((w) => w.id === id)?.name).toBe("renamed");
      // The close cross closes without asking.
      await dialog().getByRole("button", { name: "Close" }).click();
      await dialog().waitFor({ state: "detached" });
      await markToastsSeen();
    });
  });

  describe("deleting a workspace", () => {
    const startDeletion = async (id: string, name: string) => {
      await open(`workspace-settings=${id}`);
      await page.getByRole("button", { name: "Delete", exact: true }).click();
      await page.getByRole("button", { name: `Delete "${name}"` }).click();
    };

    it("deletes a clean workspace with one click and goes home", async () => {
      const id = await seedWorkspace("clean-one");
      await startDeletion(id, "clean-one");
      await waitFor("the success toast", async () => ((await toastTexts()).includes('Workspace "clean-one" deleted') ? true : undefined));
      await dialog().waitFor({ state: "detached" });
      expect(await page.evaluate(() => location.hash)).toBe("#/");
      expect((await listed()).some((w) => w.id === id)).toBe(false);
      await markToastsSeen();
    });

    it("lists uncommitted changes first, and deletes only on Delete anyway", async () => {
      const id = await seedWorkspace("dirty-one");
      writeFileSync(join(daemon.checkouts.get(id)!, "README.md"), "changed\n");
      await startDeletion(id, "dirty-one");
      await page.getByText("1 project has uncommitted changes").waitFor();
      const row = page.getByRole("button", { name: /quillbeck-demo\/web-app/ });
      expect(await row.textContent()).toContain("1 change");
      await row.click();
      await page.getByText("Modified", { exact: true }).waitFor();
      expect(await page.getByText("README.md", { exact: true }).evaluate((el) => getComputedStyle(el).fontFamily)).toMatch(/mono/i);
      expect((await listed()).some((w) => w.id === id)).toBe(true);
      await page.getByRole("button", { name: "Delete anyway" }).click();
      await waitFor("the deletion", async () => ((await listed()).some((w) => w.id === id) ? undefined : true));
      await waitFor("the success toast", async () => ((await toastTexts()).includes('Workspace "dirty-one" deleted') ? true : undefined));
      await markToastsSeen();
    });

    it("shows one failure toast and keeps the workspace when the cloud refuses", async () => {
      const id = await seedWorkspace("kept-one");
      await plantFailure("DELETE", "/workspaces/:workspaceId", 403);
      await startDeletion(id, "kept-one");
      await waitFor("the failure toast", async () => ((await toastTexts()).length > 0 ? true : undefined));
      expect(await toastTexts()).toEqual(["Failed to delete workspace"]);
      expect((await listed()).some((w) => w.id === id)).toBe(true);
      expect(await dialog().isVisible()).toBe(true);
      expect(await page.evaluate(() => (window as any).__QB_TEST_HOOKS__.lists().workspaces)).toContain("kept-one");
      await page.evaluate(() => (location.hash = "#/"));
      await markToastsSeen();
    });
  });

  describe("project settings", () => {
    it("saves commands to the cloud, and a dirty close asks first", async () => {
      await open(`project=${encodeURIComponent(REPO.repoId)}`);
      await dialog().getByText(REPO.fullName).waitFor();
      await page.getByRole("button", { name: "Add command" }).click();
      await page.getByRole("textbox", { name: "Command", exact: true }).last().fill("npm ci");
      await page.getByRole("button", { name: "Add variable" }).click();
      await page.getByLabel("Variable name").last().fill("API_KEY");
      await page.getByLabel("Variable value").last().fill("secret-1");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await dialog().waitFor({ state: "detached" });
      expect(await toastTexts()).toContain("Saved");
      const enc = encodeURIComponent(REPO.repoId);
      const { configs } = (await api("GET", `/projects/${enc}/configs`)).body;
      expect(configs[0].setupCommands).toContain("npm ci");
      const { envs } = (await api("GET", `/projects/${enc}/envs?isDefault=true`)).body;
      expect(envs[0].vars).toEqual({ API_KEY: "secret-1" });
      await markToastsSeen();

      await open(`project=${enc}`);
      await page.getByRole("button", { name: "Add command" }).click();
      await page.getByRole("textbox", { name: "Command", exact: true }).last().fill("npm test");
      const questions: string[] = [];
      page.once("dialog", (d) => {
        questions.push(d.message());
        void d.dismiss();
      });
      await page.getByRole("button", { name: "Cancel" }).click();
      await expect.poll(() => questions).toEqual(["Discard unsaved changes?"]);
      expect(await dialog().isVisible()).toBe(true);
      page.once("dialog", (d) => void d.accept());
      await page.getByRole("button", { name: "Cancel" }).click();
      await dialog().waitFor({ state: "detached" });
      expect(await page.evaluate(() => location.hash)).not.toContain("project=");
    });
  });

  describe("adding a project", () => {
    it("opens on Ctrl+N, names the SSH key of the host, and keeps the dialog on a refusal", async () => {
      await page.evaluate(() => (location.hash = "#/"));
      await page.waitForSelector("[data-screen=dashboard]");
      const key = await api("POST", "/auth/ssh-keys", {
        provider: "github",
        sshPrivateKey: "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n-----END OPENSSH PRIVATE KEY-----",
        sshPublicKey: "ssh-ed25519 AAAA me",
        sshKeyFingerprint: "SHA256:journey",
        providerUsername: "journey-user",
      });
      expect(key.status).toBe(201);
      await page.locator("body").click();
      await page.keyboard.press("Control+n");
      await dialog().getByRole("heading", { name: "Add Project" }).waitFor();
      const field = page.getByLabel("SSH URL");
      const add = page.getByRole("button", { name: "Add Project" });

      await field.fill("git@gitlab.com:me/tools.git");
      await page.getByText("No SSH key for gitlab.com. Add one in Settings.").waitFor();
      expect(await add.isDisabled()).toBe(true);

      await field.fill("git@github.com:org/../repo");
      expect(await page.getByTestId("ssh-key-line").count()).toBe(0);
      expect(await add.isDisabled()).toBe(true);

      await field.fill("git@github.com:org/repo.git");
      await page.getByTestId("ssh-key-line").getByText(/^SSH Key: github\.com — /).waitFor();
      expect(await add.isDisabled()).toBe(false);

      await plantFailure("POST", "/repos/manual");
      await add.click();
      await page.getByText("Failed to add project").waitFor();
      expect(await dialog().isVisible()).toBe(true);

      await add.click();
      await dialog().waitFor({ state: "detached" });
      const repos = (await api("GET", "/projects")).body.repos as { name: string; cloneUrl: string }[];
      expect(repos).toContainEqual(expect.objectContaining({ name: "repo", cloneUrl: "git@github.com:org/repo.git" }));
    });
  });
});
