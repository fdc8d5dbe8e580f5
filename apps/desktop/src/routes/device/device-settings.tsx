// The local daemon's page: its status and its link to the cloud service, the update banner,
// re-registration when the service rejects the device's token, restart and uninstall.
import { Button, Text, toast } from "@quillbeck/ui";
import { useEffect, useState } from "react";
import { useSystemInfo } from "../../lib/daemon-system-info";
import { DaemonUpdateBanner } from "../../components/devices/daemon-update-banner";
import { LinkPill } from "../../components/devices/link-pill";
import { reregisterDevice } from "../../components/devices/registration";
import { useDaemonStore } from "../../stores/daemon";
import { useDaemonProvisioningStore } from "../../stores/daemon-provisioning";

export const PROVISIONING_REFRESH_MS = 5000;

const UNINSTALL_QUESTION = "Uninstall the Quillbeck daemon? Your workspaces will stop being reachable when this app is closed.";

const failureText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function DeviceSettings() {
  const status = useDaemonStore((s) => s.status);
  const restart = useDaemonStore((s) => s.restart);
  const uninstall = useDaemonStore((s) => s.uninstall);
  const upstreamState = useDaemonProvisioningStore((s) => s.upstreamState);
  const lastSyncedAt = useDaemonProvisioningStore((s) => s.lastSyncedAt);
  const provisionedDeviceId = useDaemonProvisioningStore((s) => s.provisionedDeviceId);
  const info = useSystemInfo();
  const [action, setAction] = useState<"restart" | "uninstall" | "reregister" | null>(null);
  const [reregisterError, setReregisterError] = useState<string | null>(null);

  useEffect(() => {
    const refresh = () => void useDaemonProvisioningStore.getState().refreshStatus().catch(() => {});
    refresh();
    void useDaemonStore.getState().fetchUpdateStatus();
    const timer = setInterval(refresh, PROVISIONING_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  const run = async (which: "restart" | "uninstall", act: () => Promise<unknown>) => {
    if (action !== null) return;
    setAction(which);
    try {
      await act();
    } catch (e) {
      toast.error(failureText(e));
    } finally {
      setAction(null);
    }
  };

  const onUninstall = () => {
    if (!window.confirm(UNINSTALL_QUESTION)) return;
    void run("uninstall", uninstall);
  };

  const onReregister = async () => {
    if (action !== null || !info.data || !provisionedDeviceId) return;
    setAction("reregister");
    setReregisterError(null);
    try {
      await reregisterDevice(info.data, provisionedDeviceId);
    } catch (e) {
      setReregisterError(failureText(e));
    } finally {
      setAction(null);
    }
  };

  return (
    <main data-screen="device-settings" className="min-h-screen bg-surface" style={{ padding: "2rem" }}>
      <div className="max-w-2xl">
        <Text as="h1" variant="title">
          Quillbeck Daemon
        </Text>
        <p data-part="daemon-status" className="mt-3 text-[13px] text-text-primary">
          {status?.installed ? (
            <>
              Status:{" "}
              <span style={{ color: status.running ? "#3A9E5C" : "#C94040" }}>{status.running ? "Running" : "Offline"}</span>
              {status.installedVersion && <> · Version {status.installedVersion}</>}
              <LinkPill state={upstreamState} lastSyncedAt={lastSyncedAt} />
            </>
          ) : (
            "Not installed."
          )}
        </p>
        <DaemonUpdateBanner />
        {upstreamState === "unauthorized" && (
          <div data-part="unauthorized" role="alert" className="mt-4 rounded-md border border-[#C94040]/40 bg-[#FBE8E8] p-3 text-[13px]">
            <div className="font-medium text-[#C94040]">Device not authorized</div>
            <p className="mt-1 text-text-primary">
              The API rejected this device's token. It may have been revoked from another device. Re-register to reconnect.
            </p>
            <Button
              className="mt-3"
              size="xs"
              variant="danger"
              disabled={!info.data || !provisionedDeviceId || (action !== null && action !== "reregister")}
              loading={action === "reregister"}
              onClick={() => void onReregister()}
            >
              Re-register device
            </Button>
            {reregisterError && (
              <p data-part="reregister-error" className="mt-2 text-xs text-[#C94040]">
                {reregisterError}
              </p>
            )}
          </div>
        )}
        <div className="mt-6 flex gap-2">
          <Button
            variant="secondary"
            loading={action === "restart"}
            disabled={action !== null && action !== "restart"}
            onClick={() => void run("restart", restart)}
          >
            Restart daemon
          </Button>
          <Button
            variant="danger"
            loading={action === "uninstall"}
            disabled={action !== null && action !== "uninstall"}
            onClick={onUninstall}
          >
            Uninstall daemon
          </Button>
        </div>
      </div>
    </main>
  );
}

export const DeviceSettingsScreen = DeviceSettings;
