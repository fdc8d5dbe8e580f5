// The identity store: who is signed in. The boot subscribes to it and the route guards read it.
//
// This build has no identity client yet, so nobody is ever signed in: `hydrateAuthStore` marks the
// store ready at once and the guards send everyone to "/login". The identity client fills in this
// module (same names, same state shape).
import { create } from "zustand";

/** The identity user: the fields the application reads. */
export interface IdentityUser {
  uid: string;
  email: string | null;
  displayName: string | null;
  photoURL: string | null;
}

/** The cloud service's record of the signed-in user (GET "/users/@me"). */
export interface AppUser {
  id: string;
  email: string;
  displayName: string | null;
  [field: string]: unknown;
}

export interface AuthState {
  user: IdentityUser | null;
  appUser: AppUser | null;
  /** True from the end of the first auth-state callback on. */
  ready: boolean;
  signOut(): Promise<void>;
}

export const useAuthStore = create<AuthState>()((set) => ({
  user: null,
  appUser: null,
  ready: false,
  async signOut() {
    set({ user: null, appUser: null });
  },
}));

/** Boot step: restores the stored session. No identity client yet: signed out, ready at once. */
export async function hydrateAuthStore(): Promise<void> {
  useAuthStore.setState({ ready: true });
}

/** Loads `appUser`; its error message carries the HTTP status of a failed reply. */
export async function hydrateAppUser(): Promise<void> {
  throw new Error("hydrateAppUser: no cloud client in this build");
}

export async function signOut(): Promise<void> {
  await useAuthStore.getState().signOut();
}
