// The settings dialog's preferences panel: the default device for new workspaces and the
// behaviour switches, each stored as a user preference on the cloud service.
import { PreferencesPanel as KitPreferencesPanel } from "@quillbeck/ui";
import { useEffect } from "react";
import { useAuthStore } from "../../stores/auth";
import { useDevicesStore } from "../../stores/devices";
import { DeviceSelect } from "../devices/device-select";

export function PreferencesPanel() {
  const preferences = useAuthStore((s) => s.appUser?.preferences);
  const setPreference = useAuthStore((s) => s.setPreference);
  const devices = useDevicesStore((s) => s.devices);
  const loading = useDevicesStore((s) => s.loading);

  useEffect(() => {
    void useDevicesStore.getState().hydrate();
  }, []);

  return (
    <KitPreferencesPanel
      deviceSlot={
        <DeviceSelect
          devices={devices}
          selectedId={preferences?.defaultDeviceId ?? null}
          loading={loading}
          onSelect={(id) => setPreference("defaultDeviceId", id)}
          onRetry={() => void useDevicesStore.getState().refresh()}
        />
      }
      desktopNotifications={preferences?.desktopNotifications ?? true}
      onDesktopNotificationsChange={(value) => setPreference("desktopNotifications", value)}
      terminalChime={preferences?.terminalChime ?? false}
      onTerminalChimeChange={(value) => setPreference("terminalChime", value)}
    />
  );
}
