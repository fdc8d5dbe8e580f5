// The dashboard's page when its lists cannot be loaded.
import { Button } from "@quillbeck/ui";
import { AlertCircle } from "lucide-react";

export function DashboardError({ error, onRetry, onContactSupport }: { error: string; onRetry(): void; onContactSupport(): void }) {
  return (
    <div role="alert" className="mx-auto flex max-w-md flex-col items-center gap-3 py-16 text-center">
      <AlertCircle aria-hidden="true" className="size-8 text-danger" />
      <h2 className="text-base font-semibold text-text-primary">Unable to load dashboard</h2>
      <p className="text-sm text-text-secondary">
        We couldn't connect to the Quillbeck service. Check your network connection and try again.
      </p>
      <div className="flex gap-2">
        <Button size="sm" onClick={onRetry}>
          Retry
        </Button>
        <Button size="sm" variant="secondary" onClick={onContactSupport}>
          Contact Support
        </Button>
      </div>
      <pre
        data-testid="dashboard-error-text"
        className="mt-2 w-full whitespace-pre-wrap break-all rounded-md border border-danger/30 bg-danger/10 p-3 text-left font-mono text-xs text-danger"
      >
        {error}
      </pre>
    </div>
  );
}
