// Journey hooks of the identity and cloud client, present only in builds whose `testHooks`
// setting is on: a WebDriver or Playwright script signs out, reads the session, calls the cloud
// service with the app's own token, and sees the frames the cloud WebSocket pushed.
import { useAuthStore } from "../stores/auth";
import { useCloudWsStore, type CloudFrame } from "../stores/cloud-ws";
import { apiFetch } from "./api";
import { receivedDeepLinks } from "./deep-link";

export interface AuthTestHooks {
  signOut(): Promise<void>;
  signIn(email: string, password: string): Promise<void>;
  /** The signed-in user's current ID token, for checks that it appears nowhere it must not. */
  idToken(): Promise<string>;
  session(): { uid: string | null; email: string | null; appUserId: string | null; wsConnected: boolean };
  /** One cloud request through `apiFetch`: the status and the reply text. */
  cloud(path: string, init?: { method?: string; body?: string }): Promise<{ status: number; text: string }>;
  /** Frames the cloud WebSocket handed to its handlers since the page started. */
  cloudFrames(): CloudFrame[];
  /** Deep links the page received, redacted as for the log ("***" for tokens and states). */
  deepLinks(): string[];
}

export function authTestHooks(): AuthTestHooks {
  const frames: CloudFrame[] = [];
  useCloudWsStore.getState().addListener((f) => void frames.push(f));
  return {
    signOut: () => useAuthStore.getState().signOut(),
    signIn: (email, password) => useAuthStore.getState().signInEmail(email, password),
    idToken: () => useAuthStore.getState().getIdToken(),
    session: () => {
      const { user, appUser } = useAuthStore.getState();
      return {
        uid: user?.uid ?? null,
        email: user?.email ?? null,
        appUserId: appUser?.id ?? null,
        wsConnected: useCloudWsStore.getState().connected,
      };
    },
    cloud: async (path, init = {}) => {
      const res = await apiFetch(path, init);
      return { status: res.status, text: await res.text() };
    },
    cloudFrames: () => frames.slice(),
    deepLinks: receivedDeepLinks,
  };
}
