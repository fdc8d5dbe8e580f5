// Naming a project in a request: the absolute path of a known project's repository, or a bare
// folder name looked up among this device's workspaces (those the caller may see); several
// matches are settled by the workspace this caller has attached through "devices:connect".
import { existsSync } from "node:fs";
import { join } from "node:path";
import type { Caller } from "../server/http.ts";
import { HttpError } from "../server/http.ts";
import { isProjectFolder, mayView, type ProjectRecord, type WorkspaceRecord, type Workspaces } from "../workspaces.ts";

export interface ProjectRef {
  workspace: WorkspaceRecord;
  project: ProjectRecord;
  /** The repository's absolute real path. */
  dir: string;
}

export function callerKey(caller: Caller): string {
  return caller.kind === "app" ? "app" : `mesh:${caller.uid}`;
}

/** Workspaces attached per caller and per socket ("devices:connect" / "devices:disconnect"). */
export class Attachments {
  private readonly bySocket = new Map<string, { key: string; workspaces: Set<string> }>();

  attach(clientId: string, caller: Caller, workspaceId: string): void {
    let e = this.bySocket.get(clientId);
    if (!e) this.bySocket.set(clientId, (e = { key: callerKey(caller), workspaces: new Set() }));
    e.workspaces.add(workspaceId);
  }

  detach(clientId: string, workspaceId?: string): void {
    const e = this.bySocket.get(clientId);
    if (!e) return;
    if (workspaceId === undefined) e.workspaces.clear();
    else e.workspaces.delete(workspaceId);
    if (e.workspaces.size === 0) this.bySocket.delete(clientId);
  }

  /** The workspaces attached by this caller on any of its sockets. */
  of(key: string): Set<string> {
    const out = new Set<string>();
    for (const e of this.bySocket.values()) if (e.key === key) for (const w of e.workspaces) out.add(w);
    return out;
  }

  report(): Record<string, string[]> {
    const out: Record<string, string[]> = {};
    for (const e of this.bySocket.values()) out[e.key] = [...new Set([...(out[e.key] ?? []), ...e.workspaces])].sort();
    return out;
  }
}

export function projectDir(workspaces: Workspaces, rec: WorkspaceRecord, p: ProjectRecord): string {
  return join(workspaces.realDir(rec.id), p.folder);
}

export function resolveProject(workspaces: Workspaces, attachments: Attachments, caller: Caller, value: string, member = "basePath"): ProjectRef {
  if (typeof value !== "string" || value === "") throw new HttpError(400, `${member}: string expected`);
  const candidates: ProjectRef[] = [];
  for (const rec of workspaces.all()) {
    if (!mayView(rec, caller)) continue;
    for (const p of rec.projects) {
      let dir: string;
      try {
        dir = projectDir(workspaces, rec, p);
      } catch {
        continue;
      }
      if (!existsSync(join(dir, ".git"))) continue;
      if (value.startsWith("/") ? dir === value : p.folder === value) candidates.push({ workspace: rec, project: p, dir });
    }
  }
  if (!value.startsWith("/") && !isProjectFolder(value)) throw new HttpError(404, `unknown project ${value}`);
  if (candidates.length === 0) throw new HttpError(404, `unknown project ${value}`);
  if (candidates.length === 1) return candidates[0];
  const mine = attachments.of(callerKey(caller));
  const attached = candidates.filter((c) => mine.has(c.workspace.id));
  if (attached.length === 1) return attached[0];
  throw new HttpError(409, `${value} is in more than one workspace on this device`);
}
