// The stand-ins of the update journeys (and of the update benchmark): the identity emulator, the
// cloud stand-in offering an artefact on a free port, a private desktop, and a signed-up user whose
// onboarding is done, so that a launched app lands on the dashboard where the update badge sits.
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const PASSWORD = "correct-horse-1";

export interface Badge {
  text: string;
  state: string;
  bar: string | null;
  buttons: string[];
}

export interface UpdateStack {
  desktop: Desktop;
  cloud: RunningCloud;
  emulator: RunningEmulator;
  /** Calls a test control of the cloud stand-in; answers its JSON body (null for 204). */
  control(method: string, path: string, body?: unknown): Promise<any>;
  /** Sets what the manifest offers (`POST /__test/updates`). */
  offer(settings: Record<string, unknown>): Promise<unknown>;
  /** The manifest requests the stand-in received since its record was last emptied. */
  manifestRequests(): Promise<{ method: string; path: string; authorization: boolean }[]>;
  /** Starts the app from `binary` with the updater on the stand-in, signed in, on the dashboard. */
  launch(binary: string, home: string): Promise<Host>;
  stop(): Promise<void>;
}

export async function startUpdateStack(options: { version: string; artefactBase64: string; buildDir?: string }): Promise<UpdateStack> {
  const emulator = await startIdentityEmulator({ port: 0 });
  const cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: options.buildDir, log: () => {} });
  const desktop = await startDesktop();
  const control = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(`${cloud.url}${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
    return res.status === 204 ? null : res.json();
  };
  const offer = (settings: Record<string, unknown>) => control("POST", "/__test/updates", settings);
  await offer({ version: options.version, artefactBase64: options.artefactBase64 });

  const { email, uid } = await signUpOnEmulator(emulator.hostPort, PASSWORD);
  await control("POST", "/__test/seed", { fixture: "onboarded", user: { id: uid, email } });
  await control("POST", "/__test/onboarding", { userId: uid, steps: { team: true, device: true, claude: true, git: true } });

  const screen = (host: Host) =>
    host.session.execute<string | null>(`return document.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null`);

  return {
    desktop,
    cloud,
    emulator,
    control,
    offer,
    async manifestRequests() {
      const { requests } = (await control("GET", "/__test/requests")) as { requests: { method: string; path: string; authorization: boolean }[] };
      return requests.filter((r) => r.path === "/updates/latest.json");
    },
    async launch(binary, home) {
      const host = await launchHost(desktop, { binary, home, env: { QUILLBECK_TEST_UPDATER_ENDPOINT: `${cloud.url}/updates/latest.json` } });
      await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
      const where = await waitFor("a first screen", async () => {
        const s = await screen(host);
        return s === "login" || s === "dashboard" ? s : undefined;
      });
      if (where === "login") await fillAndSubmit(host, { email, password: PASSWORD }, "Sign In");
      await waitFor("the dashboard", async () => (await screen(host)) === "dashboard", 30_000);
      return host;
    },
    async stop() {
      await desktop.stop();
      await cloud.close();
      await emulator.stop();
    },
  };
}

/** What the update badge shows, or null when it shows nothing. */
export const badge = (host: Host) =>
  host.session.execute<Badge | null>(`
    const b = document.querySelector("[data-testid=app-update-badge]");
    return b && {
      text: b.textContent,
      state: b.dataset.state,
      bar: b.querySelector("[data-bar]")?.dataset.bar ?? null,
      buttons: [...b.querySelectorAll("button")].map((x) => x.getAttribute("aria-label") ?? x.textContent),
    };`);

export const badgeShows = (host: Host, what: string, test: (b: Badge | null) => boolean) =>
  waitFor(what, async () => {
    const b = await badge(host);
    return test(b) ? b ?? true : undefined;
  }, 30_000);

/** Clicks the badge's button of that text or accessible name. */
export const press = (host: Host, name: string) =>
  host.session.execute(
    `[...document.querySelectorAll("[data-testid=app-update-badge] button")]
       .find((x) => (x.getAttribute("aria-label") ?? x.textContent) === arguments[0]).click()`,
    name,
  );

/** Keeps every text and bar the badge shows from now on, in the page (read with `badgeSeen`). */
export const watchBadge = (host: Host) =>
  host.session.execute(`
    window.__badgeSeen = [];
    const note = () => {
      const b = document.querySelector("[data-testid=app-update-badge]");
      const entry = b ? b.textContent + "|" + (b.querySelector("[data-bar]")?.dataset.bar ?? "") : "";
      if (window.__badgeSeen.at(-1) !== entry) window.__badgeSeen.push(entry);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);

export const badgeSeen = (host: Host) => host.session.execute<string[]>("return window.__badgeSeen");
