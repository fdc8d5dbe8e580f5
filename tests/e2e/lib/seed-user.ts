// Seeding for journeys: an onboarded user on the identity emulator and the cloud stand-in, and a
// workspace of theirs on the seeded device.
import { randomUUID } from "node:crypto";

export const JOURNEY_PASSWORD = "correct-horse-1";
export const DEMO_REPO = { repoId: "github:81234501", provider: "github", fullName: "quillbeck-demo/web-app", branch: "main" };

export interface SeededUser {
  email: string;
  uid: string;
  idToken: string;
  deviceId: string;
}

export async function seedOnboardedUser(emulatorHost: string, cloudUrl: string, prefix = "user"): Promise<SeededUser> {
  const email = `${prefix}-${randomUUID().slice(0, 8)}@example.com`;
  const signUp = (await fetch(`http://${emulatorHost}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: JOURNEY_PASSWORD, returnSecureToken: true }),
  }).then((r) => r.json())) as { localId: string; idToken: string };
  const seeded = (await fetch(`${cloudUrl}/__test/seed`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ fixture: "onboarded", user: { id: signUp.localId, email } }),
  }).then((r) => r.json())) as { devices: { id: string }[] };
  return { email, uid: signUp.localId, idToken: signUp.idToken, deviceId: seeded.devices[0]!.id };
}

/** A workspace of the user's on their seeded device, with the demo repository; gives its id. */
export async function createWorkspace(cloudUrl: string, user: SeededUser, name: string): Promise<string> {
  const created = (await fetch(`${cloudUrl}/workspaces`, {
    method: "POST",
    headers: { Authorization: `Bearer ${user.idToken}`, "Content-Type": "application/json" },
    body: JSON.stringify({ name, deviceId: user.deviceId, projects: [DEMO_REPO] }),
  }).then((r) => r.json())) as { workspace: { id: string } };
  return created.workspace.id;
}

/**
 * The "workspace:create" message body that seeds a workspace on a daemon stand-in: without projects,
 * or with the demo repository cloned from the bare repository `demoBare`.
 */
export const daemonWorkspace = (workspaceId: string, name: string, user: SeededUser, demoBare?: string) => ({
  name,
  workspaceId,
  projects: demoBare
    ? [{ repoUrl: `file://${demoBare}`, repoName: "web-app", repoFullName: DEMO_REPO.fullName, repoId: DEMO_REPO.repoId, provider: DEMO_REPO.provider, branch: DEMO_REPO.branch }]
    : [],
  credentials: {
    userId: user.uid,
    claudeToken: "token-for-tests",
    sshKeys: {},
    projects: demoBare ? [{ repoKey: DEMO_REPO.repoId, sshHost: "github.com", authorName: "Journey User", authorEmail: user.email }] : [],
  },
});
