// Opens by itself when the local daemon runs without a device identity (its configuration was
// lost) and registers this machine again. It cannot be dismissed; it closes once the daemon is
// provisioned or the condition ends.
import {
  Alert,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Switch,
} from "@quillbeck/ui";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { DeviceRegistrationError } from "../../lib/api";
import { useSystemInfo } from "../../lib/daemon-system-info";
import { createLogger } from "../../lib/logger";
import { useAuthStore } from "../../stores/auth";
import { useDaemonStore } from "../../stores/daemon";
import { ProvisionError, useDaemonProvisioningStore, type DaemonProvisioningState } from "../../stores/daemon-provisioning";
import { useOnboardingStore } from "../../stores/onboarding";
import { DetectedDevicePanel } from "./detected-device-panel";
import { registerAndProvision, registrationInput } from "./registration";

const log = createLogger("reprovision");

/**
 * Whether the daemon holds no identity by an actual reading: "idle" counts only once a status was
 * read from the daemon (the store's initial "idle" says nothing), "error" after a failed provisioning.
 */
export const lacksIdentity = (p: Pick<DaemonProvisioningState, "status" | "upstreamState">): boolean =>
  p.status === "error" || (p.status === "idle" && p.upstreamState !== null);

export function useReprovisionOpen(): boolean {
  const completed = useOnboardingStore((s) => s.response?.completed === true);
  const ready = useDaemonStore((s) => s.ready);
  const running = useDaemonStore((s) => s.status?.running === true);
  const missing = useDaemonProvisioningStore(lacksIdentity);
  return completed && ready && running && missing;
}

export function submitFailureText(e: unknown): string {
  if (e instanceof DeviceRegistrationError) return "Failed to register device.";
  if (e instanceof ProvisionError) return `Failed to provision daemon (HTTP ${e.status}).`;
  return `Something went wrong: ${e instanceof Error ? e.message : String(e)}`;
}

export function ReprovisionDialog() {
  const open = useReprovisionOpen();
  const info = useSystemInfo();
  const [name, setName] = useState("");
  const [discoverable, setDiscoverable] = useState(true);
  const [sending, setSending] = useState(false);
  const [submitError, setSubmitError] = useState<string | null>(null);
  const busy = useRef(false);

  const hostname = info.data?.hostname;
  useEffect(() => {
    if (hostname !== undefined) setName(hostname);
  }, [hostname]);

  // Each opening on a failed reading reads again: the daemon runs now, whatever it did at mount.
  const { error: infoError, reload } = info;
  useEffect(() => {
    if (open && infoError !== null) reload();
    // Only the opening decides; a failure while open stays shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const onSubmit = async (event: FormEvent) => {
    event.preventDefault();
    const machine = info.data;
    if (busy.current || !machine) return;
    busy.current = true;
    setSending(true);
    setSubmitError(null);
    try {
      const deviceId = await registerAndProvision(registrationInput(machine, name, discoverable), { waitForDaemon: false });
      useAuthStore.getState().setPreference("defaultDeviceId", deviceId);
    } catch (e) {
      log.error("submit failed:", e instanceof Error ? e.message : String(e));
      setSubmitError(submitFailureText(e));
    } finally {
      busy.current = false;
      setSending(false);
    }
  };

  return (
    <Dialog open={open}>
      <DialogContent
        data-part="reprovision-dialog"
        hideClose
        className="max-w-md"
        onInteractOutside={(e) => e.preventDefault()}
        onEscapeKeyDown={(e) => e.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>Connect this device</DialogTitle>
          <DialogDescription>The daemon lost its configuration. Re-register this device to continue.</DialogDescription>
        </DialogHeader>
        {info.data === null ? (
          <p className="text-[13px] text-text-secondary">{info.error ?? submitError ?? "Detecting your device\u2026"}</p>
        ) : (
          <form className="grid gap-4" onSubmit={(e) => void onSubmit(e)}>
            {(info.error ?? submitError) && (
              <Alert variant="danger" role="alert">
                {info.error ?? submitError}
              </Alert>
            )}
            <DetectedDevicePanel device={info.data} displayName={name} />
            <div className="grid gap-1.5">
              <Label htmlFor="reprovision-name">Device Name</Label>
              <Input id="reprovision-name" value={name} onChange={(e) => setName(e.target.value)} />
            </div>
            <div className="flex items-center justify-between gap-4">
              <div>
                <div className="text-sm font-medium text-text-primary">Discoverable by team members</div>
                <div className="text-xs text-text-secondary">Allow teammates to see this device</div>
              </div>
              <Switch aria-label="Discoverable by team members" checked={discoverable} onCheckedChange={setDiscoverable} />
            </div>
            <Button type="submit" disabled={sending}>
              {sending ? "Connecting\u2026" : "Connect Device"}
            </Button>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
