// The spinner row a re-authentication dialog shows while the browser sign-in runs.
import { Loader2 } from "lucide-react";

export function WaitingForAuthentication() {
  return (
    <div role="status" className="flex items-center gap-2 text-[13px] text-[#6B6560]">
      <Loader2 aria-hidden="true" className="size-3.5 animate-spin" />
      Waiting for authentication...
    </div>
  );
}
