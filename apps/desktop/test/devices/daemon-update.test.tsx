// The daemon update banner row by row, the restart confirmation, the version rule behind "update
// desktop app first", the link pill, the reconnect dialog's open rule, the local daemon page's
// failure toasts, and another device's update messages kept off the banner.
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import type { UpstreamState } from "@quillbeck/protocol";
import { toast } from "@quillbeck/ui";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DaemonRestartConfirmDialog } from "../../src/components/devices/daemon-restart-confirm-dialog";
import { DaemonUpdateBanner, desktopTooOld } from "../../src/components/devices/daemon-update-banner";
import { linkPill } from "../../src/components/devices/link-pill";
import { useReprovisionOpen } from "../../src/components/devices/reprovision-dialog";
import { setLogAdapter } from "../../src/lib/logger";
import { isVersionGreater } from "../../src/lib/version";
import { DeviceSettings } from "../../src/routes/device/device-settings";
import { useAuthStore } from "../../src/stores/auth";
import { useDaemonStore, type ActiveSessionsByWorkspace, type DaemonUpdateStatus } from "../../src/stores/daemon";
import { useDaemonPoolStore } from "../../src/stores/daemon-pool";
import { useDaemonProvisioningStore, type DaemonProvisioningState } from "../../src/stores/daemon-provisioning";
import { useDevicesStore } from "../../src/stores/devices";
import { useOnboardingStore, type OnboardingResponse } from "../../src/stores/onboarding";
import { FakeWebSocket, sockets } from "../daemon/fake-websocket";

const update = (over: Partial<DaemonUpdateStatus> = {}): DaemonUpdateStatus => ({
  currentVersion: "1.3.0",
  latestVersion: "1.4.0",
  state: "idle",
  readyVersion: null,
  blockedReason: null,
  error: null,
  minDesktopVersion: null,
  ...over,
});
const initial = useDaemonStore.getState();
const banner = () => document.querySelector('[data-part="daemon-update"]');

beforeEach(() => setLogAdapter(() => {}));
afterEach(() => {
  cleanup();
  useDaemonStore.setState(initial, true);
  vi.restoreAllMocks();
});

describe("version comparison", () => {
  it.each([
    ["0.9.0", "0.8.52", true],
    ["0.8.52", "0.9.0", false],
    ["v0.8.52", "0.8.52", false],
    ["0.8.52", "v0.8.52", false],
    ["0.8", "0.8.0", false],
    ["0.8.1", "0.8", true],
    ["0.8.x", "0.8.0", false],
    ["0.9.x", "0.8.0", false],
    ["1.0.0", "0.99.99", true],
    ["0.99.99", "1.0.0", false],
    ["1.2.3.9", "1.2.3", false],
    ["", "0.0.0", false],
  ])("%s later than %s: %s", (a, b, expected) => {
    expect(isVersionGreater(a, b)).toBe(expected);
  });

  it("counts the application too old only against a set, later minimum", () => {
    expect(desktopTooOld(update({ minDesktopVersion: "0.9.0" }), "0.8.52")).toBe(true);
    expect(desktopTooOld(update({ minDesktopVersion: "v0.8.52" }), "0.8.52")).toBe(false);
    expect(desktopTooOld(update({ minDesktopVersion: null }), "0.0.0")).toBe(false);
  });
});

describe("DaemonUpdateBanner", () => {
  it.each<[string, DaemonUpdateStatus | null, string | null]>([
    ["none", null, null],
    ["idle", update(), null],
    ["idle with an error", update({ error: "network down" }), "Update check failed: network down"],
    ["checking", update({ state: "checking" }), "Checking for updates\u2026"],
    ["downloading", update({ state: "downloading" }), "Downloading 1.4.0\u2026"],
    ["downloading without a version", update({ state: "downloading", latestVersion: null }), "Downloading update\u2026"],
    ["applying", update({ state: "applying" }), "Applying update\u2026"],
    ["ready", update({ state: "ready", readyVersion: "1.4.0" }), "Update ready: 1.3.0 \u2192 1.4.0Restart to apply"],
    [
      "ready, blocked by sessions",
      update({ state: "ready", readyVersion: "1.4.0", blockedReason: "active_sessions" }),
      "Update ready: 1.3.0 \u2192 1.4.0 (waiting for sessions to finish)Restart to apply",
    ],
    [
      "ready, application too old",
      update({ state: "ready", readyVersion: "1.4.0", minDesktopVersion: "99.0.0" }),
      "Update ready: 1.3.0 \u2192 1.4.0 (update desktop app first)",
    ],
    [
      "ready, blocked and too old",
      update({ state: "ready", readyVersion: "1.4.0", blockedReason: "active_sessions", minDesktopVersion: "v99" }),
      "Update ready: 1.3.0 \u2192 1.4.0 (waiting for sessions to finish) (update desktop app first)",
    ],
  ])("%s", (_, status, text) => {
    useDaemonStore.setState({ updateStatus: status });
    render(<DaemonUpdateBanner />);
    expect(banner()?.textContent ?? null).toBe(text);
  });

  it("keeps a top margin only as a block", () => {
    useDaemonStore.setState({ updateStatus: update({ state: "checking" }) });
    const { rerender } = render(<DaemonUpdateBanner />);
    expect(banner()!.className).toContain("mt-3");
    rerender(<DaemonUpdateBanner inline />);
    expect(banner()!.className).not.toContain("mt-3");
  });

  it("asks first when sessions block the restart, restarts at once otherwise", () => {
    const applyUpdateRestart = vi.fn(async () => {});
    const fetchActiveSessions = vi.fn(async () => {});
    useDaemonStore.setState({ applyUpdateRestart, fetchActiveSessions, updateStatus: update({ state: "ready", readyVersion: "1.4.0" }) });
    render(<DaemonUpdateBanner />);
    fireEvent.click(screen.getByText("Restart to apply"));
    expect(applyUpdateRestart).toHaveBeenCalledTimes(1);
    expect(useDaemonStore.getState().confirmRestartOpen).toBe(false);

    act(() => useDaemonStore.setState({ updateStatus: update({ state: "ready", readyVersion: "1.4.0", blockedReason: "active_sessions" }) }));
    fireEvent.click(screen.getByText("Restart to apply"));
    expect(applyUpdateRestart).toHaveBeenCalledTimes(1);
    expect(useDaemonStore.getState().confirmRestartOpen).toBe(true);
    expect(fetchActiveSessions).toHaveBeenCalled();
  });
});

describe("DaemonRestartConfirmDialog", () => {
  const open = (updateStatus: DaemonUpdateStatus | null, activeSessions: ActiveSessionsByWorkspace | null) => {
    const applyUpdateRestart = vi.fn(async () => {});
    useDaemonStore.setState({ confirmRestartOpen: true, updateStatus, activeSessions, applyUpdateRestart, fetchActiveSessions: async () => {} });
    render(<DaemonRestartConfirmDialog />);
    return applyUpdateRestart;
  };
  const dialog = () => document.querySelector('[data-part="daemon-restart-confirm"]');

  it("lists every session by workspace and restarts while they run", () => {
    const restart = open(update({ state: "ready", readyVersion: "1.4.0", blockedReason: "active_sessions" }), {
      "ws-1": [
        { sessionId: "s1", kind: "claude", busy: true },
        { sessionId: "s2", kind: "terminal", busy: false },
      ],
      "ws-2": [{ sessionId: "s3", kind: "mystery", busy: true }],
      "ws-3": [],
    });
    expect(screen.getByText("Restart Quillbeck Helper?")).toBeTruthy();
    expect(screen.getByText("Update 1.3.0 \u2192 1.4.0 is ready to install.")).toBeTruthy();
    expect(screen.getByText("All active sessions will be closed:")).toBeTruthy();
    const lines = [...document.querySelectorAll('[data-part="session-line"]')].map((l) => l.textContent);
    expect(lines).toEqual(["\u2022 Claude session (active)", "\u2022 Terminal session (idle)", "\u2022 Terminal session (active)"]);
    expect(dialog()!.textContent).toContain("ws-1");
    expect(dialog()!.textContent).not.toContain("ws-3");
    expect(document.querySelector('[data-part="session-list"]')!.className).toContain("max-h-48");

    fireEvent.click(screen.getByText("Restart"));
    expect(restart).toHaveBeenCalledTimes(1);
    expect(useDaemonStore.getState().confirmRestartOpen).toBe(false);
  });

  it.each([
    ["no sessions map", null],
    ["only empty lists", { "ws-1": [] }],
  ])("without sessions (%s) says the restart is immediate; Cancel closes", (_, sessions) => {
    const restart = open(update({ state: "idle" }), sessions);
    expect(screen.getByText("No active sessions. The helper will restart immediately.")).toBeTruthy();
    expect(screen.queryByText(/is ready to install/)).toBeNull();
    fireEvent.click(screen.getByText("Cancel"));
    expect(useDaemonStore.getState().confirmRestartOpen).toBe(false);
    expect(restart).not.toHaveBeenCalled();
  });

  it("closes on Escape without restarting", () => {
    const restart = open(null, null);
    fireEvent.keyDown(dialog()!, { key: "Escape" });
    expect(useDaemonStore.getState().confirmRestartOpen).toBe(false);
    expect(restart).not.toHaveBeenCalled();
  });
});

describe("link pill", () => {
  it.each<[UpstreamState | null, string, string, string]>([
    ["ok", "Connected", "#3A9E5C", "#E8F5EC"],
    ["retrying", "Reconnecting\u2026", "#C08000", "#FBF3E0"],
    ["unauthorized", "Not authorized", "#C94040", "#FBE8E8"],
    ["never_connected", "Not provisioned", "#6B6560", "#F0EEE9"],
    [null, "Not provisioned", "#6B6560", "#F0EEE9"],
  ])("%s → %s", (state, label, color, background) => {
    expect(linkPill(state)).toEqual({ label, color, background });
  });
});

describe("reconnect dialog's open rule", () => {
  const completed: OnboardingResponse = {
    completed: true,
    nextStep: null,
    steps: { team: { satisfied: true }, device: { satisfied: true }, claude: { satisfied: true }, git: { satisfied: true } },
  } as unknown as OnboardingResponse;
  type Case = {
    name: string;
    onboarding?: boolean;
    ready?: boolean;
    running?: boolean;
    provisioning: Pick<DaemonProvisioningState, "status" | "upstreamState">;
    open: boolean;
  };
  const lost = { status: "idle", upstreamState: "never_connected" } as const;
  it.each<Case>([
    { name: "a lost configuration read from the daemon", provisioning: lost, open: true },
    { name: "onboarding not completed", onboarding: false, provisioning: lost, open: false },
    { name: "daemon store not ready", ready: false, provisioning: lost, open: false },
    { name: "daemon stopped", running: false, provisioning: lost, open: false },
    { name: "idle before any reading", provisioning: { status: "idle", upstreamState: null }, open: false },
    { name: "provisioning", provisioning: { status: "provisioning", upstreamState: "never_connected" }, open: false },
    { name: "provisioned", provisioning: { status: "provisioned", upstreamState: "ok" }, open: false },
    { name: "a failed provisioning", provisioning: { status: "error", upstreamState: null }, open: true },
  ])("$name → open $open", ({ onboarding = true, ready = true, running = true, provisioning, open }) => {
    useOnboardingStore.setState({ response: onboarding ? completed : { ...completed, completed: false } });
    useDaemonStore.setState({ ready, status: { installed: true, running, port: 1, installedVersion: "1.0.0" } });
    useDaemonProvisioningStore.setState(provisioning);
    let seen: boolean | null = null;
    function Probe() {
      seen = useReprovisionOpen();
      return null;
    }
    render(<Probe />);
    expect(seen).toBe(open);
  });
});

describe("local daemon page", () => {
  let bridge: BridgeDouble;
  beforeEach(() => {
    bridge = installBridgeDouble({ commands: {} });
    // No daemon answers: the page's readings fail quietly.
    useDaemonProvisioningStore.setState({ refreshStatus: async () => {} });
  });
  afterEach(() => bridge.uninstall());

  it.each([
    { action: "Restart daemon", command: "daemon_start" },
    { action: "Uninstall daemon", command: "daemon_uninstall" },
  ])("a rejected $command shows its text in an error toast", async ({ action, command }) => {
    const errors = vi.spyOn(toast, "error").mockImplementation(() => "");
    vi.spyOn(window, "confirm").mockReturnValue(true);
    bridge.handle(command, () => {
      throw new Error(`${command} refused: service manager gone`);
    });
    useDaemonStore.setState({ status: { installed: true, running: false, port: null, installedVersion: "1.0.0" } });
    render(<DeviceSettings />);
    fireEvent.click(screen.getByText(action));
    await waitFor(() => expect(errors).toHaveBeenCalled());
    expect(String(errors.mock.calls[0]![0])).toContain(`${command} refused: service manager gone`);
  });

  it("uninstalls only when the question is confirmed", async () => {
    const uninstall = vi.fn(async () => ({ installed: false, running: false, port: null, installedVersion: null }));
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    useDaemonStore.setState({ uninstall, status: { installed: true, running: true, port: null, installedVersion: "1.0.0" } });
    render(<DeviceSettings />);
    fireEvent.click(screen.getByText("Uninstall daemon"));
    expect(confirm).toHaveBeenCalledWith(
      "Uninstall the Quillbeck daemon? Your workspaces will stop being reachable when this app is closed.",
    );
    expect(uninstall).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByText("Uninstall daemon"));
    await waitFor(() => expect(uninstall).toHaveBeenCalledTimes(1));
  });

  it.each([
    [{ installed: true, running: true, port: null, installedVersion: "1.2.3" }, "Status: Running · Version 1.2.3Connected"],
    [{ installed: true, running: false, port: null, installedVersion: null }, "Status: OfflineConnected"],
    [{ installed: false, running: false, port: null, installedVersion: null }, "Not installed."],
  ])("status line %#", (status, text) => {
    useDaemonStore.setState({ status });
    useDaemonProvisioningStore.setState({ upstreamState: "ok", lastSyncedAt: "2026-12-26T10:00:00Z" });
    render(<DeviceSettings />);
    expect(document.querySelector('[data-part="daemon-status"]')!.textContent).toBe(text);
    if (status.installed) expect(document.querySelector('[data-part="link-pill"]')!.getAttribute("title")).toBe("Last synced 2026-12-26T10:00:00Z");
  });
});

describe("another device's update messages", () => {
  beforeEach(() => {
    vi.stubGlobal("WebSocket", FakeWebSocket);
    FakeWebSocket.reset();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("leave the banner as the local daemon set it", async () => {
    const remoteDevice = { id: "remote", name: "remote", tailscaleIp: "100.64.0.7" } as never;
    useAuthStore.setState({ getIdToken: async () => "tok" });
    useDevicesStore.setState({ localDeviceId: "local", devices: [remoteDevice], entries: { remote: remoteDevice } });
    useDaemonStore.setState({
      status: { installed: true, running: true, port: 19999, installedVersion: "1.3.0" },
      updateStatus: update({ state: "checking" }),
      fetchUpdateStatus: async () => {},
    });
    const end = useDaemonPoolStore.getState().subscribe();
    try {
      render(<DaemonUpdateBanner />);
      useDaemonPoolStore.getState().ensureDeviceConnected("remote");
      const remote = () => [...sockets()].reverse().find((s) => s.url.includes("/mesh/proxy/ws"))!;
      await waitFor(() => expect(remote()).toBeTruthy());
      act(() => {
        remote().open();
        remote().message({ type: "daemon:update-status", ...update({ state: "ready", readyVersion: "9.9.9" }) });
        remote().message({ type: "daemon:restarting", newVersion: "9.9.9" });
      });
      expect(banner()!.textContent).toBe("Checking for updates\u2026");
    } finally {
      end();
    }
  });
});
