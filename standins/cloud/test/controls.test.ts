// The test controls, and the update manifest they steer.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { inject } from "vitest";
import type { RunningCloud } from "../src/server.ts";
import { appSocket, client, signUp, startTestCloud } from "./helpers.ts";

let cloud: RunningCloud;
let control: ReturnType<typeof client>;
beforeAll(async () => {
  cloud = await startTestCloud();
  control = client(cloud);
});
afterAll(() => cloud?.close());

describe("test controls", () => {
  it("plant failures for the next calls of a route, by pattern or path", async () => {
    const api = client(cloud, await signUp());
    await control("POST", "/__test/fail", { method: "get", path: "/users/@me", status: 401, times: 2 });
    expect((await api("GET", "/users/@me")).status).toBe(401);
    expect((await api("GET", "/users/@me")).status).toBe(401);
    expect((await api("GET", "/users/@me")).status).toBe(200);

    const team = (await api("POST", "/teams", { name: "Failing" })).body.teamId;
    await control("POST", "/__test/fail", { method: "GET", path: "/teams/:teamId/members", status: 503, body: { error: "down" } });
    expect(await api("GET", `/teams/${team}/members`)).toMatchObject({ status: 503, body: { error: "down" } });
    expect((await api("GET", `/teams/${team}/members`)).status).toBe(200);

    // A 409 with a code the app reads, even where the state would say otherwise.
    await control("POST", "/__test/fail", { method: "POST", path: "/workspaces", status: 409, body: { error: "git_auth_failed", provider: "github", repoFullName: "a/b", connectionId: null, connectionName: null } });
    expect((await api("POST", "/workspaces", {})).body.error).toBe("git_auth_failed");

    // A 2xx that breaks the record, and a body that is not JSON.
    await control("POST", "/__test/fail", { method: "GET", path: "/devices", status: 200, body: { devices: [{ id: 1 }] } });
    expect(await api("GET", "/devices")).toMatchObject({ status: 200, body: { devices: [{ id: 1 }] } });
    await control("POST", "/__test/fail", { method: "GET", path: "/teams/@me", status: 200, raw: "<html>" });
    expect(await api("GET", "/teams/@me")).toMatchObject({ status: 200, body: "<html>" });
  });

  it("reset clears everything, and seed builds an onboarded user", async () => {
    const me = await signUp("Seeded");
    const api = client(cloud, me);
    await api("POST", "/teams", { name: "Before reset" });
    await control("POST", "/__test/fail", { method: "GET", path: "/devices", status: 500 });
    expect((await control("POST", "/__test/reset")).status).toBe(204);
    expect((await api("GET", "/teams/@me")).body.teamId).toBeNull();
    expect((await api("GET", "/devices")).status).toBe(200);

    const seeded = await control("POST", "/__test/seed", { fixture: "onboarded", user: { id: me.uid, email: me.email } });
    expect(seeded.status).toBe(201);
    expect((await api("GET", "/users/@me/onboarding")).body).toMatchObject({ completed: true, nextStep: null });
    const devices = (await api("GET", "/devices")).body.devices;
    expect(devices).toEqual([expect.objectContaining({ id: seeded.body.devices[0].id, isOnline: true })]);
    expect((await api("GET", "/projects")).body.repos.every((r: any) => r.provider === "github")).toBe(true);
  });

  it("seed replaces a provider's repositories, each with branches and files", async () => {
    const me = await signUp();
    await control("POST", "/__test/seed", {
      users: [{ id: me.uid, email: me.email, connections: ["gitlab"] }],
      repos: { gitlab: [{ id: "gitlab:7", fullName: "team/local", cloneUrl: "file:///tmp/local.git", branches: ["main", "dev"] }] },
    });
    const api = client(cloud, me);
    expect((await api("GET", "/projects?refresh=true")).body.repos).toEqual([
      { id: "gitlab:7", name: "local", fullName: "team/local", provider: "gitlab", cloneUrl: "file:///tmp/local.git", defaultBranch: "main" },
    ]);
    expect((await api("GET", "/projects/gitlab%3A7/branches?fullName=team%2Flocal")).body.branches).toEqual(["main", "dev"]);
    expect((await api("GET", "/projects/gitlab%3A7/files?fullName=team%2Flocal&pattern=.env&ref=dev")).body.files).toEqual([".env.example"]);
  });

  it("push a frame to a team's sockets", async () => {
    const me = await signUp();
    const team = (await client(cloud, me)("POST", "/teams", { name: "Pushed" })).body.teamId;
    const s = await appSocket(cloud, me);
    const frame = { type: "workspace:setup:failed", workspaceId: "00000000-0000-0000-0000-000000000001", error: "boom" };
    expect((await control("POST", "/__test/push", { teamId: team, frame })).body.delivered).toBe(1);
    expect(await s.next((f) => f.type === "workspace:setup:failed")).toEqual(frame);
    s.close();
  });

  it("onboarding overrides let the Claude and Git skips move on", async () => {
    const me = await signUp();
    const api = client(cloud, me);
    await control("POST", "/__test/seed", {
      users: [{ id: me.uid, email: me.email }],
      teams: [{ name: "T", owner: me.uid }],
      devices: [{ user: me.uid, name: "d", fingerprint: "" }],
    });
    expect((await api("GET", "/users/@me/onboarding")).body.nextStep).toBe("claude");
    await control("POST", "/__test/onboarding", { userId: me.uid, steps: { claude: true, git: true } });
    expect((await api("GET", "/users/@me/onboarding")).body.completed).toBe(true);
    await control("POST", "/__test/onboarding", { userId: me.uid, steps: { git: null } });
    expect((await api("GET", "/users/@me/onboarding")).body.nextStep).toBe("git");
  });

  it("makes the next OAuth completion fail with a reason", async () => {
    const api = client(cloud, await signUp());
    await control("POST", "/__test/oauth", { status: "error", reason: "access denied" });
    const { authUrl } = (await api("POST", "/auth/gitlab/connect")).body;
    const res = await fetch(authUrl, { redirect: "manual" });
    expect(res.headers.get("location")).toBe("quillbeck://oauth/callback?provider=gitlab&status=error&reason=access+denied");
    expect((await api("GET", "/auth/connections")).body.connections).toEqual([]);
    // A used state does not work twice.
    const again = await fetch(authUrl, { redirect: "manual" });
    expect(again.headers.get("location")).toContain("status=error");
  });

  it("are absent unless switched on", async () => {
    const plain = await startTestCloud({ testControls: false });
    try {
      expect((await client(plain)("POST", "/__test/reset")).status).toBe(404);
      expect((await client(plain)("POST", "/__test/fail", { method: "GET", path: "/healthz", status: 500 })).status).toBe(404);
    } finally {
      await plain.close();
    }
  });
});

describe("update manifest", () => {
  const verify = (bytes: Buffer, signatureBase64: string) => {
    const dir = mkdtempSync(join(tmpdir(), "qb-cloud-verify-"));
    writeFileSync(join(dir, "a.tar.gz"), bytes);
    writeFileSync(join(dir, "a.tar.gz.minisig"), Buffer.from(signatureBase64, "base64"));
    try {
      execFileSync("minisign", ["-V", "-q", "-p", join(inject("buildDir"), "keys/updater.pub"), "-m", join(dir, "a.tar.gz")]);
      return true;
    } catch {
      return false;
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  };

  it("offers the next version with an artefact signed by the dev updater key", async () => {
    const res = await fetch(`${cloud.url}/updates/latest.json`);
    expect(res.status).toBe(200);
    const m = (await res.json()) as any;
    expect(m).toMatchObject({ version: "0.8.53", notes: expect.any(String), pub_date: expect.any(String) });
    const entry = m.platforms["linux-x86_64"] ?? m.platforms["linux-aarch64"];
    const art = await fetch(entry.url);
    expect(art.headers.get("content-length")).not.toBeNull();
    const bytes = Buffer.from(await art.arrayBuffer());
    expect(verify(bytes, entry.signature)).toBe(true);
    // The signature is prehashed (the updater takes no other kind).
    const sigLine = Buffer.from(entry.signature, "base64").toString().split("\n")[1]!;
    expect(Buffer.from(sigLine, "base64").subarray(0, 2).toString()).toBe("ED");
  });

  it("can say no update, drop the Content-Length, or serve altered bytes", async () => {
    await control("POST", "/__test/updates", { available: false });
    expect((await fetch(`${cloud.url}/updates/latest.json`)).status).toBe(204);
    await control("POST", "/__test/updates", { available: true, version: "0.9.0", contentLength: false });
    const m = (await (await fetch(`${cloud.url}/updates/latest.json`)).json()) as any;
    expect(m.version).toBe("0.9.0");
    const entry = Object.values(m.platforms)[0] as { url: string; signature: string };
    expect(entry.url).toContain("quillbeck-0.9.0-");
    const art = await fetch(entry.url);
    expect(art.headers.get("content-length")).toBeNull();
    expect(verify(Buffer.from(await art.arrayBuffer()), entry.signature)).toBe(true);

    await control("POST", "/__test/updates", { tamper: true });
    const altered = await fetch(entry.url);
    expect(verify(Buffer.from(await altered.arrayBuffer()), entry.signature)).toBe(false);
  });

  it("records the requests received, with whether they carried a token, until reset", async () => {
    await control("POST", "/__test/reset");
    const api = client(cloud, await signUp());
    await fetch(`${cloud.url}/updates/latest.json?x=1`);
    await api("GET", "/users/@me");
    const { requests } = (await control("GET", "/__test/requests")).body as {
      requests: { method: string; path: string; search: string; authorization: boolean }[];
    };
    expect(requests.map(({ method, path, search, authorization }) => ({ method, path, search, authorization }))).toEqual([
      { method: "GET", path: "/updates/latest.json", search: "?x=1", authorization: false },
      { method: "GET", path: "/users/@me", search: "", authorization: true },
    ]);
    await control("DELETE", "/__test/requests");
    expect((await control("GET", "/__test/requests")).body).toEqual({ requests: [] });
  });

  it("offers no update from the start when told so", async () => {
    const quiet = await startTestCloud({ offerUpdate: false });
    try {
      expect((await fetch(`${quiet.url}/updates/latest.json`)).status).toBe(204);
      await client(quiet)("POST", "/__test/updates", { available: true });
      expect((await fetch(`${quiet.url}/updates/latest.json`)).status).toBe(200);
    } finally {
      await quiet.close();
    }
  });
});
