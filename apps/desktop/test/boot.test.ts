import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boot, type BootSteps } from "../src/boot";
import { setLogAdapter } from "../src/lib/logger";

type User = { uid: string; email?: string | null } | null;

/** Boot steps that record what happens, with an identity store of the test's own. */
function fakeSteps(overrides: Partial<BootSteps> = {}) {
  const events: string[] = [];
  const logs: string[] = [];
  let listener: ((s: { user: User }, p: { user: User }) => void) | null = null;
  let user: User = null;
  const setUser = (next: User) => {
    const previous = user;
    user = next;
    listener?.({ user: next }, { user: previous });
  };
  const note = (name: string) => () => {
    events.push(name);
  };
  const async = (name: string) => async () => {
    events.push(`${name}:start`);
    await Promise.resolve();
    events.push(`${name}:end`);
  };
  const steps: BootSteps = {
    initCrashReporting: note("crash"),
    applyStoredTheme: note("theme"),
    subscribeToAuth: (l) => {
      events.push("subscribe");
      listener = l;
      return () => {};
    },
    hydrateAuthStore: async("auth"),
    registerDeepLinkHandler: async("deep-link"),
    hydrateDaemonStore: async("daemon"),
    hydrateOnboarding: async("onboarding"),
    startUpdaterBackground: note("updater"),
    registerUpdaterMenuListener: async () => {
      events.push("updater-menu");
    },
    connectCloudWs: note("ws:connect"),
    disconnectCloudWs: note("ws:disconnect"),
    subscribeDaemonPool: () => {
      events.push("pool:open");
      return () => events.push("pool:end");
    },
    revalidateRouter: note("revalidate"),
    render: note("render"),
    stepTimeoutMs: 1000,
    ...overrides,
  };
  return { steps, events, logs, setUser };
}

let restoreLog: () => void;
let logs: string[];
beforeEach(() => {
  logs = [];
  restoreLog = setLogAdapter((level, ns, _t, values) => logs.push(`${level} [${ns}] ${values.map(String).join(" ")}`));
  document.body.innerHTML = '<div id="root"></div>';
});
afterEach(() => {
  restoreLog();
  vi.useRealTimers();
});

describe("boot", () => {
  it("runs its steps in order, each pair of waits together", async () => {
    const { steps, events } = fakeSteps();
    await boot(steps);
    expect(events).toEqual([
      "crash",
      "theme",
      "subscribe",
      "auth:start",
      "deep-link:start",
      "auth:end",
      "deep-link:end",
      "daemon:start",
      "onboarding:start",
      "daemon:end",
      "onboarding:end",
      "updater",
      "updater-menu",
      "render",
    ]);
    expect(logs).toEqual([
      "info [boot] starting\u2026",
      "info [boot] auth hydrated, deep-link registered",
      "info [boot] daemon + onboarding hydrated",
    ]);
  });

  it("sees a sign-in restored while the session hydrates, and a later sign-out", async () => {
    const world = fakeSteps();
    world.steps.hydrateAuthStore = async () => world.setUser({ uid: "u1", email: "ada@example.com" });
    await boot(world.steps);
    expect(world.events.filter((e) => /ws|pool|revalidate/.test(e))).toEqual(["revalidate", "ws:connect", "pool:open"]);
    expect(logs).toContain("info [boot] user signed in: ada@example.com");

    world.events.length = 0;
    world.setUser({ uid: "u1", email: "new@example.com" }); // same user, new profile: nothing to do
    world.setUser({ uid: "u2", email: null }); // another user without a sign-out in between
    expect(world.events).toEqual(["revalidate"]);

    world.setUser(null);
    expect(world.events).toEqual(["revalidate", "revalidate", "ws:disconnect", "pool:end"]);
    expect(logs).toContain("info [boot] user signed out");

    world.events.length = 0;
    world.setUser({ uid: "u3" });
    world.setUser(null);
    expect(world.events).toEqual(["revalidate", "ws:connect", "pool:open", "revalidate", "ws:disconnect", "pool:end"]);
    expect(logs).toContain("info [boot] user signed in: u3");
  });

  it("shows a failed step's message as text in place of the page, and renders nothing", async () => {
    const { steps, events } = fakeSteps({
      hydrateDaemonStore: async () => {
        throw new Error("<img src=x onerror=alert(1)> daemon store broke");
      },
    });
    await boot(steps);
    expect(events).not.toContain("render");
    expect(events).not.toContain("updater");
    const pre = document.body.querySelector("pre");
    expect(document.body.children).toHaveLength(1);
    expect(pre?.textContent).toBe("<img src=x onerror=alert(1)> daemon store broke");
    expect(document.body.querySelector("img")).toBeNull();
    expect(logs.some((l) => l.startsWith("error [boot] boot failed"))).toBe(true);
  });

  it("goes on when a waited step never answers", async () => {
    vi.useFakeTimers();
    const { steps, events } = fakeSteps({ hydrateAuthStore: () => new Promise(() => {}), hydrateOnboarding: () => new Promise(() => {}) });
    const booting = boot(steps);
    await vi.runAllTimersAsync();
    await booting;
    expect(events).toContain("render");
    expect(logs.filter((l) => l.startsWith("warn [boot]"))).toHaveLength(2);
    expect(document.body.querySelector("pre")).toBeNull();
  });

  it("logs a failed updater menu subscription and renders anyway", async () => {
    const { steps, events } = fakeSteps({
      registerUpdaterMenuListener: () => Promise.reject("event.listen: not allowed"),
    });
    await boot(steps);
    await Promise.resolve();
    expect(events).toContain("render");
    expect(logs).toContain("warn [boot] updater menu listener failed: event.listen: not allowed");
  });

  it("ignores a failing theme step", async () => {
    const { steps, events } = fakeSteps({
      applyStoredTheme: () => {
        throw new Error("storage gone");
      },
    });
    await boot(steps);
    expect(events).toContain("render");
  });
});
