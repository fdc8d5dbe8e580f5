// The identity store: who is signed in (`user`), the cloud service's record of them (`appUser`),
// and the sign-in actions the screens call. The boot subscribes to it and the route guards read it.
import type { UserPreferences } from "@quillbeck/protocol";
import {
  createUserWithEmailAndPassword,
  onAuthStateChanged,
  sendEmailVerification,
  sendPasswordResetEmail,
  signInWithCustomToken,
  signInWithEmailAndPassword,
  signOut as identitySignOut,
  updateProfile,
  type User,
} from "firebase/auth";
import { create } from "zustand";
import { deleteMe, getMe, patchMe, patchPreferences, type AppUser } from "../lib/api";
import { signInWithGoogle } from "../lib/auth-browser-sign-in";
import { getIdentityAuth, initIdentityAuth } from "../lib/identity";
import { createLogger } from "../lib/logger";

export type { AppUser } from "../lib/api";

const log = createLogger("auth");

/** The identity user: the fields the application reads. */
export interface IdentityUser {
  uid: string;
  email: string | null;
  displayName: string | null;
  photoURL: string | null;
}

export interface AuthState {
  user: IdentityUser | null;
  appUser: AppUser | null;
  /** True from the end of the first auth-state callback on. */
  ready: boolean;
  getIdToken(forceRefresh?: boolean): Promise<string>;
  signInEmail(email: string, password: string): Promise<void>;
  registerEmail(email: string, password: string, name: string): Promise<void>;
  signInGoogle(): Promise<void>;
  sendPasswordReset(email: string): Promise<void>;
  handleCustomToken(token: string): Promise<void>;
  signOut(): Promise<void>;
  setPreference<K extends keyof UserPreferences>(key: K, value: UserPreferences[K]): void;
  updateDisplayName(name: string): Promise<void>;
  deleteAccount(): Promise<void>;
}

export const PREFERENCE_FLUSH_MS = 400;

// Preference writes less than PREFERENCE_FLUSH_MS apart go out as one request.
let pendingPreferences: Partial<UserPreferences> = {};
let flushTimer: ReturnType<typeof setTimeout> | null = null;

function flushPreferences(): void {
  const patch = pendingPreferences;
  pendingPreferences = {};
  flushTimer = null;
  // Optimistic: the reply is not examined and nothing is rolled back.
  patchPreferences(patch).catch(() => {});
}

/** The identity user's fields that the application reads (the live object stays in the client). */
function identityUser(user: User): IdentityUser {
  return { uid: user.uid, email: user.email, displayName: user.displayName, photoURL: user.photoURL };
}

export const useAuthStore = create<AuthState>()((set, get) => ({
  user: null,
  appUser: null,
  ready: false,

  async getIdToken(forceRefresh = false) {
    const current = getIdentityAuth().currentUser;
    if (!current) throw new Error("not authenticated");
    return current.getIdToken(forceRefresh);
  },

  async signInEmail(email, password) {
    await signInWithEmailAndPassword(getIdentityAuth(), email, password);
  },

  async registerEmail(email, password, name) {
    const { user } = await createUserWithEmailAndPassword(getIdentityAuth(), email, password);
    await updateProfile(user, { displayName: name });
    await sendEmailVerification(user);
  },

  signInGoogle: () => signInWithGoogle(),

  async sendPasswordReset(email) {
    await sendPasswordResetEmail(getIdentityAuth(), email);
  },

  async handleCustomToken(token) {
    await signInWithCustomToken(getIdentityAuth(), token);
  },

  async signOut() {
    await identitySignOut(getIdentityAuth());
    set({ user: null, appUser: null });
  },

  setPreference(key, value) {
    const appUser = get().appUser;
    if (appUser) set({ appUser: { ...appUser, preferences: { ...appUser.preferences, [key]: value } } });
    pendingPreferences = { ...pendingPreferences, [key]: value };
    if (flushTimer !== null) clearTimeout(flushTimer);
    flushTimer = setTimeout(flushPreferences, PREFERENCE_FLUSH_MS);
  },

  async updateDisplayName(name) {
    const trimmed = name.trim();
    await patchMe({ displayName: trimmed === "" ? null : trimmed });
    await hydrateAppUser();
  },

  async deleteAccount() {
    await deleteMe();
    await identitySignOut(getIdentityAuth());
    set({ user: null, appUser: null });
  },
}));

/** Loads `appUser` (GET "/users/@me"); a failed reply's error message carries its HTTP status. */
export async function hydrateAppUser(): Promise<void> {
  const uid = getIdentityAuth().currentUser?.uid ?? null;
  const appUser = await getMe();
  // A reply that arrives after a sign-out (or a change of user) is dropped.
  if (uid !== null && useAuthStore.getState().user?.uid === uid) useAuthStore.setState({ appUser });
}

export async function signOut(): Promise<void> {
  await useAuthStore.getState().signOut();
}

let hydrated: Promise<void> | null = null;

/**
 * Boot step: starts the identity client and follows its auth state for the life of the page;
 * resolves at the end of the first callback (the restored session, if any, included).
 */
export function hydrateAuthStore(): Promise<void> {
  hydrated ??= (async () => {
    const auth = await initIdentityAuth();
    await new Promise<void>((resolve) => {
      let first = true;
      onAuthStateChanged(auth, async (user) => {
        useAuthStore.setState({ user: user ? identityUser(user) : null });
        if (user) {
          try {
            await hydrateAppUser();
            log.info("user hydrated:", user.email || user.uid);
          } catch (e) {
            log.warn("user record not loaded:", e instanceof Error ? e.message : e);
          }
        } else {
          useAuthStore.setState({ appUser: null });
        }
        if (first) {
          first = false;
          useAuthStore.setState({ ready: true });
          resolve();
        }
      });
    });
  })();
  return hydrated;
}

/** For tests: drop the pending preference patch and its timer, and the boot's subscription. */
export function resetAuthStoreForTests(): void {
  if (flushTimer !== null) clearTimeout(flushTimer);
  flushTimer = null;
  pendingPreferences = {};
  hydrated = null;
}
