// Key-value store files: a JSON object per file in the app's data folder. Changes stay in memory
// until `save`, which replaces the file whole.
import { invoke } from "../index.ts";

export interface LoadOptions {
  /** Values a new file starts with, and `reset` returns to. */
  defaults?: Record<string, unknown>;
}

export class Store {
  private constructor(readonly rid: number, readonly path: string) {}

  /** Loads (or finds the already loaded) store file `path`, e.g. "quillbeck-auth.json". */
  static async load(path: string, options: LoadOptions = {}): Promise<Store> {
    const rid = await invoke<number>("store.load", { path, defaults: options.defaults ?? null });
    return new Store(rid, path);
  }

  /** The store file `path` when it is loaded, else null. */
  static async get(path: string): Promise<Store | null> {
    const rid = await invoke<number | null>("store.get_store", { path });
    return rid === null ? null : new Store(rid, path);
  }

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[T, boolean]>("store.get", { rid: this.rid, key });
    return exists ? value : undefined;
  }
  set(key: string, value: unknown): Promise<void> {
    return invoke("store.set", { rid: this.rid, key, value: value ?? null });
  }
  has(key: string): Promise<boolean> {
    return invoke("store.has", { rid: this.rid, key });
  }
  /** Removes a key; true when it was there. */
  delete(key: string): Promise<boolean> {
    return invoke("store.delete", { rid: this.rid, key });
  }
  clear(): Promise<void> {
    return invoke("store.clear", { rid: this.rid });
  }
  /** Back to the defaults given at load. */
  reset(): Promise<void> {
    return invoke("store.reset", { rid: this.rid });
  }
  keys(): Promise<string[]> {
    return invoke("store.keys", { rid: this.rid });
  }
  values<T = unknown>(): Promise<T[]> {
    return invoke("store.values", { rid: this.rid });
  }
  entries<T = unknown>(): Promise<[string, T][]> {
    return invoke("store.entries", { rid: this.rid });
  }
  length(): Promise<number> {
    return invoke("store.length", { rid: this.rid });
  }
  /** Writes the file (0600, replaced whole). */
  save(): Promise<void> {
    return invoke("store.save", { rid: this.rid });
  }
  /** Reads the file again, dropping unsaved changes. */
  reload(): Promise<void> {
    return invoke("store.reload", { rid: this.rid });
  }
  /** Forgets the store in the host (unsaved changes are lost). */
  close(): Promise<void> {
    return invoke("resources.close", { rid: this.rid });
  }
}
