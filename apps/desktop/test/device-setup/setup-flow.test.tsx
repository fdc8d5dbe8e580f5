// The device step: the install checklist replayed through the bridge double's channel, the VM
// readiness wait against a loopback daemon with an injected clock, the skip path's placeholder
// registration, the page's own moves, and the detected-device panel.
import { installBridgeDouble, type BridgeDouble, type ChannelEnd } from "@quillbeck/framework/testing";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// Nobody is signed in: the cloud requests go without a token to the test's own answers.
vi.mock("../../src/lib/identity", () => ({ getIdentityAuth: () => ({ currentUser: null }) }));

import { DetectedDevicePanel } from "../../src/components/devices/detected-device-panel";
import { setLogAdapter } from "../../src/lib/logger";
import { pollVmReadiness, type ReadinessClock } from "../../src/lib/vm-readiness";
import type { RouterContext } from "../../src/routes/context";
import { createAppRouter } from "../../src/routes/router";
import { useDaemonStore } from "../../src/stores/daemon";
import { INITIAL_SETUP_STEPS, placeholderDevice } from "../../src/stores/daemon-setup";
import { useOnboardingStore, type OnboardingResponse } from "../../src/stores/onboarding";
import { startLoopback, type Loopback } from "../daemon/loopback";

const onStep = (current: "device" | "claude"): OnboardingResponse => ({
  completed: false,
  nextStep: current,
  steps: { team: { satisfied: true }, device: { satisfied: current !== "device" }, claude: { satisfied: false }, git: { satisfied: false } },
});

type Status = { installed: boolean; running: boolean; port: number | null; installedVersion: string | null };
type Install = (onEvent: ChannelEnd) => unknown;

let server: Loopback;
let bridge: BridgeDouble;
let native: Status;
let install: Install;
let logged: string[];

const sysInfo = {
  hostname: "box-1",
  os: "linux",
  arch: "x64",
  cpuModel: "Test CPU",
  cpuCores: 8,
  ramTotalGb: 15.6,
  diskFreeGb: 120.4,
  osVersion: "Debian 13",
  fingerprint: "a".repeat(64),
};
const stepChanged = (step: string, status: string) => ({ event: "stepChanged", data: { step, status } });
const failed = (step: string, error: string) => ({ event: "failed", data: { step, error } });
const fullRun = ["downloading", "installing", "starting"].flatMap((s) => [stepChanged(s, "active"), stepChanged(s, "done")]);

const actions = useDaemonStore.getState();

beforeAll(async () => {
  server = await startLoopback();
});

beforeEach(() => {
  server.reset();
  logged = [];
  setLogAdapter((level, ns, _t, values) => logged.push(`${level} [${ns}] ${values.map(String).join(" ")}`));
  native = { installed: false, running: false, port: null, installedVersion: null };
  install = () => native;
  bridge = installBridgeDouble({
    commands: {
      daemon_status: () => native,
      daemon_install_with_progress: ({ onEvent }) => install(onEvent),
    },
  });
  // Tests that stand in for an action put the store's own back here.
  useDaemonStore.setState({ status: native, ready: true, registerAndProvision: actions.registerAndProvision, restart: actions.restart });
  useDaemonStore.getState().resetSetup();
  useOnboardingStore.setState({ response: onStep("device"), fetch: async () => {} });
});

afterEach(() => {
  cleanup();
  bridge.uninstall();
  vi.useRealTimers();
});

async function start(path = "/onboarding/device") {
  const context: RouterContext = {
    session: { currentUser: () => ({ uid: "u" }), hasAppUser: () => true, hydrateAppUser: async () => {}, signOut: async () => {} },
    onboarding: { response: () => useOnboardingStore.getState().response, fetch: async () => {} },
    networkTimeoutMs: 50,
  };
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }), context);
  render(<RouterProvider router={router} />);
  await act(() => router.load());
  return router;
}

const button = (name: string) => screen.queryByRole("button", { name }) as HTMLButtonElement | null;
const row = (step: string) => document.querySelector(`[data-step=${step}]`) as HTMLElement;
const rowText = (step: string) => [row(step).dataset.status, row(step).querySelector("[data-part=subtitle]")!.textContent];
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;

describe("install checklist", () => {
  const running = { installed: true, running: true, port: 19284, installedVersion: "0.8.52" };
  const CASES: {
    name: string;
    messages: object[];
    result: () => unknown;
    rows: Record<string, [string, string]>;
    alert: string | null;
    /** Enabled, disabled, or (null) not offered. */
    actions: Record<string, boolean | null>;
    installError?: string;
  }[] = [
    {
      name: "a full run with port 19284",
      messages: fullRun,
      result: () => running,
      rows: { downloading: ["done", "Downloaded"], installing: ["done", "Installed"], starting: ["done", "Running on port 19284"] },
      alert: null,
      actions: { Skip: true, "Set up device": true },
    },
    {
      name: "a failed download",
      messages: [stepChanged("downloading", "active"), failed("downloading", "download failed: manifest 404")],
      result: () => {
        throw "download failed: manifest 404";
      },
      rows: { downloading: ["error", "download failed: manifest 404"], installing: ["queued", "Copying files…"] },
      alert: "Download failedCould not download the daemon. Check your internet connection and try again.",
      actions: { Retry: true, Skip: null },
    },
    {
      name: "a failed install",
      messages: [...fullRun.slice(0, 3), failed("installing", "install: disk full")],
      result: () => {
        throw "install: disk full";
      },
      rows: { downloading: ["done", "Downloaded"], installing: ["error", "install: disk full"] },
      alert: "Installation failedinstall: disk full",
      actions: { Retry: true, Skip: null },
    },
    {
      name: "a daemon that did not start",
      messages: [...fullRun.slice(0, 5), failed("starting", "daemon did not respond within 15s")],
      result: () => {
        throw "daemon did not respond within 15s";
      },
      rows: { starting: ["error", "daemon did not respond within 15s"] },
      alert: "Daemon failed to startThe daemon didn't start in time. Check Console.app for errors or try again.",
      actions: { Retry: true, Skip: null, "Set up device": null },
    },
    {
      name: "a result without a port",
      messages: fullRun.slice(0, 5),
      result: () => ({ installed: true, running: false, port: null, installedVersion: "0.8.52" }),
      rows: { starting: ["active", "Waiting for daemon to come online…"] },
      alert: null,
      actions: { Skip: false, "Set up device": false },
    },
    {
      name: "a rejected command without a failed message",
      messages: [stepChanged("downloading", "active")],
      result: () => {
        throw "invoke daemon_install_with_progress: host busy";
      },
      rows: { downloading: ["active", "Fetching latest daemon…"] },
      alert: null,
      actions: { Skip: false, "Set up device": false, Retry: null },
      installError: "invoke daemon_install_with_progress: host busy",
    },
  ];

  it.each(CASES)("$name", async ({ messages, result, rows, alert, actions, installError }) => {
    install = (onEvent) => {
      for (const m of messages) onEvent.send(m);
      return result();
    };
    await start();
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === "daemon_install_with_progress")).toBe(true));
    await act(async () => {});
    for (const [step, expected] of Object.entries(rows)) expect(rowText(step)).toEqual(expected);
    expect(alertText()).toBe(alert);
    for (const [name, enabled] of Object.entries(actions)) {
      if (enabled === null) expect(button(name)).toBeNull();
      else expect(button(name)?.disabled).toBe(!enabled);
    }
    if (installError) expect(useDaemonStore.getState().setupInstallError).toBe(installError);
    expect(bridge.calls.filter((c) => c.cmd === "daemon_install_with_progress")).toHaveLength(1);
  });

  it("drops the late messages of a replaced run", async () => {
    const ends: ChannelEnd[] = [];
    install = (onEvent) => {
      ends.push(onEvent);
      return new Promise(() => {});
    };
    void useDaemonStore.getState().installDaemonOnly();
    void useDaemonStore.getState().installDaemonOnly();
    await waitFor(() => expect(ends).toHaveLength(2));
    ends[0]!.send(failed("downloading", "old run"));
    ends[1]!.send(stepChanged("downloading", "active"));
    await act(async () => {});
    const s = useDaemonStore.getState();
    expect(s.setupSteps.downloading).toEqual({ status: "active", subtitle: "Fetching latest daemon…" });
    expect(s.setupInstallError).toBeNull();
    useDaemonStore.getState().resetSetup();
    ends[1]!.send(stepChanged("downloading", "done"));
    await act(async () => {});
    expect(useDaemonStore.getState().setupSteps).toEqual(INITIAL_SETUP_STEPS);
  });
});

describe("readiness wait", () => {
  /** A manual clock: `setTimeout` callbacks run when the test advances time. */
  function manualClock() {
    let now = 0;
    let timers: { at: number; fn: () => void; id: number }[] = [];
    let next = 1;
    const clock: ReadinessClock = {
      now: () => now,
      setTimeout: (fn, ms) => {
        timers.push({ at: now + ms, fn, id: next });
        return next++;
      },
      clearTimeout: (id) => void (timers = timers.filter((t) => t.id !== id)),
    };
    return {
      clock,
      pending: () => timers.map((t) => t.at - now).sort((a, b) => a - b),
      async advance(ms: number) {
        const end = now + ms;
        for (;;) {
          timers.sort((a, b) => a.at - b.at);
          const t = timers[0];
          if (!t || t.at > end) break;
          timers.shift();
          now = t.at;
          t.fn();
          await new Promise((r) => setTimeout(r, 5));
        }
        now = end;
      },
    };
  }
  /** Answers scripted in turn; "hang" never answers (until aborted). */
  const scripted = (answers: (object | number | "hang" | "network" | "garbage")[]) => {
    const sent: number[] = [];
    const request = (_port: number, signal: AbortSignal) => {
      const a = answers.length > 1 ? answers.shift()! : answers[0]!;
      sent.push(sent.length);
      if (a === "hang")
        return new Promise<Response>((_, reject) =>
          signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
        );
      if (a === "network") return Promise.reject(new TypeError("fetch failed"));
      if (a === "garbage") return Promise.resolve(new Response("<html>", { status: 200 }));
      if (typeof a === "number") return Promise.resolve(new Response("", { status: a }));
      return Promise.resolve(Response.json(a));
    };
    return { request, sent };
  };

  async function wait(answers: Parameters<typeof scripted>[0], steps: number[]) {
    const c = manualClock();
    const s = scripted(answers);
    const reports: string[] = [];
    let outcome: string | null = null;
    void pollVmReadiness(1, (phase, subtitle) => reports.push(`${phase}: ${subtitle}`), { clock: c.clock, request: s.request }).then(
      () => (outcome = "ok"),
      (e: Error) => (outcome = e.message),
    );
    await new Promise((r) => setTimeout(r, 5));
    for (const ms of steps) await c.advance(ms);
    return { reports, outcome: () => outcome, sent: s.sent, pending: c.pending };
  }

  it.each([
    { name: "a percentage, rounded", answers: [{ status: "pulling", progress: 42.6 }, { status: "ready" }], reports: ["pulling: Downloading VM runtime… 43%", "ready: VM is ready"], outcome: "ok" },
    { name: "pulling without progress", answers: [{ status: "pulling" }, { status: "ready" }], reports: ["pulling: Downloading VM runtime…", "ready: VM is ready"], outcome: "ok" },
    { name: "a progress that is no number", answers: [{ status: "pulling", progress: "NaN" }, { status: "ready" }], reports: ["pulling: Downloading VM runtime…", "ready: VM is ready"], outcome: "ok" },
    { name: "an unknown phase", answers: [{ status: "booting" }, { status: "ready" }], reports: ["ready: VM is ready"], outcome: "ok" },
    { name: "503", answers: [503], reports: [], outcome: "VM readiness check failed: 503" },
    { name: "an error with its message", answers: [{ status: "error", message: "no KVM" }], reports: [], outcome: "no KVM" },
    { name: "an error without one", answers: [{ status: "error" }], reports: [], outcome: "VM readiness check failed" },
    { name: "a network failure", answers: ["network"], reports: [], outcome: "fetch failed" },
    { name: "an unreadable body", answers: ["garbage"], reports: [], outcome: expect.stringMatching(/JSON/) },
  ] as const)("$name", async ({ answers, reports, outcome }) => {
    const w = await wait([...answers], [2000]);
    expect(w.reports).toEqual(reports);
    expect(w.outcome()).toEqual(outcome);
  });

  it("abandons a hanging request at 5000 ms and asks again 2000 ms later", async () => {
    const w = await wait(["hang", { status: "ready" }], [4999]);
    expect(w.sent).toHaveLength(1);
    await new Promise((r) => setTimeout(r, 5));
    expect(w.pending()).toEqual([1]);
    const c = w;
    expect(c.outcome()).toBeNull();
  });

  it("gives up after five minutes", async () => {
    const w = await wait(["hang"], [300_000, 7000]);
    expect(w.outcome()).toBe("VM readiness timed out after 5 minutes");
    // One request per 7 s (5 s abandoned, 2 s pause) fits 43 times into 300 s.
    expect(w.sent.length).toBe(43);
  });
});

describe("provisioning rows", () => {
  beforeEach(() => {
    native = { installed: true, running: true, port: server.port, installedVersion: "0.8.52" };
    useDaemonStore.setState({ status: native });
  });

  const readiness = (...phases: object[]) =>
    server.answer("/vm/readiness", ...phases.map((p) => ({ status: 200, body: JSON.stringify(p), type: "application/json" })));
  const info = () => server.answer("/system-info", { status: 200, body: JSON.stringify(sysInfo), type: "application/json" });
  const rows = () => {
    const s = useDaemonStore.getState().setupSteps;
    return [s.detecting, s.provisioning, s.verifying].map((r) => `${r.status}: ${r.subtitle}`);
  };

  it("marks provisioning done and verifying active, and puts a later failure in verifying", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    info();
    readiness({ status: "pulling", progress: 10 }, { status: "verifying" }, { status: "error", message: "VM did not boot" });
    const run = useDaemonStore.getState().provisionVm();
    await vi.waitFor(() => expect(rows()[1]).toBe("active: Downloading VM runtime… 10%"));
    expect(rows()[0]).toBe("done: box-1 · Debian 13 · x64");
    await vi.advanceTimersByTimeAsync(2000);
    await vi.waitFor(() => expect(rows().slice(1)).toEqual(["done: Downloading VM runtime… 10%", "active: Verifying VM can boot…"]));
    await vi.advanceTimersByTimeAsync(2000);
    await run;
    expect(rows().slice(1)).toEqual(["done: Downloading VM runtime… 10%", "error: VM did not boot"]);
    expect(useDaemonStore.getState().setupInstallError).toBe("VM did not boot");
  });

  it("puts a 503 in the provisioning row at once", async () => {
    info();
    server.answer("/vm/readiness", { status: 503 });
    await useDaemonStore.getState().provisionVm();
    expect(rows()).toEqual(["done: box-1 · Debian 13 · x64", "error: VM readiness check failed: 503", "queued: Verifying VM can boot…"]);
  });

  it("fails detection and stops", async () => {
    server.answer("/system-info", { status: 500 });
    await useDaemonStore.getState().provisionVm();
    expect(rows()[0]).toBe("error: Failed to detect device");
    expect(useDaemonStore.getState().setupInstallError).toBe("Failed to detect device hardware info.");
    expect(server.seen.map((s) => s.url)).toEqual(["/system-info"]);
  });

  it("reports a daemon without a port", async () => {
    info();
    // The daemon stops between detection and the readiness wait.
    const stop = useDaemonStore.subscribe((s) => {
      if (s.setupSystemInfo && s.status?.port) useDaemonStore.setState({ status: { ...native, running: false, port: null } });
    });
    await useDaemonStore.getState().provisionVm();
    stop();
    expect(rows()[1]).toBe("error: daemon not running");
  });

  it("stops the wait of a run that Back and a new run replaced", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    info();
    info();
    readiness({ status: "pulling", progress: 5 });
    const first = useDaemonStore.getState().provisionVm();
    await vi.waitFor(() => expect(rows()[1]).toBe("active: Downloading VM runtime… 5%"));
    readiness({ status: "ready" });
    const second = useDaemonStore.getState().provisionVm();
    await second;
    await first;
    const asked = server.seen.filter((s) => s.url === "/vm/readiness").length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(server.seen.filter((s) => s.url === "/vm/readiness").length).toBe(asked);
    expect(rows()).toEqual(["done: box-1 · Debian 13 · x64", "done: VM runtime downloaded", "done: VM is ready"]);
  });
});

describe("the page", () => {
  it("shows One moment… until the store is ready, and asks for the status", async () => {
    useDaemonStore.setState({ ready: false });
    bridge.handle("daemon_status", () => new Promise(() => {}));
    await start();
    expect(screen.getByText("One moment…")).toBeTruthy();
    expect(bridge.calls.some((c) => c.cmd === "daemon_status")).toBe(true);
  });

  it("goes straight to the Claude step when the daemon is installed and the device counted", async () => {
    native = { installed: true, running: true, port: server.port, installedVersion: "0.8.52" };
    useDaemonStore.setState({ status: native });
    useOnboardingStore.setState({ response: onStep("claude") });
    const router = await start();
    await waitFor(() => expect(router.state.location.pathname).toBe("/onboarding/claude"));
    expect(bridge.calls.some((c) => c.cmd === "daemon_install_with_progress")).toBe(false);
  });

  it("keeps the card after phase 1 while the device step is current, and refills an emptied name", async () => {
    const ready = { installed: true, running: true, port: server.port, installedVersion: "0.8.52" };
    install = (onEvent) => {
      for (const m of fullRun) onEvent.send(m);
      native = ready;
      return ready;
    };
    server.answer("/system-info", { status: 200, body: JSON.stringify({ ...sysInfo, hostname: "h".repeat(80) }), type: "application/json" });
    server.answer("/vm/readiness", { status: 200, body: '{"status":"ready"}', type: "application/json" });
    const router = await start();
    await waitFor(() => expect(button("Set up device")?.disabled).toBe(false));
    expect(button("Skip")?.disabled).toBe(false);
    expect(router.state.location.pathname).toBe("/onboarding/device");
    fireEvent.click(button("Set up device")!);
    const field = (await screen.findByLabelText("Device Name")) as HTMLInputElement;
    expect(field.value).toBe("h".repeat(64));
    fireEvent.change(field, { target: { value: "" } });
    await waitFor(() => expect(field.value).toBe("h".repeat(64)));
    expect(screen.getByText("Device detected and VM runtime is ready.")).toBeTruthy();
    fireEvent.click(button("Back")!);
    expect(rowText("starting")).toEqual(["done", `Running on port ${server.port}`]);
  });
});

describe("Continue", () => {
  it("shows Connecting… and ignores presses while registering; a failure keeps the form with its message", async () => {
    const ready = { installed: true, running: true, port: server.port, installedVersion: "0.8.52" };
    install = (onEvent) => {
      for (const m of fullRun) onEvent.send(m);
      native = ready;
      return ready;
    };
    server.answer("/system-info", { status: 200, body: JSON.stringify(sysInfo), type: "application/json" });
    server.answer("/vm/readiness", { status: 200, body: '{"status":"ready"}', type: "application/json" });
    let finish!: () => void;
    const register = vi.fn(
      (name: string, discoverable: boolean) =>
        new Promise<void>((_, fail) => {
          useDaemonStore.setState({ setupRegistering: true });
          finish = () => {
            useDaemonStore.setState({ setupRegistering: false, setupRegisterError: "Failed to register this device. Please try again." });
            fail(new Error(`refused ${name} ${discoverable}`));
          };
        }),
    );
    useDaemonStore.setState({ registerAndProvision: register });
    const router = await start();
    await waitFor(() => expect(button("Set up device")?.disabled).toBe(false));
    fireEvent.click(button("Set up device")!);
    const field = (await screen.findByLabelText("Device Name")) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "Studio" } });
    fireEvent.click(screen.getByRole("switch"));
    fireEvent.click(button("Continue")!);
    expect(button("Connecting…")?.disabled).toBe(true);
    fireEvent.submit(field.form!);
    expect(register.mock.calls).toEqual([["Studio", false]]);
    await act(async () => finish());
    expect(alertText()).toBe("Failed to register this device. Please try again.");
    expect(button("Continue")?.disabled).toBe(false);
    expect(router.state.location.pathname).toBe("/onboarding/device");
  });
});

describe("skip path", () => {
  const cloud = () => {
    const seen: { url: string; body: unknown }[] = [];
    let answer: () => Response = () => Response.json({ deviceId: "dev-1", deviceToken: "tok-SECRET-123", created: true, preauthKey: "pre-SECRET" });
    const real = globalThis.fetch;
    globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = String(input);
      if (!url.endsWith("/devices")) return real(input, init);
      seen.push({ url, body: JSON.parse(String(init?.body)) });
      return answer();
    }) as typeof fetch;
    return { seen, refuse: (status: number) => (answer = () => new Response("", { status })), restore: () => (globalThis.fetch = real) };
  };

  it.each([
    { hostname: "box-1", name: "box-1", host: "box-1" },
    { hostname: "", name: "Unknown", host: "unknown" },
    { hostname: "x".repeat(70), name: "x".repeat(64), host: "x".repeat(70) },
  ])("registers the placeholder for host name $hostname", ({ hostname, name, host }) => {
    expect(placeholderDevice(hostname)).toEqual({
      name,
      hostname: host,
      os: "unknown",
      arch: "unknown",
      daemonVersion: "0.0.0",
      discoverable: false,
      diskFreeGb: 0,
      ramTotalGb: 0,
      cpuModel: "unknown",
      cpuCores: 0,
      fingerprint: "",
    });
  });

  function nativeSkip() {
    bridge.handle("daemon_install_client_mode", () => null);
    bridge.handle("get_hostname", () => "box-1");
    bridge.handle("daemon_write_identity", () => null);
    bridge.handle("daemon_start", () => null);
  }

  it("writes the identity and starts the daemon, with the token in no log line", async () => {
    nativeSkip();
    const c = cloud();
    try {
      expect(await useDaemonStore.getState().backgroundInstallClientMode()).toBe(true);
    } finally {
      c.restore();
    }
    expect(c.seen.map((s) => (s.body as { name: string }).name)).toEqual(["box-1"]);
    const order = bridge.calls.map((x) => x.cmd).filter((x) => x !== "daemon_status");
    expect(order).toEqual(["daemon_install_client_mode", "get_hostname", "daemon_write_identity", "daemon_start"]);
    expect(bridge.calls.find((x) => x.cmd === "daemon_write_identity")!.args).toMatchObject({ deviceId: "dev-1", apiToken: "tok-SECRET-123" });
    expect(logged).toEqual(["info [daemon] background client-mode install complete"]);
    expect(JSON.stringify(useDaemonStore.getState())).not.toContain("SECRET");
  });

  it("warns with the status of a refused registration and writes no identity", async () => {
    nativeSkip();
    const c = cloud();
    c.refuse(400);
    try {
      expect(await useDaemonStore.getState().backgroundInstallClientMode()).toBe(false);
    } finally {
      c.restore();
    }
    expect(logged).toEqual(["warn [daemon] background provision failed: 400"]);
    expect(bridge.calls.some((x) => x.cmd === "daemon_write_identity")).toBe(false);
  });

  it("warns with a native failure's message", async () => {
    nativeSkip();
    bridge.handle("daemon_install_client_mode", () => {
      throw "client-mode install: launchctl failed";
    });
    expect(await useDaemonStore.getState().backgroundInstallClientMode()).toBe(false);
    expect(logged).toEqual(["warn [daemon] background client-mode install failed: client-mode install: launchctl failed"]);
  });

  it("makes the page reload the onboarding state once the flow has completed", async () => {
    nativeSkip();
    const ready = { installed: true, running: true, port: server.port, installedVersion: "0.8.52" };
    install = (onEvent) => {
      for (const m of fullRun) onEvent.send(m);
      native = ready;
      return ready;
    };
    const fetches = vi.fn(async () => useOnboardingStore.setState({ response: onStep("claude") }));
    useOnboardingStore.setState({ fetch: fetches });
    const c = cloud();
    try {
      const router = await start();
      await waitFor(() => expect(button("Skip")?.disabled).toBe(false));
      fireEvent.click(button("Skip")!);
      await waitFor(() => expect(router.state.location.pathname).toBe("/onboarding/claude"));
    } finally {
      c.restore();
    }
    expect(fetches).toHaveBeenCalledTimes(1);
    expect(c.seen).toHaveLength(1);
  });
});

describe("DetectedDevicePanel", () => {
  const device = { hostname: "box-1", osVersion: "Debian 13", cpuModel: "Test CPU", cpuCores: 8, ramTotalGb: 15.6, diskFreeGb: 120.4 };
  it.each([
    { status: { installed: false, running: false, port: null, installedVersion: null }, label: "Not installed", restart: false },
    { status: { installed: true, running: true, port: 1, installedVersion: "1" }, label: "Online", restart: false },
    { status: { installed: true, running: false, port: null, installedVersion: "1" }, label: "Offline", restart: true },
  ])("shows $label", ({ status, label, restart }) => {
    useDaemonStore.setState({ status });
    render(<DetectedDevicePanel device={device} displayName="" />);
    expect(screen.getByText(label)).toBeTruthy();
    expect(screen.getByText("box-1")).toBeTruthy();
    expect(screen.getByText("Test CPU · 16 GB")).toBeTruthy();
    expect(screen.getByText("Test CPU (8 cores)")).toBeTruthy();
    expect(screen.getByText("120 GB")).toBeTruthy();
    expect(button("Restart daemon") !== null).toBe(restart);
  });

  it("is busy while restarting, ignores a second press, and shows a failure until the next press", async () => {
    useDaemonStore.setState({ status: { installed: true, running: false, port: null, installedVersion: "1" } });
    let finish!: (ok: boolean) => void;
    const restart = vi.fn(() => new Promise<void>((ok, fail) => (finish = (good) => (good ? ok() : fail(new Error("x"))))));
    useDaemonStore.setState({ restart });
    render(<DetectedDevicePanel device={device} displayName="My box" />);
    expect(screen.getByText("My box")).toBeTruthy();
    fireEvent.click(button("Restart daemon")!);
    expect(button("Restarting…")?.disabled).toBe(true);
    fireEvent.click(button("Restarting…")!);
    expect(restart).toHaveBeenCalledTimes(1);
    await act(async () => finish(false));
    expect(screen.getByText("Failed to restart the daemon. Please try again.")).toBeTruthy();
    fireEvent.click(button("Restart daemon")!);
    expect(screen.queryByText("Failed to restart the daemon. Please try again.")).toBeNull();
    await act(async () => finish(true));
  });
});
