// The dashboard's Devices tab: a card per device of the team, and the activity feed.
import type { Device } from "@quillbeck/protocol";
import { ActivityLogItem, Button, DeviceCard, Skeleton } from "@quillbeck/ui";
import { Settings } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useActivityStore } from "../../stores/activity";
import { useDevicesStore } from "../../stores/devices";
import { useWorkspacesStore } from "../../stores/workspaces";
import { buildFeed, deviceCardMetrics, deviceSubtitle, timeAgo } from "./device-labels";
import { DeviceSettingsDialog } from "./device-settings-dialog";

export function DevicesView() {
  const devices = useDevicesStore((s) => s.devices);
  const entries = useDevicesStore((s) => s.entries);
  const loading = useDevicesStore((s) => s.loading);
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const events = useActivityStore((s) => s.events);
  const activityLoading = useActivityStore((s) => s.loading);
  const [settingsFor, setSettingsFor] = useState<Device | null>(null);

  useEffect(() => {
    void useDevicesStore.getState().refresh();
  }, []);

  const feed = useMemo(() => buildFeed(events, workspaces, entries), [events, workspaces, entries]);
  const countOn = (id: string) => workspaces.filter((w) => w.deviceId === id).length;
  const now = Date.now();

  return (
    <div data-part="devices-view" className="flex flex-col gap-8">
      <section>
        <h2 className="text-sm font-semibold text-text-primary">Devices</h2>
        {loading && devices.length === 0 ? (
          <div className="mt-3 flex gap-3">
            {[0, 1, 2].map((i) => (
              <Skeleton key={i} className="h-[180px] w-[340px] shrink-0 rounded-lg" />
            ))}
          </div>
        ) : devices.length === 0 ? (
          <div className="mt-3 rounded-lg border border-border p-6 text-center">
            <div className="text-sm font-medium text-text-primary">No devices</div>
            <div className="mt-1 text-[13px] text-text-secondary">Install the Quillbeck daemon on a machine to register it as a device.</div>
          </div>
        ) : (
          <div className="scrollbar-hide mt-3 flex gap-3 overflow-x-auto pb-2">
            {devices.map((d) => (
              <DeviceCard
                key={d.id}
                className="w-[340px] shrink-0"
                name={d.name}
                subtitle={deviceSubtitle(d)}
                status={d.isOnline ? { state: "success", label: "Online" } : { state: "neutral", label: "Offline" }}
                metrics={deviceCardMetrics(d, countOn(d.id))}
                action={
                  <Button variant="ghost" size="icon" title="Device settings" aria-label="Device settings" onClick={() => setSettingsFor(d)}>
                    <Settings aria-hidden="true" className="size-4" />
                  </Button>
                }
              />
            ))}
          </div>
        )}
      </section>
      <section>
        <h2 className="text-sm font-semibold text-text-primary">Activity Log</h2>
        <div className="mt-3 rounded-lg border border-border">
          {feed.length === 0 ? (
            <div className="p-4 text-[13px] text-text-secondary">{activityLoading ? "Loading activity..." : "No recent activity"}</div>
          ) : (
            feed.map((item) => (
              <ActivityLogItem key={item.key} data-part="feed-item" dotState={item.online ? "success" : "neutral"} timestamp={timeAgo(item.createdAt, now)}>
                {item.deviceName} {"\u2014"} {item.action}{" "}
                <span className="rounded bg-surface px-1 font-mono text-xs">
                  {item.workspaceName}
                  {item.branch ? `/${item.branch}` : ""}
                </span>
              </ActivityLogItem>
            ))
          )}
        </div>
      </section>
      {settingsFor && <DeviceSettingsDialog device={entries[settingsFor.id] ?? settingsFor} open onClose={() => setSettingsFor(null)} />}
    </div>
  );
}
