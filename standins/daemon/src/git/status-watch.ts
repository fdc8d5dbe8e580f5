// "git:status:changed": after a change to a workspace, its status is computed again (debounced
// per workspace, no recursive file watcher) and the projects whose changes differ from those
// last sent go out.
import type { GitChange } from "@quillbeck/protocol";

export const STATUS_DEBOUNCE_MS = 300;

export class StatusWatch {
  private readonly timers = new Map<string, NodeJS.Timeout>();
  private readonly sent = new Map<string, Map<string, string>>();

  constructor(
    private readonly compute: (workspaceId: string) => Promise<{ name: string; changes: GitChange[] }[] | null>,
    private readonly send: (message: object) => void,
  ) {}

  changed(workspaceId: string): void {
    const t = this.timers.get(workspaceId);
    if (t) clearTimeout(t);
    this.timers.set(
      workspaceId,
      setTimeout(() => {
        this.timers.delete(workspaceId);
        void this.flush(workspaceId);
      }, STATUS_DEBOUNCE_MS),
    );
  }

  forget(workspaceId: string): void {
    const t = this.timers.get(workspaceId);
    if (t) clearTimeout(t);
    this.timers.delete(workspaceId);
    this.sent.delete(workspaceId);
  }

  private async flush(workspaceId: string): Promise<void> {
    let projects;
    try {
      projects = await this.compute(workspaceId);
    } catch {
      return;
    }
    if (!projects) return;
    const last = this.sent.get(workspaceId) ?? new Map<string, string>();
    const changes: Record<string, GitChange[]> = {};
    for (const p of projects) {
      const key = JSON.stringify(p.changes);
      if (last.get(p.name) !== key) {
        changes[p.name] = p.changes;
        last.set(p.name, key);
      }
    }
    this.sent.set(workspaceId, last);
    if (Object.keys(changes).length) this.send({ type: "git:status:changed", workspaceId, changes });
  }
}
