// Tunnels of this device's workspaces. Tunnels are fixtures here: a test control creates and
// destroys them, and the live frames and GET /tunnels report them.
export interface Tunnel {
  workspaceId: string;
  port: number;
  url: string;
  subdomain: string;
}

export class Tunnels {
  private readonly list: Tunnel[] = [];

  constructor(private readonly broadcast: (message: object) => void) {}

  all(): Tunnel[] {
    return [...this.list];
  }

  create(t: Tunnel): Tunnel {
    this.destroy(t.workspaceId, t.port, false);
    this.list.push(t);
    this.broadcast({ type: "tunnel:created", worktreeId: t.workspaceId, port: t.port, url: t.url, subdomain: t.subdomain });
    return t;
  }

  destroy(workspaceId: string, port: number, announce = true): boolean {
    const i = this.list.findIndex((t) => t.workspaceId === workspaceId && t.port === port);
    if (i < 0) return false;
    this.list.splice(i, 1);
    if (announce) this.broadcast({ type: "tunnel:destroyed", worktreeId: workspaceId, port });
    return true;
  }

  dropWorkspace(workspaceId: string): void {
    for (const t of this.list.filter((x) => x.workspaceId === workspaceId)) this.destroy(t.workspaceId, t.port);
  }
}
