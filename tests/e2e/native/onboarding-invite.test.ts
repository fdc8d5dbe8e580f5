// The team step in the real window: with the create tab open, an invitation link given to a second
// launch switches the screen to the join tab with the token filled in, and "Join Team" joins the
// inviting team.
import { join } from "node:path";
import { startCloud, startIdentityEmulator, type RunningCloud, type RunningEmulator } from "@quillbeck/standin-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, startProcess, tempDir, waitFor } from "../lib/processes.ts";
import { endAppDaemon, launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { fillAndSubmit, pointAtStandIns, signUpOnEmulator } from "./stand-in-session.ts";

const PASSWORD = "correct-horse-1";

describe("an invitation link on the team step of the native window", () => {
  let desktop: Desktop;
  let emulator: RunningEmulator;
  let cloud: RunningCloud;
  let host: Host;
  const home = tempDir("onboarding-home");

  beforeAll(async () => {
    emulator = await startIdentityEmulator({ port: 0 });
    cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: join(home.path, "no-build"), log: () => {} });
    desktop = await startDesktop();
    host = await launchHost(desktop, { home: home.path });
    await pointAtStandIns(host, { cloudBaseUrl: cloud.url, landingUrl: `${cloud.url}/site`, emulatorHost: emulator.hostPort });
  }, 120_000);
  afterAll(async () => {
    // Onboarding installs the daemon from the page; it must not outlive the journey's folder.
    if (host) endAppDaemon(host);
    await host?.stop();
    await desktop?.stop();
    await cloud?.close();
    await emulator?.stop();
    home.remove();
  });

  const control = (path: string, body: unknown) =>
    fetch(`${cloud.url}/__test/${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })
      .then((r) => r.json() as Promise<any>);
  const query = <T>(script: string) => host.session.execute<T>(script);

  it("switches to the join tab with the token, and joins", async () => {
    const owner = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    const guest = await signUpOnEmulator(emulator.hostPort, PASSWORD);
    await control("seed", { users: [{ id: owner.uid, email: owner.email }], teams: [{ name: "Crew", owner: owner.uid }] });
    const teamId = [...cloud.state.teams.values()].find((t) => t.name === "Crew")!.id;
    const ownerToken = await fetch(
      `http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=demo-api-key`,
      { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email: owner.email, password: PASSWORD, returnSecureToken: true }) },
    ).then(async (r) => ((await r.json()) as { idToken: string }).idToken);
    const invite = await fetch(`${cloud.url}/teams/${teamId}/invites`, {
      method: "POST",
      headers: { Authorization: `Bearer ${ownerToken}`, "Content-Type": "application/json" },
      body: JSON.stringify({ permission: "member" }),
    }).then((r) => r.json() as Promise<{ token: string }>);

    await waitFor("the login screen", async () => (await query<string | null>(`return document.querySelector("[data-screen=login]") ? "login" : null`)) === "login");
    await fillAndSubmit(host, { email: guest.email, password: PASSWORD }, "Sign In");
    await waitFor("the create tab", async () => await query<boolean>(`return !!document.querySelector("[data-form=create-team]")`));

    const second = startProcess(hostBinary, [`quillbeck://invite/${invite.token}`], { env: host.env });
    const code = await new Promise<number | null>((ok) => second.child.once("exit", (c) => ok(c)));
    expect(code, second.output()).toBe(0);
    await waitFor("the join tab", async () => await query<boolean>(`return !!document.querySelector("[data-form=join-team]")`));
    expect(await query<string>(`return document.getElementById("invite-link").value`)).toBe(invite.token);
    expect(await query<string | null>(`return document.querySelector("[role=tab][aria-selected=true]")?.textContent ?? null`)).toBe("Join Team");

    await query(`document.querySelector("[data-form=join-team] button[type=submit]").click()`);
    await waitFor("the device step", async () => (await host.session.url()).endsWith("#/onboarding/device"));
    expect([...cloud.state.memberships.values()].some((m: any) => m.userId === guest.uid && m.teamId === teamId)).toBe(true);
  });
});
