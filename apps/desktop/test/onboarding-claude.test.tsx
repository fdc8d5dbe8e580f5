// The Claude step in the app's router and the Claude settings panel, against the bridge test double
// (the three Claude commands, scripted per case) and the cloud stand-in over real HTTP with
// emulator users.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { Toaster } from "@quillbeck/ui";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call, fail, signInAs, signUp, type Account } from "./stores/cloud-stack";

vi.mock("../src/lib/identity", async () => {
  const stack = await import("./stores/cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import { ClaudeSettingsPanel } from "../src/components/settings/claude-settings-panel";
import { storeRouterContext } from "../src/routes/context";
import { createAppRouter } from "../src/routes/router";
import { hydrateAppUser, PREFERENCE_FLUSH_MS, useAuthStore } from "../src/stores/auth";
import { useClaudeSetupStore, type ClaudeLocalStatus } from "../src/stores/claude-setup";
import { useOnboardingStore } from "../src/stores/onboarding";

const TIMED_OUT = "Claude authentication timed out. Please try again.";
const INSTALL_FAILED = "Claude install failed: bash: no job control in this shell\ncurl: (6) Could not resolve host";
const SAVE_FAILED = "Failed to save your preferences. Please try again.";
const MISSING: ClaudeLocalStatus = { installed: false, version: null, path: null };
const INSTALLED: ClaudeLocalStatus = { installed: true, version: "2.1.4", path: "/home/me/.local/bin/claude" };
const token = () => `sk-ant-oat01-${Math.random().toString(36).slice(2)}`;

/** One answer per call, the last one repeated; a string starting with "!" rejects with the rest. */
type Script<T> = (T | `!${string}`)[];
const scripted =
  <T,>(answers: Script<T>) =>
  () => {
    const answer = answers.length > 1 ? answers.shift()! : answers[0]!;
    if (typeof answer === "string" && answer.startsWith("!")) throw answer.slice(1);
    return typeof answer === "function" ? (answer as () => T)() : answer;
  };

interface Natives {
  detect?: Script<ClaudeLocalStatus>;
  install?: Script<ClaudeLocalStatus>;
  signIn?: Script<string | (() => string)>;
}

let bridge: BridgeDouble;
let account: Account;

function installNatives({ detect = [MISSING], install = [INSTALLED], signIn = [token] }: Natives = {}) {
  bridge?.uninstall();
  bridge = installBridgeDouble({
    commands: {
      get_machine_fingerprint: () => "a".repeat(64),
      claude_detect_local: scripted(detect),
      claude_install: scripted(install),
      claude_auth_login: scripted(signIn as Script<string>),
    },
  });
}

const nativeCalls = () => {
  const count = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).length;
  return { detect: count("claude_detect_local"), install: count("claude_install"), signIn: count("claude_auth_login") };
};

/** A new emulator user, seeded past the team and device steps (and more when asked). */
async function seedUser(user: Record<string, unknown> = {}, onboarding: Record<string, boolean> = {}) {
  account = await signUp();
  await call("POST", "/__test/seed", {
    user: { id: account.uid, email: account.email, onboarding: { team: true, device: true, ...onboarding }, ...user },
  });
  await signInAs(account);
  await hydrateAppUser();
  await useOnboardingStore.getState().fetch();
}

async function start(path = "/onboarding/claude", strict = false) {
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }), storeRouterContext());
  const tree = <RouterProvider router={router} />;
  render(strict ? <StrictMode>{tree}</StrictMode> : tree);
  await act(() => router.load());
  return router;
}

/** Lets the store's calls and the effects they trigger run out. */
const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));

const title = () => screen.getByRole("heading", { level: 1 }).textContent;
const rows = () =>
  [...document.querySelectorAll("[data-slot=step-row]")].map(
    (row) =>
      `${row.getAttribute("data-state")} ${row.querySelector("[data-slot=step-label]")!.textContent}: ${row.querySelector("[data-slot=step-subtitle]")!.textContent}`,
  );
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const buttons = () => screen.getAllByRole("button").map((b) => b.textContent);

/** Every PATCH body the app sends to "/users/@me". */
function recordPatches(): { bodies: unknown[]; stop(): void } {
  const real = globalThis.fetch;
  const bodies: unknown[] = [];
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input);
    if (init?.method === "PATCH" && url.endsWith("/users/@me")) bodies.push(JSON.parse(String(init.body)));
    return real(input, init);
  }) as typeof fetch;
  return { bodies, stop: () => void (globalThis.fetch = real) };
}

beforeEach(() => {
  useClaudeSetupStore.setState({ localStatus: null, installing: false, authStatus: "idle", error: null });
  useOnboardingStore.setState({ response: null, fetchedAt: null, userId: null, loading: false, error: null });
  installNatives();
});
afterEach(async () => {
  cleanup();
  bridge.uninstall();
  await call("DELETE", "/__test/fail");
});

const READY_ROWS = [
  "done Install Claude CLI: v2.1.4 installed",
  "done Authenticate with Anthropic: OAuth completed",
  "done Store API token: Saved to Quillbeck securely",
];

describe("starting situations", () => {
  interface Case {
    name: string;
    natives: Natives;
    seed?: Record<string, unknown>;
    title: string;
    rows: string[];
    alert: string | null;
    calls: ReturnType<typeof nativeCalls>;
    /** A click on "Retry" and what follows it. */
    retry?: { title: string; alert: string | null; calls: ReturnType<typeof nativeCalls> };
  }
  const cases: Case[] = [
    {
      name: "tool missing: installs, signs in, then the ready view",
      natives: {},
      title: "Claude is ready",
      rows: READY_ROWS,
      alert: null,
      calls: { detect: 1, install: 1, signIn: 1 },
    },
    {
      name: "the installer succeeds but the tool is still missing: waits, no second install",
      natives: { install: [MISSING] },
      title: "Setting up Claude CLI",
      rows: [
        "active Install Claude CLI: Waiting to install…",
        "queued Authenticate with Anthropic: Starting authentication…",
        "queued Store API token: Saves credentials to Quillbeck",
      ],
      alert: null,
      calls: { detect: 1, install: 1, signIn: 0 },
    },
    {
      name: "a token in the cloud and the tool installed: the ready view without a sign-in",
      natives: { detect: [INSTALLED] },
      seed: { claudeSetupToken: token() },
      title: "Claude is ready",
      rows: READY_ROWS,
      alert: null,
      calls: { detect: 1, install: 0, signIn: 0 },
    },
    {
      name: "a token in the cloud, the tool missing: installs, then the ready view without a sign-in",
      natives: {},
      seed: { claudeSetupToken: token() },
      title: "Claude is ready",
      rows: READY_ROWS,
      alert: null,
      calls: { detect: 1, install: 1, signIn: 0 },
    },
    {
      name: "the install fails: its text as it comes; Retry installs again",
      natives: { install: [`!${INSTALL_FAILED}`, INSTALLED] },
      title: "Setting up Claude CLI",
      rows: [
        "active Install Claude CLI: Waiting to install…",
        "queued Authenticate with Anthropic: Starting authentication…",
        "queued Store API token: Saves credentials to Quillbeck",
      ],
      alert: INSTALL_FAILED,
      calls: { detect: 1, install: 1, signIn: 0 },
      retry: { title: "Claude is ready", alert: null, calls: { detect: 1, install: 2, signIn: 1 } },
    },
    {
      name: "the sign-in times out: Retry signs in again and the step reloads its state",
      natives: { detect: [INSTALLED], signIn: [`!${TIMED_OUT}`, token] },
      title: "Setting up Claude CLI",
      rows: [
        "done Install Claude CLI: v2.1.4 installed",
        "active Authenticate with Anthropic: Starting authentication…",
        "queued Store API token: Saves credentials to Quillbeck",
      ],
      alert: TIMED_OUT,
      calls: { detect: 1, install: 0, signIn: 1 },
      retry: { title: "Claude is ready", alert: null, calls: { detect: 1, install: 0, signIn: 2 } },
    },
    {
      name: "detection fails: the alert and Retry; detected again, the installation starts",
      natives: { detect: ["!detect task failed", MISSING], install: [MISSING] },
      title: "Setting up Claude CLI",
      rows: [],
      alert: "detect task failed",
      calls: { detect: 1, install: 0, signIn: 0 },
      retry: { title: "Setting up Claude CLI", alert: null, calls: { detect: 2, install: 1, signIn: 0 } },
    },
  ];

  it.each(cases)("$name", async (c) => {
    installNatives(c.natives);
    await seedUser(c.seed);
    await start();
    await settle();
    expect({ title: title(), rows: rows(), alert: alertText(), calls: nativeCalls() }).toEqual({
      title: c.title,
      rows: c.rows,
      alert: c.alert,
      calls: c.calls,
    });
    if (c.alert !== null) expect(buttons()).toContain("Retry");
    if (!c.retry) return;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    await settle();
    expect({ title: title(), alert: alertText(), calls: nativeCalls() }).toEqual(c.retry);
    if (c.retry.title === "Claude is ready") {
      await vi.waitFor(() => expect(useOnboardingStore.getState().response?.steps?.claude?.satisfied).toBe(true));
    }
  });

  it("the detecting view while detection runs", async () => {
    let answer!: (s: ClaudeLocalStatus) => void;
    installNatives();
    await seedUser();
    bridge.handle("claude_detect_local", () => new Promise<ClaudeLocalStatus>((r) => (answer = r)));
    await start();
    expect(title()).toBe("Setting up Claude CLI");
    expect(screen.getByText("Checking if Claude CLI is installed on this device…")).toBeTruthy();
    expect(screen.getByText("Detecting Claude CLI…")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    await act(async () => answer(INSTALLED));
  });

  it("while the browser sign-in runs: the call-out, Re-authenticate, and each retry signs in again", async () => {
    const pending: ((t: string) => void)[] = [];
    installNatives({ detect: [INSTALLED] });
    bridge.handle("claude_auth_login", () => new Promise<string>((r) => pending.push(r)));
    await seedUser();
    await start();
    await settle();
    expect(rows()[1]).toBe("active Authenticate with Anthropic: Waiting for browser sign-in…");
    const callout = document.querySelector<HTMLElement>("[data-slot=sign-in-callout]")!;
    expect(within(callout).getByText("Complete sign-in in your browser")).toBeTruthy();
    expect(buttons()).toEqual(expect.arrayContaining(["Back", "Skip for now", "Re-authenticate"]));
    await act(async () => fireEvent.click(within(callout).getByRole("button", { name: "Closed the browser? Click to retry" })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Re-authenticate" })));
    expect(nativeCalls().signIn).toBe(3);
    await act(async () => pending.at(-1)!(token()));
    await settle();
    expect(title()).toBe("Claude is ready");
    for (const resolve of pending.slice(0, -1)) resolve(token());
    await settle();
  });

  it("under StrictMode one showing starts exactly one installer and one sign-in", async () => {
    installNatives();
    await seedUser();
    await start("/onboarding/claude", true);
    // Under load the automatic steps take a while: wait for them, then check none ran twice.
    await vi.waitFor(() => expect(nativeCalls()).toEqual({ detect: 1, install: 1, signIn: 1 }), { timeout: 10_000 });
    await settle();
    expect(title()).toBe("Claude is ready");
    expect(nativeCalls()).toEqual({ detect: 1, install: 1, signIn: 1 });
  }, 20_000);
});

describe("moving on", () => {
  const pick = async (label: RegExp) => {
    await userEvent.click(screen.getByRole("combobox", { name: "Default model" }));
    await userEvent.click(screen.getByRole("option", { name: label }));
  };

  it.each([
    ["a named next step", {}, "/onboarding/git"],
    ["no next step", { git: true }, "/onboarding/complete"],
  ])("Continue saves the model and goes on: %s", async (_what, onboarding, route) => {
    installNatives({ detect: [INSTALLED] });
    await seedUser({}, onboarding);
    const router = await start();
    await vi.waitFor(() => expect(useOnboardingStore.getState().response?.steps?.claude?.satisfied).toBe(true));
    await settle();
    await pick(/Claude Haiku 4\.5/);
    const patches = recordPatches();
    try {
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Continue" })));
      await settle();
    } finally {
      patches.stop();
    }
    expect(patches.bodies).toEqual([{ defaultClaudeModel: "claude-haiku-4-5" }]);
    // The next step's screen is a lazy chunk: under load it can take a while to arrive.
    await vi.waitFor(() => expect(router.state.location.pathname).toBe(route), { timeout: 10_000 });
    expect(useAuthStore.getState().appUser?.defaultClaudeModel).toBe("claude-haiku-4-5");
  });

  it("a failed save shows its text under the picker and leaves the user on the step", async () => {
    installNatives({ detect: [INSTALLED] });
    await seedUser({ claudeSetupToken: token() });
    const router = await start();
    await settle();
    await fail("PATCH", "/users/@me", 500);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Continue" })));
    await settle();
    const body = document.querySelector<HTMLElement>("[data-slot=claude-authenticated]")!;
    expect(within(body).getByRole("alert").textContent).toBe(SAVE_FAILED);
    expect(screen.getByRole("button", { name: "Continue" })).toHaveProperty("disabled", false);
    expect(router.state.location.pathname).toBe("/onboarding/claude");
  });

  it("a saved model the list does not hold stays selected and is sent back unchanged", async () => {
    installNatives({ detect: [INSTALLED] });
    await seedUser({ claudeSetupToken: token(), defaultClaudeModel: "claude-retired-3" });
    await start();
    await settle();
    expect(screen.getByRole("combobox", { name: "Default model" }).textContent).toBe("claude-retired-3");
    const patches = recordPatches();
    try {
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Continue" })));
      await settle();
    } finally {
      patches.stop();
    }
    expect(patches.bodies).toEqual([{ defaultClaudeModel: "claude-retired-3" }]);
  });

  it("a next step the application does not know goes to the current step's route", async () => {
    installNatives({ detect: [INSTALLED] });
    await seedUser({ claudeSetupToken: token() });
    const router = await start();
    await settle();
    const { response } = useOnboardingStore.getState();
    const weird = { ...response!, nextStep: "billing" as never, steps: { ...response!.steps, claude: { satisfied: true } } };
    useOnboardingStore.setState({ fetch: async () => useOnboardingStore.setState({ response: weird }) });
    try {
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Continue" })));
      await settle();
    } finally {
      useOnboardingStore.setState({ fetch: useOnboardingStore.getInitialState().fetch });
    }
    expect(router.state.location.pathname).toBe("/onboarding/git");
  });

  it("Skip for now stays on the step while it is unsatisfied; Back goes to the device step", async () => {
    installNatives({ detect: [INSTALLED], signIn: [`!${TIMED_OUT}`] });
    await seedUser();
    const router = await start();
    await settle();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Skip for now" })));
    await settle();
    expect(router.state.location.pathname).toBe("/onboarding/claude");
    expect(title()).toBe("Setting up Claude CLI");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Back" })));
    await settle();
    expect(router.state.location.pathname).toBe("/onboarding/device");
  });
});

describe("settings panel", () => {
  async function showPanel() {
    render(
      <>
        <ClaudeSettingsPanel />
        <Toaster />
      </>,
    );
    await settle();
  }
  const status = () => document.querySelector("[data-slot=claude-status-card] dd")!.textContent;
  const modelShown = () => screen.getByRole("combobox", { name: "Default Model" }).textContent;
  const me = () => call("GET", "/users/@me", undefined, account);

  it("without a token: not authenticated and no re-authenticate button; detects the tool once", async () => {
    installNatives({ detect: [INSTALLED] });
    await seedUser();
    await showPanel();
    expect(status()).toBe("Not authenticated");
    expect(screen.queryByRole("button", { name: /Re-authenticate/ })).toBeNull();
    expect(screen.getByText(INSTALLED.path!)).toBeTruthy();
    expect(screen.getByText(account.email)).toBeTruthy();
    cleanup();
    await showPanel();
    expect(nativeCalls().detect).toBe(1);
  });

  it("during a sign-in the button reads Authenticating… and is disabled; a failure is a toast", async () => {
    let fail!: (e: string) => void;
    installNatives({ detect: [INSTALLED] });
    bridge.handle("claude_auth_login", () => new Promise<string>((_, reject) => (fail = reject)));
    await seedUser({ claudeSetupToken: token() });
    await showPanel();
    expect(status()).toBe("Authenticated");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Re-authenticate Claude" })));
    const busy = screen.getByRole("button", { name: "Authenticating…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(busy.querySelector("[data-slot=spinner]")).not.toBeNull();
    await act(async () => fail(TIMED_OUT));
    await settle();
    expect(await screen.findByText(TIMED_OUT)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Re-authenticate Claude" })).toHaveProperty("disabled", false);
  });

  it("a model change shows at once and reaches the cloud service as a preference", async () => {
    installNatives({ detect: [INSTALLED] });
    await seedUser({ claudeSetupToken: token() });
    await showPanel();
    await userEvent.click(screen.getByRole("combobox", { name: "Default Model" }));
    await userEvent.click(screen.getByRole("option", { name: /Claude Opus 5/ }));
    expect(modelShown()).toBe("Claude Opus 5");
    await act(() => new Promise((r) => setTimeout(r, PREFERENCE_FLUSH_MS + 200)));
    expect((await me()).preferences).toMatchObject({ defaultClaudeModel: "claude-opus-5" });
  });

  it.each([
    ["the preference", { preferences: { defaultClaudeModel: "claude-opus-4-8" }, defaultClaudeModel: "claude-haiku-4-5" }, "Claude Opus 4.8"],
    ["the model saved during onboarding", { defaultClaudeModel: "claude-haiku-4-5" }, "Claude Haiku 4.5"],
    ["neither: the recommended model", {}, "Claude Sonnet 5"],
  ])("the model shown is %s", async (_what, user, shown) => {
    installNatives({ detect: [INSTALLED] });
    await seedUser(user);
    await showPanel();
    expect(modelShown()).toBe(shown);
  });
});
