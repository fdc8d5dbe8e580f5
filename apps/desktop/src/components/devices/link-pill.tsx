// The state of the local daemon's own link to the cloud service, as a coloured pill.
import type { UpstreamState } from "@quillbeck/protocol";

const PILLS: Record<string, { label: string; color: string; background: string }> = {
  ok: { label: "Connected", color: "#3A9E5C", background: "#E8F5EC" },
  retrying: { label: "Reconnecting\u2026", color: "#C08000", background: "#FBF3E0" },
  unauthorized: { label: "Not authorized", color: "#C94040", background: "#FBE8E8" },
};
const NOT_PROVISIONED = { label: "Not provisioned", color: "#6B6560", background: "#F0EEE9" };

export const linkPill = (state: UpstreamState | null) => (state !== null && PILLS[state]) || NOT_PROVISIONED;

export function LinkPill({ state, lastSyncedAt }: { state: UpstreamState | null; lastSyncedAt: string | null }) {
  const pill = linkPill(state);
  return (
    <span
      data-part="link-pill"
      title={lastSyncedAt ? `Last synced ${lastSyncedAt}` : undefined}
      className="ml-2 inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium"
      style={{ color: pill.color, backgroundColor: pill.background }}
    >
      {pill.label}
    </span>
  );
}
