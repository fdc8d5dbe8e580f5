// One known Git host that a scanned key opened: who the host says the user is, the key that
// opened it, and the OAuth connection offered (or held) for that provider.
import { Button } from "@quillbeck/ui";
import { ArrowRight, Check } from "lucide-react";
import type { KnownHost, SshKeyInfo, SshTestResult } from "../../lib/ssh";

export interface GitHostCardProps {
  host: KnownHost;
  keyInfo: SshKeyInfo;
  test: SshTestResult;
  authorized: boolean;
  /** This provider's OAuth connection is being opened. */
  starting: boolean;
  onAuthorize(): void;
}

function Detail({ label, value }: { label: string; value: string }) {
  return (
    <div className="min-w-0">
      <div className="text-[11px] font-medium text-[#9C9792]">{label}</div>
      <div className="truncate font-mono text-xs text-[#1A1A1A]" title={value} data-slot={label.toLowerCase()}>
        {value}
      </div>
    </div>
  );
}

export function GitHostCard({ host, keyInfo, test, authorized, starting, onAuthorize }: GitHostCardProps) {
  const Icon = host.icon;
  return (
    <div
      data-slot="git-host-card"
      data-provider={host.provider}
      className="flex flex-col gap-3"
      style={{ padding: 16, border: "1px solid #E8E5E0", borderRadius: 10 }}
    >
      <div className="flex items-center gap-3">
        <span
          className="flex shrink-0 items-center justify-center rounded-full text-white"
          style={{ width: 32, height: 32, background: host.iconBackground }}
        >
          <Icon size={16} />
        </span>
        <span data-slot="git-host-name" className="min-w-0 flex-1 truncate text-sm font-semibold text-[#1A1A1A]">
          {test.username ?? host.label}
          <span className="font-normal text-[#9C9792]"> · {host.label}</span>
        </span>
        <span className="flex shrink-0 items-center gap-1.5 text-xs text-[#3A9E5C]">
          <span className="size-2 rounded-full bg-[#3A9E5C]" aria-hidden="true" />
          SSH connected
        </span>
      </div>
      <div className="flex flex-col gap-2 rounded-lg p-3" style={{ background: "#F8F7F5" }}>
        <Detail label="Key" value={keyInfo.path} />
        <Detail label="Fingerprint" value={keyInfo.fingerprint} />
      </div>
      {authorized ? (
        <div data-slot="oauth-authorized" className="flex items-center gap-2 text-[13px] text-[#3A9E5C]">
          <Check size={14} aria-hidden="true" />
          OAuth authorized
        </div>
      ) : (
        <div
          className="flex items-center gap-3 rounded-lg px-3 py-2.5"
          style={{ background: "#FFFBEB", border: "1px solid #F3E8C0" }}
        >
          <ArrowRight size={14} color="#B7791F" aria-hidden="true" className="shrink-0" />
          <span className="flex-1 text-[13px] text-[#6B6660]">
            Authorize OAuth for repo listing, webhooks, and API tokens
          </span>
          <Button type="button" size="xs" disabled={starting} onClick={onAuthorize}>
            {starting ? "Opening…" : "Authorize"}
          </Button>
        </div>
      )}
    </div>
  );
}
