// Checks of requests that arrive through another device's mesh proxy: the caller's identity ID
// token, verified with the identity service (its emulator here), and whether the cloud lets the
// caller see this device (a member of its team; its owner, or any member when discoverable).
import { initializeApp, type App } from "firebase-admin/app";
import { getAuth } from "firebase-admin/auth";
import { buildInfo } from "../build-info.ts";

export interface MeshIdentity {
  uid: string;
  email: string | null;
}

/** Whether the caller (uid, with their ID token) may reach this device. */
export type MembershipCheck = (uid: string, idToken: string) => Promise<boolean>;

let app: App | null = null;

function identityApp(): App {
  if (!app) {
    if (!process.env.FIREBASE_AUTH_EMULATOR_HOST) {
      process.env.FIREBASE_AUTH_EMULATOR_HOST = buildInfo.identityEmulatorHost;
    }
    app = initializeApp({ projectId: buildInfo.identityProjectId }, "quillbeck-daemon-mesh");
  }
  return app;
}

export class MeshAuthError extends Error {}

/** The verified caller, or a MeshAuthError saying why not. The token itself is never logged. */
export async function verifyMeshCaller(token: string, isMember: MembershipCheck): Promise<MeshIdentity> {
  if (!token) throw new MeshAuthError("missing ID token");
  let decoded;
  try {
    decoded = await getAuth(identityApp()).verifyIdToken(token);
  } catch (err) {
    throw new MeshAuthError(`invalid ID token: ${(err as { code?: string }).code ?? (err as Error).message}`);
  }
  let member: boolean;
  try {
    member = await isMember(decoded.uid, token);
  } catch (err) {
    throw new MeshAuthError(`team membership could not be checked: ${(err as Error).message}`);
  }
  if (!member) throw new MeshAuthError("not allowed to reach this device");
  return { uid: decoded.uid, email: decoded.email ?? null };
}

export function bearer(header: string | undefined): string | null {
  if (!header) return null;
  const m = /^Bearer\s+(.+)$/i.exec(header.trim());
  return m ? m[1].trim() : null;
}
