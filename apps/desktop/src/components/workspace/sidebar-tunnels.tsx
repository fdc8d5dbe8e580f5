// The tunnels sidebar: the addresses the daemon opened for this workspace's dev servers. A row
// opens its address in the system browser, and only a web address: the address comes from a
// daemon, possibly on a teammate's machine.
import { shell } from "@quillbeck/framework";
import { Globe } from "lucide-react";
import { isWebAddress, type Tunnel } from "../../lib/daemon-tunnels";
import { createLogger } from "../../lib/logger";

const log = createLogger("tunnels");

export interface SidebarTunnelsProps {
  tunnels: Tunnel[];
}

function openTunnel(url: string): void {
  if (!isWebAddress(url)) {
    log.warn("tunnel address that is not a web address not opened:", url);
    return;
  }
  shell.open(url).catch((e: unknown) => log.error("opening a tunnel failed:", e instanceof Error ? e.message : String(e)));
}

export function SidebarTunnels({ tunnels }: SidebarTunnelsProps) {
  return (
    <div className="flex min-h-0 flex-col">
      <div className="px-3 py-2 text-[11px] font-semibold uppercase text-text-muted">
        Tunnels{tunnels.length > 0 && ` · ${tunnels.length}`}
      </div>
      {tunnels.length === 0 ? (
        <div className="flex flex-col items-center gap-1 px-3 py-6 text-center text-text-muted">
          <Globe aria-hidden="true" size={28} className="opacity-50" />
          <div className="text-[13px]">No active tunnels</div>
          <div className="text-[11px]">Tunnels are created automatically when a dev server starts</div>
        </div>
      ) : (
        <ul className="flex flex-col">
          {tunnels.map((t) => (
            <li key={`${t.workspaceId}:${t.port}`}>
              <button type="button" className="flex w-full min-w-0 flex-col items-start px-3 py-1.5 text-left hover:bg-black/5" onClick={() => openTunnel(t.url)}>
                <span className="w-full truncate text-[13px] font-medium">{t.subdomain}</span>
                <span className="w-full truncate font-mono text-[11px] text-text-muted">
                  :{t.port} → {t.url}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
