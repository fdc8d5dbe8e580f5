// The device set-up flow of the daemon store: the install checklist with its VM readiness rows,
// the machine as the daemon described it, the registration of this machine as a device, and the
// skip path that installs the daemon in client mode behind a placeholder device.
//
// Each run (an install, a readiness wait) takes a new run number; a run that a newer one replaced
// or that `resetSetup` ended writes nothing more, so the checklist never mixes two runs, and its
// readiness wait is stopped.
import { Channel } from "@quillbeck/framework";
import { API_URL, apiFetch, DeviceRegistrationError, registrationFor, type RegisterDeviceResult } from "../lib/api";
import { DaemonNotReadyError, DaemonUnavailableError } from "../lib/daemon";
import {
  daemonInstallClientMode,
  daemonInstallWithProgress,
  daemonStart,
  daemonWriteIdentity,
  getHostname,
  type DaemonStatus,
  type InstallEvent,
} from "../lib/daemon-commands";
import { waitForDaemonReady } from "../lib/daemon-health";
import { getSystemInfo, type SystemInfo } from "../lib/daemon-system-info";
import { createLogger } from "../lib/logger";
import { pollVmReadiness, type PollOptions, type VmReadinessPhase } from "../lib/vm-readiness";
import { useAuthStore } from "./auth";
import { ProvisionError, useDaemonProvisioningStore } from "./daemon-provisioning";
import { useDevicesStore } from "./devices";
import { useOnboardingStore } from "./onboarding";

export type { VmReadinessResponse } from "../lib/vm-readiness";

const log = createLogger("daemon");

export type DaemonSetupStep = "downloading" | "installing" | "starting" | "detecting" | "provisioning" | "verifying";
export type DaemonSetupStepStatus = "queued" | "active" | "done" | "error";
export interface DaemonSetupStepState {
  status: DaemonSetupStepStatus;
  subtitle: string;
}
export type DaemonSetupSteps = Record<DaemonSetupStep, DaemonSetupStepState>;

/** What the detected-device panel shows; a `SystemInfo` serves as one. */
export interface DetectedDevice {
  hostname: string;
  osVersion: string;
  cpuModel: string;
  cpuCores: number;
  ramTotalGb: number;
  diskFreeGb: number;
}

export const INSTALL_STEPS = ["downloading", "installing", "starting"] as const satisfies DaemonSetupStep[];
export const PROVISION_STEPS = ["detecting", "provisioning", "verifying"] as const satisfies DaemonSetupStep[];

export const SETUP_STEP_LABELS: Record<DaemonSetupStep, string> = {
  downloading: "Downloading daemon",
  installing: "Installing daemon",
  starting: "Starting daemon",
  detecting: "Detecting device",
  provisioning: "Provisioning VM runtime",
  verifying: "Verifying VM",
};

export const INITIAL_SETUP_STEPS: Readonly<DaemonSetupSteps> = Object.freeze({
  downloading: { status: "queued", subtitle: "Fetching latest daemon\u2026" },
  installing: { status: "queued", subtitle: "Copying files\u2026" },
  starting: { status: "queued", subtitle: "Waiting for daemon to come online\u2026" },
  detecting: { status: "queued", subtitle: "Reading hardware info\u2026" },
  provisioning: { status: "queued", subtitle: "Downloading VM runtime\u2026" },
  verifying: { status: "queued", subtitle: "Verifying VM can boot\u2026" },
});

/** The registration record's limit for a device name. */
export const DEVICE_NAME_MAX = 64;
export const clampDeviceName = (name: string): string => [...name].slice(0, DEVICE_NAME_MAX).join("");

export const REGISTER_MESSAGES = {
  registration: "Failed to register this device. Please try again.",
  notReady: "The daemon is not responding. Make sure it is installed and try again.",
  unavailable: "Could not connect to the daemon. Make sure it is running and try again.",
  provision: "Failed to provision this device. Please try again.",
  other: "Something went wrong connecting your device. Please try again.",
} as const;

function registerMessage(e: unknown): string {
  if (e instanceof DeviceRegistrationError) return REGISTER_MESSAGES.registration;
  if (e instanceof DaemonNotReadyError) return REGISTER_MESSAGES.notReady;
  if (e instanceof DaemonUnavailableError) return REGISTER_MESSAGES.unavailable;
  if (e instanceof ProvisionError) return REGISTER_MESSAGES.provision;
  return REGISTER_MESSAGES.other;
}

const failureMessage = (e: unknown): string | null =>
  e instanceof Error ? e.message || null : typeof e === "string" ? e || null : null;

export interface DaemonSetupState {
  setupSteps: DaemonSetupSteps;
  setupSystemInfo: SystemInfo | null;
  setupInstallError: string | null;
  setupRegistering: boolean;
  setupRegisterError: string | null;

  installDaemonOnly(): Promise<void>;
  provisionVm(): Promise<void>;
  registerAndProvision(name: string, discoverable: boolean): Promise<void>;
  resetSetup(): void;
  /** True when the flow ran to its end; a failure only warns (it never rejects). */
  backgroundInstallClientMode(): Promise<boolean>;
}

/** What the set-up slice needs of the rest of the daemon store. */
interface Host {
  status: DaemonStatus | null;
  refresh(): Promise<DaemonStatus>;
}

type Set = (partial: Partial<DaemonSetupState>) => void;
type Get = () => DaemonSetupState & Host;

/** Test seam: the readiness wait's clock and request. */
let readinessOptions: Omit<PollOptions, "signal"> = {};
export function setReadinessOptionsForTests(options: Omit<PollOptions, "signal">): void {
  readinessOptions = options;
}

export function createDaemonSetupSlice(set: Set, get: Get): DaemonSetupState {
  let run = 0;
  let readinessAbort: AbortController | null = null;

  /** Starts a new run: every older one stops writing. */
  const begin = (): number => {
    readinessAbort?.abort();
    readinessAbort = null;
    return ++run;
  };
  const current = (id: number) => id === run;
  const setRow = (id: number, step: DaemonSetupStep, row: DaemonSetupStepState) => {
    if (current(id)) set({ setupSteps: { ...get().setupSteps, [step]: row } });
  };

  function applyInstallEvent(id: number, message: InstallEvent): void {
    if (!current(id) || typeof message?.data !== "object" || message.data === null) return;
    const steps = get().setupSteps;
    if (message.event === "stepChanged") {
      const { step, status } = message.data;
      if (!(step in steps)) return;
      let subtitle = steps[step].subtitle;
      if (status === "done" && step === "downloading") subtitle = "Downloaded";
      if (status === "done" && step === "installing") subtitle = "Installed";
      setRow(id, step, { status, subtitle });
    } else if (message.event === "failed") {
      const { step, error } = message.data;
      if (!(step in steps)) return;
      setRow(id, step, { status: "error", subtitle: error });
      set({ setupInstallError: error });
    }
  }

  return {
    setupSteps: { ...INITIAL_SETUP_STEPS },
    setupSystemInfo: null,
    setupInstallError: null,
    setupRegistering: false,
    setupRegisterError: null,

    async installDaemonOnly() {
      const id = begin();
      set({ setupInstallError: null, setupSteps: { ...INITIAL_SETUP_STEPS } });
      const channel = new Channel<InstallEvent>((message) => applyInstallEvent(id, message));
      try {
        const status = await daemonInstallWithProgress(channel);
        if (status?.port) setRow(id, "starting", { status: "done", subtitle: `Running on port ${status.port}` });
        await get().refresh();
      } catch (e) {
        if (current(id) && get().setupInstallError === null)
          set({ setupInstallError: failureMessage(e) ?? "Installation failed" });
      }
    },

    async provisionVm() {
      const id = begin();
      const abort = new AbortController();
      readinessAbort = abort;
      setRow(id, "detecting", { status: "active", subtitle: "Reading hardware info\u2026" });
      set({ setupInstallError: null });

      let info: SystemInfo;
      try {
        info = await getSystemInfo();
      } catch {
        if (!current(id)) return;
        setRow(id, "detecting", { status: "error", subtitle: "Failed to detect device" });
        set({ setupInstallError: "Failed to detect device hardware info." });
        return;
      }
      if (!current(id)) return;
      set({ setupSystemInfo: info });
      setRow(id, "detecting", { status: "done", subtitle: `${info.hostname} \u00b7 ${info.osVersion} \u00b7 ${info.arch}` });
      setRow(id, "provisioning", { status: "active", subtitle: "Downloading VM runtime\u2026" });

      const report = (phase: VmReadinessPhase, subtitle: string) => {
        if (!current(id)) return;
        const steps = get().setupSteps;
        if (phase === "pulling") setRow(id, "provisioning", { status: "active", subtitle });
        else setRow(id, "provisioning", { status: "done", subtitle: steps.provisioning.subtitle });
        if (phase === "verifying") setRow(id, "verifying", { status: "active", subtitle: "Verifying VM can boot\u2026" });
        if (phase === "ready") setRow(id, "verifying", { status: "done", subtitle: "VM is ready" });
      };

      try {
        const port = get().status?.port;
        if (!port) throw new Error("daemon not running");
        await pollVmReadiness(port, report, { ...readinessOptions, signal: abort.signal });
        setRow(id, "provisioning", { status: "done", subtitle: "VM runtime downloaded" });
        setRow(id, "verifying", { status: "done", subtitle: "VM is ready" });
      } catch (e) {
        if (!current(id)) return;
        const m = failureMessage(e) ?? "VM readiness check failed";
        if (get().setupSteps.provisioning.status !== "done") setRow(id, "provisioning", { status: "error", subtitle: m });
        else setRow(id, "verifying", { status: "error", subtitle: m });
        set({ setupInstallError: m });
      } finally {
        if (readinessAbort === abort) readinessAbort = null;
      }
    },

    async registerAndProvision(name, discoverable) {
      const info = get().setupSystemInfo;
      if (!info) return;
      set({ setupRegistering: true, setupRegisterError: null });
      try {
        const { deviceId, deviceToken } = await useDevicesStore
          .getState()
          .register(registrationFor(info, name, get().status?.installedVersion || "0.0.0", discoverable));
        await waitForDaemonReady();
        await useDaemonProvisioningStore.getState().provision({ deviceId, apiToken: deviceToken, apiBaseUrl: API_URL });
        await useAuthStore.getState().setPreference("defaultDeviceId", deviceId);
        await useOnboardingStore.getState().fetch();
      } catch (e) {
        set({ setupRegisterError: registerMessage(e) });
        throw e;
      } finally {
        set({ setupRegistering: false });
      }
    },

    resetSetup() {
      begin();
      set({
        setupSteps: { ...INITIAL_SETUP_STEPS },
        setupSystemInfo: null,
        setupInstallError: null,
        setupRegisterError: null,
        setupRegistering: false,
      });
    },

    async backgroundInstallClientMode() {
      try {
        await daemonInstallClientMode();
        const hostname = await getHostname();
        const res = await apiFetch("/devices", {
          method: "POST",
          body: JSON.stringify(placeholderDevice(hostname)),
        });
        if (!res.ok) {
          await res.body?.cancel().catch(() => {});
          log.warn("background provision failed:", res.status);
          return false;
        }
        const { deviceId, deviceToken } = (await res.json()) as RegisterDeviceResult;
        await daemonWriteIdentity({ deviceId, apiToken: deviceToken, apiBaseUrl: API_URL });
        await daemonStart();
        log.info("background client-mode install complete");
        return true;
      } catch (e) {
        log.warn("background client-mode install failed:", failureMessage(e) ?? "unknown error");
        return false;
      }
    },
  };
}

/** The skip path's registration: the host name and nothing else known of the machine. */
export function placeholderDevice(hostname: string) {
  return {
    name: clampDeviceName(hostname) || "Unknown",
    hostname: hostname || "unknown",
    os: "unknown",
    arch: "unknown",
    daemonVersion: "0.0.0",
    discoverable: false,
    diskFreeGb: 0,
    ramTotalGb: 0,
    cpuModel: "unknown",
    cpuCores: 0,
    fingerprint: "",
  };
}
