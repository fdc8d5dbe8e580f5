// Workspace folders: <state>/workspaces/<workspaceId>. The workspace endpoints (files, Git,
// search, set-up) will live beside this; sessions already open their shells here.
import { mkdirSync } from "node:fs";
import { join } from "node:path";

const WORKSPACE_ID = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;

export function isWorkspaceId(id: string): boolean {
  return WORKSPACE_ID.test(id) && id !== "." && id !== "..";
}

export class Workspaces {
  constructor(readonly root: string) {}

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
}
