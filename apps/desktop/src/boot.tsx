// The boot: brings the global stores up in a fixed order, then renders the router. Nothing of the
// interface shows before the last step but the empty root (with the theme class already set). The
// root's `data-booted` mark goes up once the router has rendered the first route (its screen is a
// chunk of its own). Each step leaves a `performance.mark` ("qb:<step>") for the start-up figures.
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { showBootFailure } from "./components/boot-failure";
import { crashReporter, initCrashReporting } from "./lib/crash-reporting";
import { registerDeepLinkHandler } from "./lib/deep-link";
import { createLogger } from "./lib/logger";
import { applyStoredTheme } from "./lib/theme";
import { TimeoutError, withTimeout } from "./lib/timeout";
import { router } from "./routes/app-router";
import { NETWORK_STEP_TIMEOUT_MS } from "./routes/context";
import { hydrateAuthStore, useAuthStore, type AuthState } from "./stores/auth";
import { useCloudWsStore } from "./stores/cloud-ws";
import { hydrateDaemonStore } from "./stores/daemon";
import { useDaemonPoolStore } from "./stores/daemon-pool";
import { hydrateOnboarding } from "./stores/onboarding";
import { registerUpdaterMenuListener, startUpdaterBackground } from "./stores/updater";
// Stores that take cloud-socket frames register their handlers when first imported. The screens
// that use them are loaded later, so the boot imports them here: no frame that arrives before a
// screen mounts is lost.
import "./stores/activity";
import "./stores/devices";
import "./stores/workspaces";

const log = createLogger("boot");

type SignedInUser = { uid: string; email?: string | null };

/** Everything the boot calls, so a test can run it against its own stores. */
export interface BootSteps {
  initCrashReporting(): void;
  applyStoredTheme(): void;
  subscribeToAuth(listener: (state: { user: SignedInUser | null }, previous: { user: SignedInUser | null }) => void): () => void;
  hydrateAuthStore(): Promise<void>;
  registerDeepLinkHandler(): Promise<void>;
  hydrateDaemonStore(): Promise<void>;
  hydrateOnboarding(): Promise<void>;
  startUpdaterBackground(): void;
  registerUpdaterMenuListener(): Promise<void>;
  connectCloudWs(): void;
  disconnectCloudWs(): void;
  subscribeDaemonPool(): () => void;
  revalidateRouter(): void;
  render(): void | Promise<void>;
  /** How long a waited step may take before the boot goes on without it. */
  stepTimeoutMs: number;
}

export function appBootSteps(): BootSteps {
  return {
    initCrashReporting,
    applyStoredTheme: () => applyStoredTheme(),
    subscribeToAuth: (listener) => useAuthStore.subscribe((s: AuthState, p: AuthState) => listener(s, p)),
    hydrateAuthStore,
    registerDeepLinkHandler,
    hydrateDaemonStore,
    hydrateOnboarding,
    startUpdaterBackground,
    registerUpdaterMenuListener,
    connectCloudWs: () => useCloudWsStore.getState().connect(),
    disconnectCloudWs: () => useCloudWsStore.getState().disconnect(),
    subscribeDaemonPool: () => useDaemonPoolStore.getState().subscribe(),
    revalidateRouter: () => void router.invalidate(),
    render: renderApp,
    stepTimeoutMs: NETWORK_STEP_TIMEOUT_MS,
  };
}

/** A start-up mark for the benchmark's breakdown ("qb:<name>" in the page's performance timeline). */
export function bootMark(name: string): void {
  try {
    performance.mark(`qb:${name}`);
  } catch {
    // Marks are figures only.
  }
}

function markBooted(): void {
  if (document.documentElement.dataset.booted === "true") return;
  document.documentElement.dataset.booted = "true";
  bootMark("router_rendered");
  requestAnimationFrame(() => {
    bootMark("first_route_frame");
    requestAnimationFrame(() => bootMark("first_route_painted"));
  });
}

function renderApp(): void {
  const root = document.getElementById("root");
  if (!root) throw new Error("render: the page has no element with id \"root\"");
  // The first route's screen arrives as a chunk: the boot is done once it has rendered.
  const unsubscribe = router.subscribe("onRendered", () => {
    unsubscribe();
    markBooted();
  });
  createRoot(root).render(
    <StrictMode>
      <crashReporter.ErrorBoundary
        fallback={<p style={{ padding: "2rem", color: "#c00" }}>Something went wrong.</p>}
      >
        <RouterProvider router={router} />
      </crashReporter.ErrorBoundary>
    </StrictMode>,
  );
}

/**
 * A waited step that takes longer than the time-out stops holding the boot: it goes on in the
 * background, and whatever it changes later reaches the stores (and the guards) as usual.
 */
async function waitStep(name: string, step: () => Promise<void>, timeoutMs: number): Promise<void> {
  try {
    await withTimeout(step(), timeoutMs, name);
  } catch (e) {
    if (!(e instanceof TimeoutError)) throw e;
    log.warn(`${e.message}; going on`);
  } finally {
    bootMark(name.replaceAll(" ", "_"));
  }
}

export async function boot(steps: BootSteps = appBootSteps()): Promise<void> {
  bootMark("boot_start");
  steps.initCrashReporting();
  bootMark("crash_reporting");
  try {
    steps.applyStoredTheme();
  } catch {
    // The page stays light.
  }
  bootMark("stored_theme");

  let endDaemonPool: (() => void) | null = null;
  steps.subscribeToAuth((state, previous) => {
    const user = state.user;
    const before = previous.user;
    if (user?.uid !== before?.uid) steps.revalidateRouter();
    if (user && !before) {
      log.info("user signed in:", user.email || user.uid);
      steps.connectCloudWs();
      endDaemonPool = steps.subscribeDaemonPool();
    } else if (!user && before) {
      log.info("user signed out");
      steps.disconnectCloudWs();
      const end = endDaemonPool;
      endDaemonPool = null;
      end?.();
    }
  });

  try {
    log.info("starting\u2026");
    const t = steps.stepTimeoutMs;
    await Promise.all([
      waitStep("session restore", steps.hydrateAuthStore, t),
      waitStep("deep-link registration", steps.registerDeepLinkHandler, t),
    ]);
    log.info("auth hydrated, deep-link registered");
    await Promise.all([
      waitStep("daemon store", steps.hydrateDaemonStore, t),
      waitStep("onboarding state", steps.hydrateOnboarding, t),
    ]);
    log.info("daemon + onboarding hydrated");
    steps.startUpdaterBackground();
    const menuFailed = (e: unknown) => log.warn("updater menu listener failed:", e);
    try {
      steps.registerUpdaterMenuListener().catch(menuFailed);
    } catch (e) {
      menuFailed(e);
    }
    bootMark("render_start");
    await steps.render();
  } catch (e) {
    log.error("boot failed", e);
    showBootFailure(e);
  }
}
