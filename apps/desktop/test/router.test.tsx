import { act, render, screen } from "@testing-library/react";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as crash from "../src/lib/crash-reporting";
import type { RouterContext } from "../src/routes/context";
import { SESSION_TERMINAL_ATTR } from "../src/components/workspace/workspace-keys";
import { createAppRouter } from "../src/routes/router";
import { useGlobalDialogsStore } from "../src/stores/global-dialogs";
import { useOnboardingStore, type OnboardingResponse } from "../src/stores/onboarding";

const done: OnboardingResponse = { completed: true, nextStep: null };
const incomplete = (nextStep: unknown): OnboardingResponse =>
  ({ completed: false, nextStep }) as OnboardingResponse;

/** A session and onboarding state of the test's own, in the shape the guards read. */
function fakeWorld(init: {
  user?: { uid: string } | null;
  appUser?: boolean;
  response?: OnboardingResponse | null;
  fetched?: OnboardingResponse | null;
  hydrateAppUser?: () => Promise<void>;
}) {
  const world = {
    user: init.user ?? null,
    appUser: init.appUser ?? true,
    response: init.response ?? null,
    signOut: vi.fn(async () => {
      world.user = null;
    }),
    fetch: vi.fn(async () => {
      if (init.fetched !== undefined) world.response = init.fetched;
    }),
    hydrateAppUser: vi.fn(init.hydrateAppUser ?? (async () => {})),
  };
  const context: RouterContext = {
    session: {
      currentUser: () => world.user,
      hasAppUser: () => world.appUser,
      hydrateAppUser: () => world.hydrateAppUser(),
      signOut: () => world.signOut(),
    },
    onboarding: { response: () => world.response, fetch: () => world.fetch() },
    networkTimeoutMs: 50,
  };
  return { world, context };
}

async function start(path: string, context: RouterContext) {
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }), context);
  render(<RouterProvider router={router} />);
  await act(() => router.load());
  return router;
}

const path = (router: ReturnType<typeof createAppRouter>) => router.state.location.pathname;

beforeEach(() => {
  vi.spyOn(crash.crashReporter, "captureException").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  useGlobalDialogsStore.setState({ searchOpen: false, addProjectOpen: false });
  useOnboardingStore.setState({ response: null });
});
afterEach(() => vi.restoreAllMocks());

describe("route guards", () => {
  it.each([
    { name: "signed out, to the area", at: "/", world: {}, lands: "/login" },
    { name: "signed out, to a workspace", at: "/workspaces/w1", world: {}, lands: "/login" },
    { name: "signed out, at login", at: "/login", world: {}, lands: "/login" },
    { name: "completed", at: "/", world: { user: { uid: "u" }, response: done }, lands: "/" },
    { name: "completed, device settings", at: "/device-settings", world: { user: { uid: "u" }, response: done }, lands: "/device-settings" },
    { name: "signed in, at login", at: "/login", world: { user: { uid: "u" }, response: done }, lands: "/" },
    { name: "signed in, at register", at: "/register", world: { user: { uid: "u" } }, lands: "/onboarding/team" },
    { name: "incomplete, next claude", at: "/", world: { user: { uid: "u" }, response: incomplete("claude") }, lands: "/onboarding/claude" },
    { name: "incomplete, no next step", at: "/", world: { user: { uid: "u" }, response: incomplete(null) }, lands: "/onboarding/team" },
    { name: "incomplete, unknown next step", at: "/", world: { user: { uid: "u" }, response: incomplete("../settings") }, lands: "/onboarding/team" },
    { name: "no state, fetch finds completed", at: "/", world: { user: { uid: "u" }, fetched: done }, lands: "/" },
    { name: "no state, fetch finds device next", at: "/", world: { user: { uid: "u" }, fetched: incomplete("device") }, lands: "/onboarding/device" },
    { name: "no state, fetch finds nothing", at: "/", world: { user: { uid: "u" } }, lands: "/onboarding/team" },
  ])("$name: $at -> $lands", async ({ at, world: init, lands }) => {
    const { context } = fakeWorld(init);
    const router = await start(at, context);
    expect(path(router)).toBe(lands);
  });

  it("revalidates a held onboarding state in the background", async () => {
    const { world, context } = fakeWorld({ user: { uid: "u" }, response: done });
    world.fetch.mockImplementation(() => new Promise(() => {}));
    const router = await start("/", context);
    expect(world.fetch).toHaveBeenCalled();
    expect(path(router)).toBe("/");
  });

  it("loads a missing user record, signing out on 401 or 403 and going on otherwise", async () => {
    for (const [failure, lands, signedOut] of [
      ["hydrateAppUser: 401", "/login", true],
      ["GET /users/@me failed (403)", "/login", true],
      ["network down", "/", false],
      ["status 4031", "/", false],
    ] as const) {
      const { world, context } = fakeWorld({
        user: { uid: "u" },
        appUser: false,
        response: done,
        hydrateAppUser: async () => {
          throw new Error(failure);
        },
      });
      const router = await start("/", context);
      expect([failure, path(router), world.signOut.mock.calls.length > 0]).toEqual([failure, lands, signedOut]);
    }
  });

  it("does not wait forever on a cloud service that never answers", async () => {
    const { world, context } = fakeWorld({ user: { uid: "u" }, appUser: false, hydrateAppUser: () => new Promise(() => {}) });
    world.fetch.mockImplementation(() => new Promise(() => {}));
    const router = await start("/", context);
    expect(path(router)).toBe("/onboarding/team");
    expect(world.signOut).not.toHaveBeenCalled();
  });

  it("re-runs on revalidation: signing out inside the area moves to the login route", async () => {
    const { world, context } = fakeWorld({ user: { uid: "u" }, response: done });
    const router = await start("/device-settings", context);
    expect(path(router)).toBe("/device-settings");
    world.user = null;
    await act(() => router.invalidate());
    expect(path(router)).toBe("/login");
    world.user = { uid: "u2" };
    await act(() => router.invalidate());
    expect(path(router)).toBe("/");
  });
});

describe("error pages", () => {
  it("shows the not-found page for an unmatched address", async () => {
    await start("/nowhere/at/all", fakeWorld({}).context);
    expect(screen.getByRole("heading").textContent).toBe("Page not found");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Back to home"]);
  });

  it("shows the root error page for a settings panel that does not exist, and reports it once", async () => {
    await start("/?settings=billing", fakeWorld({ user: { uid: "u" }, response: done }).context);
    expect(screen.getByRole("heading").textContent).toBe("Something went wrong");
    expect(screen.getByText("500")).toBeTruthy();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Try again", "Back to home"]);
    expect(crash.crashReporter.captureException).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["user record: 401", "Session expired", ["Sign in again"]],
    ["denied (403)", "Access denied", ["Try again", "Back to home"]],
    ["upstream 404", "Not found", ["Try again", "Back to home"]],
  ])("a guard failing with %j shows %j", async (message, headline, buttons) => {
    const { context } = fakeWorld({ user: { uid: "u" }, response: done });
    context.session.signOut = async () => {
      throw new Error(message);
    };
    context.session.hasAppUser = () => false;
    context.session.hydrateAppUser = async () => {
      throw new Error("401");
    };
    await start("/", context);
    expect(screen.getByRole("heading").textContent).toBe(headline);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(buttons);
  });
});

describe("signed-in layout", () => {
  const key = (target: EventTarget, init: KeyboardEventInit) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => {
      target.dispatchEvent(event);
    });
    return event;
  };

  it("toggles search with Cmd/Ctrl+K and the editors' event, opens add-project with Cmd/Ctrl+N", async () => {
    await start("/", fakeWorld({ user: { uid: "u" }, response: done }).context);
    const open = () => useGlobalDialogsStore.getState();

    const first = key(document, { key: "k", metaKey: true });
    expect(first.defaultPrevented).toBe(true);
    expect(open().searchOpen).toBe(true);
    key(document, { key: "k", ctrlKey: true });
    expect(open().searchOpen).toBe(false);
    const shifted = key(document, { key: "K", metaKey: true, shiftKey: true });
    expect(shifted.defaultPrevented).toBe(false);
    key(document, { key: "k" });
    expect(open().searchOpen).toBe(false);
    act(() => {
      window.dispatchEvent(new Event("beck:cmd-k"));
    });
    expect(open().searchOpen).toBe(true);

    const n = key(window, { key: "n", ctrlKey: true });
    expect(n.defaultPrevented).toBe(true);
    expect(open().addProjectOpen).toBe(true);
  });

  it("leaves Control+K and Control+N inside a session terminal to the shell; Command still acts there", async () => {
    await start("/", fakeWorld({ user: { uid: "u" }, response: done }).context);
    const open = () => useGlobalDialogsStore.getState();
    const holder = document.createElement("div");
    holder.setAttribute(SESSION_TERMINAL_ATTR, "s1");
    const terminal = document.createElement("textarea");
    holder.append(terminal);
    document.body.append(holder);
    try {
      expect(key(terminal, { key: "k", ctrlKey: true }).defaultPrevented).toBe(false);
      expect(key(terminal, { key: "n", ctrlKey: true }).defaultPrevented).toBe(false);
      expect(open()).toMatchObject({ searchOpen: false, addProjectOpen: false });
      expect(key(terminal, { key: "k", metaKey: true }).defaultPrevented).toBe(true);
      expect(open().searchOpen).toBe(true);
    } finally {
      holder.remove();
    }
  });

  it("leaves for the next onboarding step as soon as onboarding turns incomplete", async () => {
    const { world, context } = fakeWorld({ user: { uid: "u" }, response: done });
    const router = await start("/", context);
    act(() => useOnboardingStore.setState({ response: done }));
    expect(path(router)).toBe("/");
    // The onboarding area's own guard reads the same state.
    world.response = incomplete("git");
    await act(async () => useOnboardingStore.setState({ response: incomplete("git") }));
    expect(path(router)).toBe("/onboarding/git");
  });
});

describe("onboarding guard", () => {
  const user = { uid: "u" };
  it.each([
    { name: "signed out", at: "/onboarding/team", world: {}, lands: "/login", loads: false },
    { name: "no state: loads it, any step may be opened", at: "/onboarding/git", world: { user, fetched: incomplete("team") }, lands: "/onboarding/git", loads: true },
    { name: "no state: loads it and finds onboarding completed", at: "/onboarding/welcome", world: { user, fetched: done }, lands: "/", loads: true },
    { name: "no state and none loaded", at: "/onboarding/welcome", world: { user }, lands: "/onboarding/welcome", loads: true },
    { name: "cached completed state, not reloaded", at: "/onboarding/welcome", world: { user, response: done }, lands: "/", loads: false },
    { name: "completed, the summary", at: "/onboarding/complete", world: { user, response: done }, lands: "/onboarding/complete", loads: false },
    { name: "completed, the team step with an invitation", at: "/onboarding/team?join=tok-1", world: { user, response: done }, lands: "/onboarding/team", loads: false },
    { name: "completed, the team step with an empty join", at: "/onboarding/team?join=", world: { user, response: done }, lands: "/", loads: false },
    { name: "completed, another step's invitation", at: "/onboarding/device?join=tok-1", world: { user, response: done }, lands: "/", loads: false },
    { name: "incomplete, not forced onto the current step", at: "/onboarding/welcome", world: { user, response: incomplete("device") }, lands: "/onboarding/welcome", loads: false },
  ])("$name: $at -> $lands", async ({ at, world: init, lands, loads }) => {
    const { world, context } = fakeWorld(init);
    const router = await start(at, context);
    expect(path(router)).toBe(lands);
    // On "/" the signed-in guard revalidates the state itself; elsewhere only a missing state is loaded.
    if (lands !== "/") expect(world.fetch.mock.calls.length > 0).toBe(loads);
  });

  it("does not wait forever for the onboarding state", async () => {
    const { world, context } = fakeWorld({ user });
    world.fetch.mockImplementation(() => new Promise(() => {}));
    const router = await start("/onboarding/welcome", context);
    expect(path(router)).toBe("/onboarding/welcome");
  });
});
