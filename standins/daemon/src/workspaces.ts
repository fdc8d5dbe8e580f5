// Workspace folders and their records: <state>/workspaces/<workspaceId>/<project folder>/, with
// the bookkeeping the app hides at the workspace root (.quillbeck-workspace, .events.log,
// CLAUDE.md). Records are loaded at start; one that cannot be read is skipped, never deleted.
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync } from "node:fs";
import { join } from "node:path";
import type { Caller } from "./server/http.ts";
import { HttpError } from "./server/http.ts";
import { writeFileAtomic } from "./state/files.ts";

const WORKSPACE_ID = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A session's folder name: loose, since terminals may open in folders of any simple name. */
export function isWorkspaceId(id: string): boolean {
  return WORKSPACE_ID.test(id) && id !== "." && id !== "..";
}

/** The ids of workspaces with a record: the cloud only sends UUIDs. */
export function isUuid(id: string): boolean {
  return UUID.test(id);
}

export const RECORD_FILE = ".quillbeck-workspace";
export const EVENTS_LOG = ".events.log";
export const CLAUDE_MD = "CLAUDE.md";
export const BOOKKEEPING = new Set([RECORD_FILE, EVENTS_LOG, CLAUDE_MD]);

export interface ProjectRecord {
  folder: string;
  fullName: string;
  repoId: string;
  branch: string;
  cloneUrl: string;
  runtimes: string[];
}

export type SetupRecord = { status: "setting_up" } | { status: "ready" } | { status: "failed"; error: string; phase: string };

export interface WorkspaceRecord {
  id: string;
  name: string;
  ownerId: string;
  isPrivate: boolean;
  allowPush: boolean;
  claudeSource: "owner" | "own";
  model: string | null;
  services: string[];
  runtimes: string[];
  projects: ProjectRecord[];
  setup: SetupRecord;
}

/** A project folder: one plain segment, never ".git" or a bookkeeping name. */
export function isProjectFolder(name: string): boolean {
  return /^[^/\0]+$/.test(name) && name !== "." && name !== ".." && name !== ".git" && !BOOKKEEPING.has(name);
}

export class Workspaces {
  private readonly records = new Map<string, WorkspaceRecord>();
  /** Per workspace: bumped whenever its files or repositories may have changed. */
  private readonly generations = new Map<string, number>();
  private readonly changeListeners: ((workspaceId: string) => void)[] = [];

  constructor(
    readonly root: string,
    private readonly log: (line: string) => void = () => {},
  ) {}

  dir(workspaceId: string): string {
    if (!isWorkspaceId(workspaceId)) throw new Error(`invalid workspace id: ${JSON.stringify(workspaceId)}`);
    return join(this.root, workspaceId);
  }

  /** The workspace folder, made when missing. */
  ensure(workspaceId: string): string {
    const dir = this.dir(workspaceId);
    mkdirSync(dir, { recursive: true });
    return dir;
  }

  /** Reads every record under the workspaces folder; a set-up cut off by a restart is failed. */
  load(): void {
    let names: string[] = [];
    try {
      names = readdirSync(this.root);
    } catch {
      return;
    }
    for (const name of names) {
      if (!isUuid(name)) continue;
      const file = join(this.root, name, RECORD_FILE);
      if (!existsSync(file)) continue;
      try {
        const rec = JSON.parse(readFileSync(file, "utf8")) as WorkspaceRecord;
        if (rec.id !== name || !Array.isArray(rec.projects)) throw new Error("not a workspace record");
        this.records.set(name, rec);
        if (rec.setup?.status === "setting_up") {
          rec.setup = { status: "failed", error: "set-up interrupted by a daemon restart", phase: "cloning" };
          this.save(rec);
        }
      } catch (err) {
        this.log(`workspace record ${file} skipped: ${(err as Error).message}`);
      }
    }
  }

  get(workspaceId: string): WorkspaceRecord | undefined {
    return this.records.get(workspaceId);
  }

  all(): WorkspaceRecord[] {
    return [...this.records.values()];
  }

  /** Writes the record (no secrets in it) through a temporary file and a rename. */
  save(rec: WorkspaceRecord): void {
    this.records.set(rec.id, rec);
    writeFileAtomic(join(this.dir(rec.id), RECORD_FILE), `${JSON.stringify(rec, null, 2)}\n`, 0o644);
  }

  forget(workspaceId: string): void {
    this.records.delete(workspaceId);
    this.generations.delete(workspaceId);
  }

  /** The workspace as the caller may see it: unknown and private ones are 404 alike. */
  visible(workspaceId: string, caller: Caller): WorkspaceRecord {
    const rec = this.records.get(workspaceId);
    if (!rec || !mayView(rec, caller)) throw new HttpError(404, "unknown workspace");
    return rec;
  }

  /** The workspace folder's real path (links in the state path resolved). */
  realDir(workspaceId: string): string {
    return realpathSync(this.dir(workspaceId));
  }

  generation(workspaceId: string): number {
    return this.generations.get(workspaceId) ?? 0;
  }

  /** Marks a workspace changed: caches drop, and its Git status is looked at again. */
  changed(workspaceId: string): void {
    this.generations.set(workspaceId, this.generation(workspaceId) + 1);
    for (const l of this.changeListeners) l(workspaceId);
  }

  onChange(listener: (workspaceId: string) => void): void {
    this.changeListeners.push(listener);
  }
}

/** A private workspace is known to its owner only when the caller comes through the mesh. */
export function mayView(rec: WorkspaceRecord, caller: Caller): boolean {
  return caller.kind === "app" || !rec.isPrivate || caller.uid === rec.ownerId;
}
