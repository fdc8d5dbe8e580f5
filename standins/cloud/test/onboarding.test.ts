// The onboarding state moving step by step as the team, the device, the Claude token and a Git
// connection are added; the user record's PATCH forms; device registration.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DevicesResponseSchema } from "@quillbeck/protocol";
import type { RunningCloud } from "../src/server.ts";
import { client, deviceBody, fingerprint, signUp, startTestCloud } from "./helpers.ts";

let cloud: RunningCloud;
beforeAll(async () => {
  cloud = await startTestCloud();
});
afterAll(() => cloud?.close());

const flags = (o: any) => ({
  team: o.steps.team.satisfied,
  device: o.steps.device.satisfied,
  claude: o.steps.claude.satisfied,
  git: o.steps.git.satisfied,
});

describe("onboarding", () => {
  it("moves from team to device to claude to git to completed", async () => {
    const me = await signUp();
    const api = client(cloud, me);
    const fp = fingerprint("machine-a");
    const state = async () => (await api("GET", `/users/@me/onboarding?fingerprint=${fp}`)).body;

    let o = await state();
    expect(o).toMatchObject({ completed: false, nextStep: "team" });
    expect(flags(o)).toEqual({ team: false, device: false, claude: false, git: false });
    expect(o.steps.environment).toEqual({ satisfied: null, vmReady: null });

    expect((await api("POST", "/teams", { name: "Acme", slug: `acme-${me.uid.slice(0, 6).toLowerCase()}` })).status).toBe(201);
    o = await state();
    expect(o.nextStep).toBe("device");
    expect(flags(o).team).toBe(true);

    const reg = await api("POST", "/devices", deviceBody(fp));
    expect(reg.status).toBe(201);
    expect(reg.body).toMatchObject({ created: true, preauthKey: null });
    o = await state();
    expect(o.nextStep).toBe("claude");
    // Another machine of the same user has not registered yet.
    const other = (await api("GET", `/users/@me/onboarding?fingerprint=${fingerprint("machine-b")}`)).body;
    expect(other.nextStep).toBe("device");
    // Without a fingerprint any device of the user counts.
    expect((await api("GET", "/users/@me/onboarding")).body.nextStep).toBe("claude");

    expect((await api("PATCH", "/users/@me", { claudeSetupToken: "sk-ant-oat01-abc" })).status).toBe(200);
    expect((await api("GET", "/users/@me")).body.hasClaudeToken).toBe(true);
    o = await state();
    expect(o.nextStep).toBe("git");

    const start = await api("POST", "/auth/github/connect");
    expect(start.status).toBe(200);
    const consent = await fetch(start.body.authUrl, { redirect: "manual" });
    expect(consent.status).toBe(302);
    expect(consent.headers.get("location")).toBe("quillbeck://oauth/callback?provider=github&status=connected");
    o = await state();
    expect(o).toMatchObject({ completed: true, nextStep: null });
    expect((await api("GET", "/users/@me")).body.github).toEqual({ connected: true, email: me.email });
  });

  it("counts an SSH key upload as the Git step and the placeholder registration as the device step", async () => {
    const me = await signUp();
    const api = client(cloud, me);
    await api("POST", "/teams", { name: "Solo" });
    const placeholder = {
      name: "Unknown", hostname: "unknown", os: "unknown", arch: "unknown", daemonVersion: "0.0.0",
      discoverable: false, diskFreeGb: 0, ramTotalGb: 0, cpuModel: "unknown", cpuCores: 0, fingerprint: "",
    };
    const first = await api("POST", "/devices", placeholder);
    expect(first.status).toBe(201);
    const again = await api("POST", "/devices", placeholder);
    expect(again.body.deviceId).toBe(first.body.deviceId);
    const o = (await api("GET", `/users/@me/onboarding?fingerprint=${fingerprint("x")}`)).body;
    expect(flags(o)).toEqual({ team: true, device: true, claude: false, git: false });

    const upload = await api("POST", "/auth/ssh-keys", {
      host: "github.com",
      provider: "github",
      sshPrivateKey: "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\n",
      sshPublicKey: "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA quillbeck",
      sshKeyFingerprint: "SHA256:abcdef",
      providerUsername: null,
    });
    expect(upload.status).toBe(201);
    expect((await api("GET", "/users/@me/onboarding")).body.steps.git.satisfied).toBe(true);
    const keys = (await api("GET", "/auth/ssh-keys")).body;
    expect(keys).toEqual([{ id: upload.body.id, provider: "github", providerUserId: null, sshKeyFingerprint: "SHA256:abcdef", hasOAuth: false }]);
    // An SSH-only provider is not an OAuth connection.
    expect((await api("GET", "/auth/connections")).body.connections).toEqual([]);
    // Its repositories are reachable all the same.
    expect((await api("GET", "/projects")).body.repos.map((r: any) => r.provider)).toContain("github");
  });

  it("refuses a malformed fingerprint query", async () => {
    const api = client(cloud, await signUp());
    const res = await api("GET", "/users/@me/onboarding?fingerprint=ABC");
    expect(res.status).toBe(400);
  });
});

describe("PATCH /users/@me", () => {
  it("accepts each body form the app sends", async () => {
    const me = await signUp("Ada Lovelace");
    const api = client(cloud, me);
    expect((await api("GET", "/users/@me")).body).toMatchObject({ id: me.uid, email: me.email, displayName: "Ada Lovelace" });

    await api("PATCH", "/users/@me", { displayName: "  Ada  " });
    expect((await api("GET", "/users/@me")).body.displayName).toBe("Ada");
    await api("PATCH", "/users/@me", { displayName: null });
    expect((await api("GET", "/users/@me")).body.displayName).toBeNull();

    await api("PATCH", "/users/@me", { defaultClaudeModel: "claude-sonnet-4-5" });
    await api("PATCH", "/users/@me", { preferences: { terminalChime: true, desktopNotifications: false } });
    await api("PATCH", "/users/@me", { preferences: { terminalChime: false, defaultGitBranch: "main" } });
    const user = (await api("GET", "/users/@me")).body;
    expect(user.defaultClaudeModel).toBe("claude-sonnet-4-5");
    expect(user.preferences).toEqual({ terminalChime: false, desktopNotifications: false, defaultGitBranch: "main" });
  });

  it.each([
    ["an empty object", {}, "At least one field required"],
    ["an unknown preference", { preferences: { fontSize: 14 } }, "preferences"],
    ["a non-uuid default device", { preferences: { defaultDeviceId: "laptop" } }, "preferences.defaultDeviceId"],
    ["an over-long model", { defaultClaudeModel: "m".repeat(65) }, "defaultClaudeModel"],
  ])("refuses %s and changes nothing", async (_label, body, message) => {
    const api = client(cloud, await signUp());
    await api("PATCH", "/users/@me", { preferences: { terminalChime: true } });
    const res = await api("PATCH", "/users/@me", body);
    expect(res.status).toBe(400);
    expect(res.body.error).toBe("invalid_body");
    expect(res.body.message).toContain(message);
    expect((await api("GET", "/users/@me")).body.preferences).toEqual({ terminalChime: true });
  });
});

describe("devices", () => {
  it("deduplicates on user and fingerprint with a new token, and lists devices that validate", async () => {
    const me = await signUp();
    const api = client(cloud, me);
    await api("POST", "/teams", { name: "Devices" });
    const fp = fingerprint("dedupe");
    const a = await api("POST", "/devices", deviceBody(fp));
    const b = await api("POST", "/devices", deviceBody(fp, "Renamed laptop"));
    expect(b.status).toBe(200);
    expect(b.body.deviceId).toBe(a.body.deviceId);
    expect(b.body.created).toBe(false);
    expect(b.body.deviceToken).not.toBe(a.body.deviceToken);

    const list = await api("GET", "/devices");
    const parsed = DevicesResponseSchema.parse(list.body);
    expect(parsed.devices).toHaveLength(1);
    expect(parsed.devices[0]).toMatchObject({ id: a.body.deviceId, name: "Renamed laptop", isOnline: false, vmConfigs: [], vmConfigHost: null });

    expect((await api("PATCH", `/devices/${a.body.deviceId}`, { name: "Desk" })).status).toBe(200);
    expect((await api("PATCH", `/devices/${a.body.deviceId}`, { name: "" })).status).toBe(400);
    expect((await api("GET", "/devices")).body.devices[0].name).toBe("Desk");
    expect((await api("DELETE", `/devices/${a.body.deviceId}`)).status).toBe(204);
    expect((await api("GET", "/devices")).body.devices).toEqual([]);
    expect((await api("DELETE", `/devices/${a.body.deviceId}`)).status).toBe(404);

    // Re-registration after removal (the device settings page) brings the same id back.
    const back = await api("POST", "/devices", deviceBody(fp));
    expect(back.body).toMatchObject({ deviceId: a.body.deviceId, created: true });
    expect((await api("GET", "/devices")).body.devices.map((d: any) => d.id)).toEqual([a.body.deviceId]);
  });

  it.each([
    ["an upper-case fingerprint", { fingerprint: "A".repeat(64) }, "fingerprint must be 64-char SHA-256 hex"],
    ["zero cores with a real fingerprint", { cpuCores: 0 }, "cpuCores"],
    ["a 65-character name", { name: "n".repeat(65) }, "name"],
  ])("refuses %s", async (_label, change, message) => {
    const api = client(cloud, await signUp());
    await api("POST", "/teams", { name: "Refusals" });
    const res = await api("POST", "/devices", { ...deviceBody(fingerprint("refuse")), ...change });
    expect(res.status).toBe(400);
    expect(res.body.message).toContain(message);
    expect((await api("GET", "/devices")).body.devices).toEqual([]);
  });

  it("needs a team first", async () => {
    const api = client(cloud, await signUp());
    const res = await api("POST", "/devices", deviceBody(fingerprint("noteam")));
    expect(res).toMatchObject({ status: 409, body: { error: "no_team" } });
  });
});
