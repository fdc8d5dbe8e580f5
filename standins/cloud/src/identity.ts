// ID-token checks against the identity emulator (firebase-admin in emulator mode). The token's
// uid is the user's id everywhere in the stand-in.
import { randomUUID } from "node:crypto";
import { deleteApp, initializeApp, type App } from "firebase-admin/app";
import { getAuth, type Auth } from "firebase-admin/auth";
import { HttpError } from "./http.ts";

export interface Identity {
  uid: string;
  email: string;
  name: string | null;
}

/** How long a checked token is trusted before the emulator is asked again. */
const CACHE_MS = 30_000;

export class IdentityVerifier {
  private app: App;
  private auth: Auth;
  private cache = new Map<string, { identity: Identity; until: number }>();

  constructor(projectId: string, emulatorHost: string) {
    // firebase-admin reads the emulator address from the environment when it is called.
    process.env.FIREBASE_AUTH_EMULATOR_HOST = emulatorHost;
    this.app = initializeApp({ projectId }, `standin-cloud-${randomUUID()}`);
    this.auth = getAuth(this.app);
  }

  /** The identity behind an ID token; 401 for a token that does not verify. */
  async verify(token: string): Promise<Identity> {
    const cached = this.cache.get(token);
    if (cached && cached.until > Date.now()) return cached.identity;
    let decoded;
    try {
      // checkRevoked also asks the emulator for the account: a deleted or disabled user is refused.
      decoded = await this.auth.verifyIdToken(token, true);
    } catch (e) {
      const code = (e as { code?: string }).code ?? "";
      if (/ECONNREFUSED|network|fetch failed|app\/network/i.test(`${code} ${(e as Error).message}`)) {
        throw new HttpError(503, "identity_unavailable");
      }
      throw new HttpError(401, "invalid_token");
    }
    const identity: Identity = {
      uid: decoded.uid,
      email: decoded.email ?? "",
      name: typeof decoded.name === "string" && decoded.name !== "" ? decoded.name : null,
    };
    const until = Math.min(Date.now() + CACHE_MS, decoded.exp * 1000);
    this.cache.set(token, { identity, until });
    if (this.cache.size > 10_000) this.cache.clear();
    return identity;
  }

  /** Drops cached tokens of a user (after the account is deleted). */
  forget(uid: string): void {
    for (const [token, entry] of this.cache) if (entry.identity.uid === uid) this.cache.delete(token);
  }

  async deleteUser(uid: string): Promise<void> {
    this.forget(uid);
    try {
      await this.auth.deleteUser(uid);
    } catch (e) {
      if ((e as { code?: string }).code !== "auth/user-not-found") throw e;
    }
  }

  /** A custom token for the browser sign-in hand-over. */
  createCustomToken(uid: string): Promise<string> {
    return this.auth.createCustomToken(uid);
  }

  async close(): Promise<void> {
    await deleteApp(this.app);
  }
}

export function bearerToken(header: string | undefined): string | null {
  if (!header) return null;
  const m = /^Bearer\s+(\S+)\s*$/i.exec(header);
  return m ? m[1]! : null;
}
