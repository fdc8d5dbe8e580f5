// Step 3 of the wizard: platform, hosting device and its VM size, Claude model and source, and the
// workspace's permissions, with a keyboard focus over the device, the two sources and the switches.
import { CLAUDE_MODEL_GROUPS, type VmConfig } from "@quillbeck/protocol";
import {
  cn,
  ModelSelect,
  PlatformToggle,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  toast,
} from "@quillbeck/ui";
import { Lock } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import {
  allRuntimes,
  getActiveRequirements,
  qualifies,
  useCreateWorkspaceStore,
} from "../../stores/create-workspace";
import { useDevicesStore } from "../../stores/devices";
import { failureText } from "../../stores/user-scope";
import { DeviceSelect } from "../devices/device-select";

const MAC_HOST_REASON = "macOS workspaces require a Mac host";
/** The six keyboard stops, in order. */
const FOCUS_ITEMS = ["device", "owner", "own", "allowPush", "allowMemberEdits", "isPrivate"] as const;
type FocusItem = (typeof FOCUS_ITEMS)[number];

/** "<name> — <n> vCPU(s) · <GB, one decimal> GB · <disk> GB disk". */
export function vmConfigLabel(c: VmConfig): string {
  const cpus = `${c.vcpus} vCPU${c.vcpus > 1 ? "s" : ""}`;
  return `${c.name} — ${cpus} · ${(c.memoryMb / 1024).toFixed(1)} GB · ${c.diskGb} GB disk`;
}

function Heading({ children }: { children: ReactNode }) {
  return <div className="mb-1.5 text-[12px] font-semibold text-[#1A1A1A]">{children}</div>;
}

function Toggle({ on }: { on: boolean }) {
  return (
    <span
      aria-hidden="true"
      className={cn(
        "relative inline-flex h-[22px] w-[40px] shrink-0 items-center rounded-full transition-colors",
        on ? "bg-[#2EA043]" : "bg-[#E8E5E0]",
      )}
    >
      <span
        className={cn(
          "absolute size-[18px] rounded-full bg-white shadow-sm transition-transform",
          on ? "translate-x-[20px]" : "translate-x-[2px]",
        )}
      />
    </span>
  );
}

const outline = (on: boolean) => on && "outline outline-2 outline-offset-1 outline-[#1A1A1A]/30";

export function Step3AccessSharing() {
  const s = useCreateWorkspaceStore();
  const devices = useDevicesStore((d) => d.devices);
  const loading = useDevicesStore((d) => d.loading);
  const loadedAt = useDevicesStore((d) => d.loadedAt);
  const [focus, setFocus] = useState(0);
  const [creatingConfig, setCreatingConfig] = useState(false);

  useEffect(() => {
    void useDevicesStore.getState().hydrate();
  }, []);
  // Every finished load of the device list may bring the first device to choose.
  useEffect(() => {
    useCreateWorkspaceStore.getState().applyDefaults();
  }, [loadedAt]);

  const isDarwin = s.platform === "darwin";
  const disabledIds = useMemo(
    () => new Set(isDarwin ? devices.filter((d) => d.os !== "darwin").map((d) => d.id) : []),
    [devices, isDarwin],
  );
  const device = devices.find((d) => d.id === s.deviceId);
  const anyOnline = devices.some((d) => d.isOnline);
  const showRest = anyOnline && (!isDarwin || device?.os === "darwin");
  const req = getActiveRequirements(s.platform, allRuntimes(s.projects));
  const configs = device?.vmConfigs ?? [];
  const anyQualifying = !req || configs.some((c) => qualifies(c, req));

  const activate = (item: FocusItem) => {
    const store = useCreateWorkspaceStore.getState();
    if (item === "owner" || item === "own") useCreateWorkspaceStore.setState({ claudeSource: item });
    else if (item !== "device") useCreateWorkspaceStore.setState({ [item]: !store[item] });
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const target = e.target as HTMLElement | null;
      // Keys meant for a field, an open list or a focused button stay theirs.
      if (target?.closest("input, textarea, select, button, a, [role=button], [role=listbox], [role=option]")) return;
      if (e.key === "ArrowDown") {
        e.preventDefault();
        setFocus((i) => Math.min(i + 1, FOCUS_ITEMS.length - 1));
      } else if (e.key === "ArrowUp") {
        e.preventDefault();
        setFocus((i) => Math.max(i - 1, 0));
      } else if (e.key === "Enter" && !e.metaKey && !e.ctrlKey) {
        const item = FOCUS_ITEMS[focus]!;
        if (item === "device") return;
        e.preventDefault();
        activate(item);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [focus]);

  const createConfig = async () => {
    setCreatingConfig(true);
    try {
      await useCreateWorkspaceStore.getState().createDarwinVmConfig();
      await useDevicesStore.getState().refresh();
      // The new configuration replaces a chosen one that falls short (or none chosen).
      const store = useCreateWorkspaceStore.getState();
      if (!store.deviceId) return;
      const chosen = useDevicesStore.getState().entries[store.deviceId]?.vmConfigs.find((c) => c.id === store.vmConfigId);
      const needed = getActiveRequirements(store.platform, allRuntimes(store.projects));
      if (!chosen || (needed && !qualifies(chosen, needed))) store.selectDevice(store.deviceId);
    } catch (e) {
      toast.error(failureText(e, "Create failed"));
    } finally {
      setCreatingConfig(false);
    }
  };

  const focused = (item: FocusItem) => FOCUS_ITEMS[focus] === item;
  const sourceRow = (item: "owner" | "own", title: string, text: string, tag?: string) => (
    <div
      role="radio"
      aria-checked={s.claudeSource === item}
      data-focused={focused(item) || undefined}
      onClick={() => {
        setFocus(FOCUS_ITEMS.indexOf(item));
        activate(item);
      }}
      className={cn("flex cursor-pointer items-start gap-2.5 rounded-md px-2 py-1.5", outline(focused(item)))}
    >
      <span
        aria-hidden="true"
        className={cn(
          "mt-0.5 size-3.5 shrink-0 rounded-full border",
          s.claudeSource === item ? "border-[4px] border-[#1A1A1A]" : "border-[#C9C5BF]",
        )}
      />
      <div>
        <div className="flex items-center gap-1.5 text-[13px] font-medium text-[#1A1A1A]">
          {title}
          {tag && <span className="rounded bg-[#F0EEE9] px-1 text-[10px] text-[#6B6560]">{tag}</span>}
        </div>
        <div className="text-[12px] text-[#9C9792]">{text}</div>
      </div>
    </div>
  );
  const switchRow = (item: "allowPush" | "allowMemberEdits" | "isPrivate", title: string, text: string) => (
    <div
      role="switch"
      aria-checked={s[item]}
      aria-label={title}
      data-focused={focused(item) || undefined}
      onClick={() => {
        setFocus(FOCUS_ITEMS.indexOf(item));
        activate(item);
      }}
      className={cn("flex cursor-pointer items-center justify-between gap-4 rounded-md px-2 py-1.5", outline(focused(item)))}
    >
      <div>
        <div className="text-[13px] font-medium text-[#1A1A1A]">{title}</div>
        <div className="text-[12px] text-[#9C9792]">{text}</div>
      </div>
      <Toggle on={s[item]} />
    </div>
  );

  return (
    <div className="flex flex-col gap-4">
      <section>
        <Heading>Platform</Heading>
        <PlatformToggle value={s.platform} onChange={(platform) => useCreateWorkspaceStore.setState({ platform })} />
      </section>
      <section>
        <Heading>Device</Heading>
        {isDarwin && <div className="mb-1.5 text-[11px] text-[#9C9792]">{MAC_HOST_REASON}</div>}
        <div
          role="group"
          aria-label="Device"
          className={cn("rounded-lg", outline(focused("device")))}
          data-focused={focused("device") || undefined}
        >
          <DeviceSelect
            devices={devices}
            selectedId={s.deviceId}
            loading={loading}
            onSelect={(id) => useCreateWorkspaceStore.getState().selectDevice(id)}
            onRetry={() => void useDevicesStore.getState().refresh()}
            focused={focused("device")}
            disabledIds={disabledIds}
            disabledReason={isDarwin ? MAC_HOST_REASON : undefined}
          />
        </div>
      </section>
      {showRest && (
        <>
          {configs.length > 0 && (
            <section>
              <Heading>VM Resources</Heading>
              <Select value={s.vmConfigId ?? ""} onValueChange={(id) => s.setVmConfigId(id)}>
                <SelectTrigger aria-label="VM Resources" className="h-10 rounded-[8px] px-3 text-[13px]">
                  <SelectValue placeholder="Select a VM config" />
                </SelectTrigger>
                <SelectContent>
                  {configs.map((c) => {
                    const ok = !req || qualifies(c, req);
                    return (
                      <SelectItem key={c.id} value={c.id} disabled={!ok} label={vmConfigLabel(c)} className={cn(!ok && "opacity-40")}>
                        {!ok && <Lock aria-hidden="true" className="ml-auto size-3" />}
                      </SelectItem>
                    );
                  })}
                </SelectContent>
              </Select>
              {req && s.vmConfigId && anyQualifying && (
                <div className="mt-1 text-[11px] text-[#9C9792]">{req.description}</div>
              )}
              {req && !anyQualifying && (
                <div role="alert" className="mt-2 rounded-lg border border-[#F59E0B]/40 bg-[#FFFBEB] px-3 py-2">
                  <div className="text-[12px] font-medium text-[#92400E]">{req.description}</div>
                  <button
                    type="button"
                    disabled={creatingConfig}
                    onClick={() => void createConfig()}
                    className="mt-1 text-[12px] font-medium text-[#D97706] hover:text-[#B45309]"
                  >
                    Create Darwin configuration
                  </button>
                </div>
              )}
            </section>
          )}
          <section>
            <Heading>Claude Model</Heading>
            <ModelSelect
              groups={CLAUDE_MODEL_GROUPS}
              value={s.claudeModel}
              onValueChange={(claudeModel) => useCreateWorkspaceStore.setState({ claudeModel })}
              aria-label="Claude Model"
            />
          </section>
          <section role="radiogroup" aria-label="Claude Source">
            <Heading>Claude Source</Heading>
            {sourceRow("owner", "Owner", "Workspace creator shares their Claude subscription with all drivers", "default")}
            {sourceRow("own", "Own", "Each driver uses their personal Claude token")}
          </section>
          <section>
            <Heading>Permissions</Heading>
            {switchRow("allowPush", "Allow push", "Daemon pushes git changes. When off, non-owners get 403.")}
            {switchRow(
              "allowMemberEdits",
              "Allow member project edits",
              "Non-owners can modify project configs (setup commands, env vars)",
            )}
            {switchRow("isPrivate", "Private workspace", "Invisible to non-owners (they get 404)")}
          </section>
        </>
      )}
    </div>
  );
}
