// The identity service's client (Firebase Authentication): one app, one auth object, with the
// session kept in the key-value store file "quillbeck-auth.json" of the framework's store plug-in.
// Dev and test builds (an `identity.emulatorHost` setting) talk to the local Auth emulator.
import { Store } from "@quillbeck/framework";
import { getApps, initializeApp, type FirebaseApp } from "firebase/app";
import { connectAuthEmulator, inMemoryPersistence, initializeAuth, type Auth, type Persistence } from "firebase/auth";
import { endpoints } from "./cloud-endpoints";
import { settings } from "./config";
import { createLogger } from "./logger";

const log = createLogger("auth");

export const AUTH_STORE_FILE = "quillbeck-auth.json";

// The store file, loaded once on first use and shared by every call after it; a failed load is
// remembered too (the session then lives in memory only).
let storeFile: Promise<Store | null> | null = null;

function loadStoreFile(): Promise<Store | null> {
  storeFile ??= Store.load(AUTH_STORE_FILE).then(
    (store) => store,
    (e: unknown) => {
      log.warn("session store unavailable, the session is kept in memory only:", e);
      return null;
    },
  );
  return storeFile;
}

type StorageValue = Record<string, unknown> | string;

/**
 * The persistence adapter handed to the identity client, which makes one instance of it. The
 * store plug-in writes its file 0600; nothing else keeps the session (and its refresh token).
 */
export class StoreFilePersistence {
  static type = "LOCAL" as const;
  readonly type = "LOCAL" as const;

  async _isAvailable(): Promise<boolean> {
    return (await loadStoreFile()) !== null;
  }

  async _set(key: string, value: StorageValue): Promise<void> {
    const store = await loadStoreFile();
    if (!store) throw new Error("session store: not loaded");
    await store.set(key, value);
    await store.save();
  }

  async _get<T extends StorageValue>(key: string): Promise<T | null> {
    const store = await loadStoreFile();
    if (!store) return null;
    const value = await store.get<T>(key);
    return value ?? null;
  }

  async _remove(key: string): Promise<void> {
    const store = await loadStoreFile();
    if (!store) return;
    await store.delete(key);
    await store.save();
  }

  _addListener(): void {
    // One window: no change notifications from elsewhere.
  }

  _removeListener(): void {}
}

/** The identity project of this build. */
export function identityOptions() {
  const id = settings.identity as Record<string, unknown>;
  const text = (k: string) => (typeof id[k] === "string" ? (id[k] as string) : undefined);
  return {
    apiKey: settings.identity.apiKey,
    authDomain: settings.identity.authDomain,
    projectId: settings.identity.projectId,
    storageBucket: text("storageBucket"),
    messagingSenderId: text("messagingSenderId"),
    appId: text("appId"),
  };
}

let auth: Auth | null = null;
let starting: Promise<Auth> | null = null;

/** Creates (once) the auth object; later and concurrent calls get the same promise. */
export function initIdentityAuth(): Promise<Auth> {
  starting ??= (async () => {
    const app: FirebaseApp = getApps()[0] ?? initializeApp(identityOptions());
    const created = initializeAuth(app, {
      persistence: [StoreFilePersistence as unknown as Persistence, inMemoryPersistence],
    });
    const emulator = endpoints.emulatorHost;
    if (emulator) connectAuthEmulator(created, `http://${emulator}`, { disableWarnings: true });
    await created.authStateReady();
    auth = created;
    return created;
  })();
  return starting;
}

/** The auth object; the boot creates it through `initIdentityAuth`. */
export function getIdentityAuth(): Auth {
  if (!auth) throw new Error("identity client not started: call initIdentityAuth at boot first");
  return auth;
}

/** For tests: forget the auth object and the store file. */
export function resetIdentityForTests(): void {
  auth = null;
  starting = null;
  storeFile = null;
}
