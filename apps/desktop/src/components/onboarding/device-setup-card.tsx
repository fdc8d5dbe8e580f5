// The device step's set-up card: phase "installing" ticks off the daemon's download, install and
// start; phase "provisioning" detects the machine, waits for the VM runtime and names the device.
// The checklist lives in the daemon store; each mount of the card starts the install afresh.
import { Alert, Button, CardActions, Input, Label, SwitchRow } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { onboardingPath } from "../../lib/onboarding-advance";
import { useDaemonStore } from "../../stores/daemon";
import {
  clampDeviceName,
  DEVICE_NAME_MAX,
  INSTALL_STEPS,
  PROVISION_STEPS,
  SETUP_STEP_LABELS,
  type DaemonSetupStep,
  type DaemonSetupSteps,
} from "../../stores/daemon-setup";
import { getPreviousStep } from "../../stores/onboarding";
import { DeviceChecklistRow } from "./device-checklist-row";
import { OnboardingCard } from "./onboarding-card";

export type SetupPhase = "installing" | "provisioning";

export interface DaemonSetupCardProps {
  onSkip(): void;
  onRetry(): void;
  onRegistered(): void;
  /** The skip path's background install is running. */
  skipping?: boolean;
}

const allDone = (steps: DaemonSetupSteps, keys: readonly DaemonSetupStep[]) => keys.every((k) => steps[k].status === "done");
const firstFailed = (steps: DaemonSetupSteps, keys: readonly DaemonSetupStep[]) => keys.find((k) => steps[k].status === "error");

function installAlert(failed: DaemonSetupStep, error: string): { title: string; text: string } {
  if (failed === "downloading")
    return { title: "Download failed", text: "Could not download the daemon. Check your internet connection and try again." };
  if (failed === "installing") return { title: "Installation failed", text: error };
  return { title: "Daemon failed to start", text: "The daemon didn't start in time. Check Console.app for errors or try again." };
}

function provisionAlert(failed: DaemonSetupStep, error: string): { title: string; text: string } {
  if (failed === "detecting") return { title: "Detection failed", text: "Could not detect device hardware. Try again." };
  if (failed === "provisioning")
    return { title: "VM provisioning failed", text: "Could not download the VM runtime. Check your internet connection and try again." };
  return { title: "VM verification failed", text: error };
}

function FailureAlert({ title, text }: { title: string; text: string }) {
  return (
    <Alert variant="danger" role="alert" className="mt-4">
      <p className="font-semibold">{title}</p>
      <p className="mt-0.5">{text}</p>
    </Alert>
  );
}

function Checklist({ steps, keys }: { steps: DaemonSetupSteps; keys: readonly DaemonSetupStep[] }) {
  return (
    <ul className="mt-5 flex flex-col">
      {keys.map((k) => (
        <DeviceChecklistRow key={k} step={k} label={SETUP_STEP_LABELS[k]} state={steps[k]} />
      ))}
    </ul>
  );
}

export function DaemonSetupCard({ onSkip, onRetry, onRegistered, skipping = false }: DaemonSetupCardProps) {
  const navigate = useNavigate();
  const steps = useDaemonStore((s) => s.setupSteps);
  const installError = useDaemonStore((s) => s.setupInstallError);
  const systemInfo = useDaemonStore((s) => s.setupSystemInfo);
  const registering = useDaemonStore((s) => s.setupRegistering);
  const registerError = useDaemonStore((s) => s.setupRegisterError);
  const [phase, setPhase] = useState<SetupPhase>("installing");
  const [name, setName] = useState("");
  const [discoverable, setDiscoverable] = useState(true);
  const started = useRef(false);

  useEffect(() => {
    // Once per mount, also when development mode runs effects twice.
    if (started.current) return;
    started.current = true;
    void useDaemonStore.getState().installDaemonOnly();
  }, []);

  useEffect(() => {
    if (systemInfo && name === "") setName(clampDeviceName(systemInfo.hostname));
  }, [systemInfo, name]);

  const retry = () => {
    const store = useDaemonStore.getState();
    store.resetSetup();
    setPhase("installing");
    onRetry();
    void useDaemonStore.getState().installDaemonOnly();
  };

  const setUpDevice = () => {
    setPhase("provisioning");
    void useDaemonStore.getState().provisionVm();
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (useDaemonStore.getState().setupRegistering) return;
    try {
      await useDaemonStore.getState().registerAndProvision(name, discoverable);
    } catch {
      return; // the store's message shows above the form
    }
    onRegistered();
  };

  const keys = phase === "installing" ? INSTALL_STEPS : PROVISION_STEPS;
  const failed = firstFailed(steps, keys);
  const done = allDone(steps, keys);
  const alert = failed && installError ? (phase === "installing" ? installAlert : provisionAlert)(failed, installError) : null;
  const back =
    phase === "installing" ? () => void navigate({ to: onboardingPath(getPreviousStep("device")) }) : () => setPhase("installing");

  let main: ReactNode = null;
  if (phase === "installing" && failed) main = <Button onClick={retry}>Retry</Button>;
  else if (phase === "installing")
    main = (
      <>
        <Button variant="secondary" disabled={!done} loading={skipping} onClick={onSkip}>
          Skip
        </Button>
        <Button disabled={!done || skipping} onClick={setUpDevice}>
          Set up device
        </Button>
      </>
    );
  else if (done)
    main = (
      <Button disabled={registering} onClick={() => void submit()}>
        {registering ? "Connecting\u2026" : "Continue"}
      </Button>
    );
  else if (failed) main = <Button onClick={retry}>Retry</Button>;

  return (
    <OnboardingCard>
      <div data-part="daemon-setup" data-phase={phase}>
        <h1 className="text-xl font-bold text-[#1A1A1A]">
          {phase === "installing" ? "Installing helper service" : "Setting up your device"}
        </h1>
        <p className="mt-2 text-sm text-[#6B6660]">
          {phase === "installing"
            ? "A small background service that lets your desktop connect to other devices directly."
            : done
              ? "Device detected and VM runtime is ready."
              : "Detecting hardware and preparing your VM environment."}
        </p>
        <Checklist steps={steps} keys={keys} />
        {alert && <FailureAlert {...alert} />}
        {phase === "provisioning" && done && systemInfo && (
          <form onSubmit={(e) => void submit(e)} className="mt-5 border-t border-[#E8E5E0] pt-5">
            {registerError && (
              <Alert variant="danger" role="alert" className="mb-4">
                {registerError}
              </Alert>
            )}
            <Label htmlFor="device-name">Device Name</Label>
            <Input
              id="device-name"
              className="mt-1.5"
              value={name}
              maxLength={DEVICE_NAME_MAX}
              onChange={(e) => setName(e.target.value)}
            />
            <SwitchRow
              className="mt-3"
              title="Discoverable by team members"
              description="Allow teammates to see this device"
              checked={discoverable}
              onCheckedChange={setDiscoverable}
            />
          </form>
        )}
        <CardActions
          border
          sub={
            <Button variant="ghost" onClick={back}>
              Back
            </Button>
          }
          main={main}
        />
      </div>
    </OnboardingCard>
  );
}
