import type { ReactNode } from "react";
import { SwitchRow } from "../../primitives/switch";
import { PanelHeading } from "./panel-heading";

export type PreferencesPanelProps = {
  /** The default-device picker; the section is left out without it. */
  deviceSlot?: ReactNode;
  desktopNotifications: boolean;
  onDesktopNotificationsChange: (value: boolean) => void;
  terminalChime: boolean;
  onTerminalChimeChange: (value: boolean) => void;
};

export function PreferencesPanel({
  deviceSlot,
  desktopNotifications,
  onDesktopNotificationsChange,
  terminalChime,
  onTerminalChimeChange,
}: PreferencesPanelProps) {
  return (
    <div className="flex flex-col">
      {deviceSlot !== undefined && (
        <section className="mb-5">
          <PanelHeading>Default Device</PanelHeading>
          {deviceSlot}
        </section>
      )}
      <section>
        <PanelHeading>Behavior</PanelHeading>
        <div className="flex flex-col divide-y divide-border">
          <SwitchRow
            title="Desktop notifications"
            description="Notify when builds finish or sessions need attention"
            checked={desktopNotifications}
            onCheckedChange={onDesktopNotificationsChange}
          />
          <SwitchRow
            title="Chime on Claude ready"
            description="Play a sound when a Claude session finishes or needs attention"
            checked={terminalChime}
            onCheckedChange={onTerminalChimeChange}
          />
        </div>
      </section>
    </div>
  );
}
