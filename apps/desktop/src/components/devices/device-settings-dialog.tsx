// One device's settings: its name and facts (with the local daemon's updates), and the
// virtual-machine configurations kept by its daemon.
import type { Device, VmConfig, VmConfigHost } from "@quillbeck/protocol";
import { Button, DeviceMetricGrid, Input, Label, SettingsDialog, SettingsPanel, SettingsSidebar, Slider, toast, type SettingsNavItemDef } from "@quillbeck/ui";
import { useEffect, useState } from "react";
import { useDaemonStore } from "../../stores/daemon";
import { useDevicesStore } from "../../stores/devices";
import { useWorkspacesStore } from "../../stores/workspaces";
import { DaemonUpdateBanner } from "./daemon-update-banner";
import {
  deviceInfoMetrics,
  validateVmConfig,
  vmConfigLine,
  vmSliderRanges,
  type VmConfigErrors,
  type VmConfigForm,
} from "./device-labels";

type PanelId = "general" | "vm-configs";
const ITEMS: SettingsNavItemDef[] = [
  { id: "general", label: "General", icon: null },
  { id: "vm-configs", label: "VM Configs", icon: null },
];

const failureText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export function DeviceSettingsDialog({ device, open, onClose }: { device: Device; open: boolean; onClose(): void }) {
  const [panel, setPanel] = useState<PanelId>("general");
  const [name, setName] = useState(device.name);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setName(device.name);
    setPanel("general");
    setError(null);
  }, [open, device.name]);

  const trimmed = name.trim();
  const canSave = trimmed !== "" && trimmed !== device.name;
  const onSave = async () => {
    if (!canSave) return;
    try {
      await useDevicesStore.getState().rename(device.id, trimmed);
      onClose();
    } catch (e) {
      setError(failureText(e, "Failed to rename"));
    }
  };

  return (
    <SettingsDialog
      open={open}
      onOpenChange={(next) => !next && onClose()}
      className="max-h-[80vh]"
      sidebar={<SettingsSidebar heading="Device" items={ITEMS} value={panel} onChange={(id) => setPanel(id as PanelId)} />}
    >
      {panel === "general" ? (
        <SettingsPanel
          title="General"
          onClose={onClose}
          footer={
            <>
              <Button variant="secondary" onClick={onClose}>
                Cancel
              </Button>
              <Button disabled={!canSave} onClick={() => void onSave()}>
                Save
              </Button>
            </>
          }
        >
          <GeneralPanel device={device} name={name} onName={setName} error={error} />
        </SettingsPanel>
      ) : (
        <SettingsPanel title="VM Configs" onClose={onClose}>
          <VmConfigsPanel deviceId={device.id} />
        </SettingsPanel>
      )}
    </SettingsDialog>
  );
}

function GeneralPanel({ device, name, onName, error }: { device: Device; name: string; onName(v: string): void; error: string | null }) {
  const workspaces = useWorkspacesStore((s) => s.workspaces.filter((w) => w.deviceId === device.id).length);
  const isLocal = useDevicesStore((s) => s.isLocal(device.id));
  return (
    <div className="grid gap-5">
      <div className="grid gap-1.5">
        <Label htmlFor="device-name">Device Name</Label>
        <Input id="device-name" value={name} onChange={(e) => onName(e.target.value)} />
      </div>
      <div className="grid gap-2">
        <div className="text-sm font-medium text-text-primary">Device Info</div>
        <DeviceMetricGrid metrics={deviceInfoMetrics(device, workspaces)} />
      </div>
      {isLocal && <DaemonUpdates />}
      {error && <p className="text-[13px] text-[#C94040]">{error}</p>}
      <code className="select-all font-mono text-[11px] text-text-secondary">{device.id}</code>
    </div>
  );
}

function DaemonUpdates() {
  const updateStatus = useDaemonStore((s) => s.updateStatus);
  const check = () => void useDaemonStore.getState().checkForUpdate();
  return (
    <div className="grid gap-2" data-part="daemon-updates">
      <div className="text-sm font-medium text-text-primary">Daemon Updates</div>
      <DaemonUpdateBanner inline />
      {updateStatus === null ? (
        <Button size="xs" variant="secondary" className="justify-self-start" onClick={check}>
          Check for updates
        </Button>
      ) : (
        updateStatus.state === "idle" &&
        !updateStatus.error && (
          <div className="flex items-center gap-3 text-[13px] text-text-secondary">
            v{updateStatus.currentVersion} {"\u2014"} up to date
            <Button size="xs" variant="secondary" onClick={check}>
              Check
            </Button>
          </div>
        )
      )}
    </div>
  );
}

const EMPTY_FORM: VmConfigForm = { name: "", vcpus: "", memoryMb: "", diskGb: "" };

function VmConfigsPanel({ deviceId }: { deviceId: string }) {
  const configs = useDevicesStore((s) => s.entries[deviceId]?.vmConfigs ?? []);
  const host = useDevicesStore((s) => s.entries[deviceId]?.vmConfigHost ?? null);
  const [editing, setEditing] = useState<{ id: string | null; form: VmConfigForm } | null>(null);

  const act = (what: Promise<unknown>) => void what.catch((e: unknown) => toast.error(failureText(e, "Request failed")));
  const store = useDevicesStore.getState;

  return (
    <div className="grid gap-3">
      {configs.length === 0 ? (
        <p className="text-[13px] text-text-secondary">No VM configurations found.</p>
      ) : (
        configs.map((c: VmConfig) => (
          <div
            key={c.id}
            data-part="vm-config"
            className={`flex items-center gap-3 rounded-md border px-3 py-2 ${editing?.id === c.id ? "border-[#1A1A1A]" : "border-border"}`}
          >
            <div className="min-w-0 flex-1">
              <div className="text-[13px] font-medium text-text-primary">
                {c.name}
                {c.isDefault && <span className="ml-2 rounded bg-surface px-1.5 py-0.5 text-[11px] text-text-secondary">Default</span>}
              </div>
              <div className="text-xs text-text-secondary">{vmConfigLine(c)}</div>
            </div>
            <Button size="xs" variant="ghost" onClick={() => setEditing({ id: c.id, form: { name: c.name, vcpus: String(c.vcpus), memoryMb: String(c.memoryMb), diskGb: String(c.diskGb) } })}>
              Edit
            </Button>
            {!c.isDefault && (
              <Button size="xs" variant="ghost" onClick={() => act(store().setDefaultVmConfig(deviceId, c.id))}>
                Set as default
              </Button>
            )}
            {!c.isSystem && (
              <Button size="xs" variant="ghost" onClick={() => act(store().removeVmConfig(deviceId, c.id))}>
                Delete
              </Button>
            )}
          </div>
        ))
      )}
      {editing === null ? (
        <Button size="xs" variant="secondary" className="justify-self-start" onClick={() => setEditing({ id: null, form: EMPTY_FORM })}>
          Add Custom Profile
        </Button>
      ) : (
        <VmConfigFormView key={editing.id ?? "new"} deviceId={deviceId} host={host} configId={editing.id} initial={editing.form} onDone={() => setEditing(null)} />
      )}
    </div>
  );
}

function VmConfigFormView({
  deviceId,
  host,
  configId,
  initial,
  onDone,
}: {
  deviceId: string;
  host: VmConfigHost | null;
  configId: string | null;
  initial: VmConfigForm;
  onDone(): void;
}) {
  const [form, setForm] = useState(initial);
  const [errors, setErrors] = useState<VmConfigErrors>({});
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const ranges = vmSliderRanges(host);
  const set = (key: keyof VmConfigForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));

  const onSubmit = async () => {
    const found = validateVmConfig(form, host);
    setErrors(found);
    if (Object.keys(found).length > 0 || sending) return;
    const data = { name: form.name.trim(), vcpus: Number(form.vcpus), memoryMb: Number(form.memoryMb), diskGb: Number(form.diskGb) };
    setSending(true);
    setFailure(null);
    try {
      const store = useDevicesStore.getState();
      await (configId === null ? store.createVmConfig(deviceId, data) : store.updateVmConfig(deviceId, configId, data));
      onDone();
    } catch (e) {
      setFailure(failureText(e, "Save failed"));
    } finally {
      setSending(false);
    }
  };

  const vcpus = form.vcpus === "" ? 0 : Number(form.vcpus);
  const memory = form.memoryMb === "" ? 256 : Number(form.memoryMb);
  const disk = form.diskGb === "" ? 0 : Number(form.diskGb);
  const field = (label: string, key: "vcpus" | "memoryMb" | "diskGb", shown: string, position: number) => (
    <div className="grid gap-1.5" data-field={key}>
      <div className="flex justify-between text-[13px]">
        <span className="font-medium text-text-primary">{label}</span>
        <span className="text-text-secondary">{shown}</span>
      </div>
      <Slider aria-label={label} value={position} min={ranges[key].min} max={ranges[key].max} step={ranges[key].step} onChange={(v) => set(key)(String(v))} />
      {errors[key] && <p className="text-xs text-[#C94040]">{errors[key]}</p>}
    </div>
  );

  return (
    <div data-part="vm-config-form" className="grid gap-3 rounded-md border border-border p-3">
      <div className="text-sm font-medium text-text-primary">{configId === null ? "New Custom Profile" : "Edit Profile"}</div>
      <div className="grid gap-1.5">
        <Label htmlFor="vm-config-name">Name</Label>
        <Input id="vm-config-name" placeholder="e.g. Large" value={form.name} onChange={(e) => set("name")(e.target.value)} />
        {errors.name && <p className="text-xs text-[#C94040]">{errors.name}</p>}
      </div>
      {field("vCPUs", "vcpus", `${vcpus}${host ? ` / ${host.cpuCores}` : ""}`, form.vcpus === "" ? 1 : vcpus)}
      {field("Memory", "memoryMb", `${(memory / 1024).toFixed(1)} GB${host ? ` / ${((host.ramMb - 512) / 1024).toFixed(1)} GB` : ""}`, form.memoryMb === "" ? 256 : memory)}
      {field("Disk", "diskGb", `${disk} GB`, form.diskGb === "" ? 1 : disk)}
      {failure && <p className="text-[13px] text-[#C94040]">{failure}</p>}
      <div className="flex justify-end gap-2">
        <Button variant="secondary" size="xs" disabled={sending} onClick={onDone}>
          Cancel
        </Button>
        <Button size="xs" loading={sending} onClick={() => void onSubmit()}>
          {configId === null ? "Create" : "Save"}
        </Button>
      </div>
    </div>
  );
}

