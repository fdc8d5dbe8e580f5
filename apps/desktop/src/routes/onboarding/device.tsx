// "/onboarding/device": installs the daemon and registers this machine as a device of the user's
// team, or ("Skip") installs it in client mode behind a placeholder device, in the background.
// The page moves on by itself whenever the daemon is installed and the onboarding state names a
// later step.
import { useNavigate } from "@tanstack/react-router";
import { useEffect, useRef, useState } from "react";
import { DaemonSetupCard } from "../../components/onboarding/device-setup-card";
import { onboardingPath } from "../../lib/onboarding-advance";
import { createLogger } from "../../lib/logger";
import { useDaemonStore } from "../../stores/daemon";
import { selectCurrentStep, useOnboardingStore } from "../../stores/onboarding";

const log = createLogger("onboarding");

export function DeviceStep() {
  const navigate = useNavigate();
  const ready = useDaemonStore((s) => s.ready);
  const installed = useDaemonStore((s) => s.status?.installed === true);
  const current = useOnboardingStore(selectCurrentStep);
  const [skipping, setSkipping] = useState(false);
  const mounted = useRef(true);
  const leave = ready && installed && current !== "device";

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!ready) useDaemonStore.getState().refresh().catch(() => {});
  }, [ready]);

  useEffect(() => {
    if (leave) void navigate({ to: onboardingPath(current) });
  }, [leave, current, navigate]);

  const goToCurrent = () => void navigate({ to: onboardingPath(selectCurrentStep(useOnboardingStore.getState())) });

  const onSkip = () => {
    if (skipping) return;
    setSkipping(true);
    goToCurrent();
    void useDaemonStore
      .getState()
      .backgroundInstallClientMode()
      .then(async (completed) => {
        if (!mounted.current) return;
        // The service counts the placeholder device: this page's own rule then moves on.
        if (completed) await useOnboardingStore.getState().fetch().catch((e) => log.warn("onboarding state not reloaded:", String(e)));
        if (mounted.current) setSkipping(false);
      });
  };

  if (!ready) {
    return (
      <section data-screen="onboarding-device" className="flex w-full justify-center text-sm text-[#6B6660]">
        One moment…
      </section>
    );
  }
  if (leave) return null;
  return (
    <section data-screen="onboarding-device" className="flex w-full justify-center">
      <DaemonSetupCard
        skipping={skipping}
        onSkip={onSkip}
        onRetry={() => useDaemonStore.getState().resetSetup()}
        onRegistered={goToCurrent}
      />
    </section>
  );
}
