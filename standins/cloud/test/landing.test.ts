// The landing site's browser sign-in: the page, the hand-over to the app's deep link, and a custom
// token that the identity emulator accepts for the same account.
import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { RunningCloud } from "../src/server.ts";
import { signUp, startTestCloud } from "./helpers.ts";

let cloud: RunningCloud;
beforeAll(async () => {
  cloud = await startTestCloud();
});
afterAll(() => cloud?.close());

const post = (body: unknown) =>
  fetch(`${cloud.url}/site/desktop-signin`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });

describe("landing site: browser sign-in", () => {
  it("serves the sign-in page only for a well-formed state and the deep-link callback", async () => {
    const state = randomUUID();
    const ok = await fetch(`${cloud.url}/site/desktop-signin?state=${state}&callback=deep-link`);
    expect(ok.status).toBe(200);
    const html = await ok.text();
    expect(html).toContain('id="signin"');
    expect(html).toContain(JSON.stringify(state));
    for (const query of [`state=${state}`, `state=%3Cscript%3E&callback=deep-link`, "callback=deep-link"]) {
      const bad = await fetch(`${cloud.url}/site/desktop-signin?${query}`);
      expect(bad.status).toBe(400);
      expect(await bad.text()).not.toContain("<script>");
    }
  });

  it("hands a custom token of the signed-in account back through the deep link", async () => {
    const account = await signUp();
    const state = randomUUID();
    const res = await post({ email: account.email, password: "correct-horse-1", state });
    expect(res.status).toBe(200);
    const link = new URL(((await res.json()) as { deepLink: string }).deepLink);
    expect(link.protocol).toBe("quillbeck:");
    expect(link.host + link.pathname).toBe("auth/callback");
    expect(link.searchParams.get("state")).toBe(state);

    // The emulator signs the same account in with the token.
    const signIn = await fetch(
      `http://${inject("emulatorHost")}/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken?key=demo-api-key`,
      {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ token: link.searchParams.get("customToken"), returnSecureToken: true }),
      },
    );
    expect(signIn.status).toBe(200);
    const { idToken } = (await signIn.json()) as { idToken: string };
    const me = await fetch(`${cloud.url}/users/@me`, { headers: { Authorization: `Bearer ${idToken}` } });
    expect(((await me.json()) as { id: string }).id).toBe(account.uid);
  });

  it.each([
    { name: "wrong password", body: (email: string) => ({ email, password: "not-the-password", state: randomUUID() }), status: 401 },
    { name: "unknown account", body: () => ({ email: "nobody@example.com", password: "whatever-1", state: randomUUID() }), status: 401 },
    { name: "malformed state", body: (email: string) => ({ email, password: "correct-horse-1", state: "x y" }), status: 400 },
  ])("refuses a $name", async ({ body, status }) => {
    const account = await signUp();
    const res = await post(body(account.email));
    expect(res.status).toBe(status);
    expect(JSON.stringify(await res.json())).not.toContain("customToken");
  });
});
