// The update badge: a small chip showing where the self-update stands, with the one action that
// moves it on ("Update", "Restart", or dismissing the error). Nothing shows while there is no news.
import { Button, cn } from "@quillbeck/ui";
import type { ReactNode } from "react";
import { useAppUpdateStore } from "../../stores/updater";

const chip = "flex min-w-[250px] flex-col gap-1.5 rounded-lg border border-border bg-surface-elevated px-3 py-2 text-[13px] text-text-primary shadow-sm";

const Dot = ({ tone }: { tone: "blue" | "red" }) => (
  <span aria-hidden="true" data-dot={tone} className={cn("size-2 shrink-0 rounded-full", tone === "blue" ? "bg-[#2F81F7]" : "bg-danger")} />
);

function Chip({ state, children, bar }: { state: string; children: ReactNode; bar?: ReactNode }) {
  return (
    <div data-testid="app-update-badge" data-state={state} className={chip}>
      <div className="flex items-center gap-2">{children}</div>
      {bar}
    </div>
  );
}

function ProgressBar({ progress }: { progress: number | null }) {
  return (
    <div className="relative h-1 overflow-hidden rounded-full bg-border" data-testid="app-update-progress">
      {progress === null ? (
        <div data-bar="indeterminate" className="absolute inset-y-0 left-0 w-1/3 animate-shimmer rounded-full bg-[#2F81F7]" />
      ) : (
        <div data-bar="determinate" className="h-full rounded-full bg-[#2F81F7]" style={{ width: `${progress}%` }} />
      )}
    </div>
  );
}

export function AppUpdateBadge({ className }: { className?: string }) {
  const state = useAppUpdateStore((s) => s.state);
  const progress = useAppUpdateStore((s) => s.progress);
  const error = useAppUpdateStore((s) => s.error);
  const version = useAppUpdateStore((s) => s.availableVersion);
  const downloadUpdate = useAppUpdateStore((s) => s.downloadUpdate);
  const applyUpdate = useAppUpdateStore((s) => s.applyUpdate);
  const dismiss = useAppUpdateStore((s) => s.dismiss);

  let body: ReactNode;
  switch (state) {
    case "available":
      body = (
        <Chip state={state}>
          <Dot tone="blue" />
          <span className="flex-1 font-mono">{`v${version}`}</span>
          <Button size="xs" onClick={() => void downloadUpdate()}>
            Update
          </Button>
        </Chip>
      );
      break;
    case "downloading":
      body = (
        <Chip state={state} bar={<ProgressBar progress={progress} />}>
          <span aria-hidden="true" data-slot="spinner" className="size-3.5 shrink-0 animate-spin rounded-full border-2 border-text-muted border-t-transparent" />
          <span className="flex-1 font-mono">{`v${version} ${progress === null ? "…" : `${Math.round(progress)}%`}`}</span>
        </Chip>
      );
      break;
    case "ready":
      body = (
        <Chip state={state}>
          <Dot tone="blue" />
          <span className="flex-1 font-mono">{`v${version} ready`}</span>
          <Button size="xs" onClick={() => void applyUpdate()}>
            Restart
          </Button>
        </Chip>
      );
      break;
    case "error":
      if (!error) return null;
      body = (
        <Chip state={state}>
          <Dot tone="red" />
          <span className="max-w-[180px] flex-1 truncate" title={error}>
            {error}
          </span>
          <button
            type="button"
            aria-label="Dismiss"
            className="ml-auto text-text-muted transition-colors hover:text-text-primary"
            onClick={dismiss}
          >
            ×
          </button>
        </Chip>
      );
      break;
    default:
      return null;
  }
  return className ? <div className={className}>{body}</div> : body;
}
