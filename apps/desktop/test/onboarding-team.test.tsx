// The team step in the app's router: the debounced availability check, late replies, a failed
// check, invitation rows, a join token arriving while the create tab is open, and the pending
// invitation taken once. The cloud calls are the test's own.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RouterContext } from "../src/routes/context";
import { createAppRouter } from "../src/routes/router";
import { PENDING_INVITE_KEY } from "../src/lib/deep-link";
import { useOnboardingStore, type OnboardingResponse } from "../src/stores/onboarding";

const api = vi.hoisted(() => ({
  checkSlugAvailable: vi.fn(),
  createTeam: vi.fn(),
  createInvite: vi.fn(),
  acceptInvite: vi.fn(),
}));
vi.mock("../src/lib/api", async (importActual) => ({ ...(await importActual<object>()), ...api }));
const { SlugTakenError } = await import("../src/lib/api");

const teamStep: OnboardingResponse = {
  completed: false,
  nextStep: "team",
  steps: { team: { satisfied: false }, device: { satisfied: false }, claude: { satisfied: false }, git: { satisfied: false } },
};

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

async function start(path: string) {
  const context: RouterContext = {
    session: { currentUser: () => ({ uid: "u" }), hasAppUser: () => true, hydrateAppUser: async () => {}, signOut: async () => {} },
    onboarding: { response: () => teamStep, fetch: async () => {} },
    networkTimeoutMs: 50,
  };
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }), context);
  render(<RouterProvider router={router} />);
  await act(() => router.load());
  return router;
}

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const createButton = () => screen.getByRole("button", { name: "Create Team" }) as HTMLButtonElement;
const slugStatus = () => document.querySelector("[data-slot=slug-status]")!.textContent;

beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  useOnboardingStore.setState({ response: teamStep, fetch: async () => {} });
  sessionStorage.clear();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("create tab", () => {
  it("checks the slug once, 400 ms after the last keystroke", async () => {
    api.checkSlugAvailable.mockResolvedValue({ available: true });
    await start("/onboarding/team");
    for (const name of ["A", "Ac", "Acm", "Acme", "Acme E", "Acme En", "Acme Eng"]) {
      type("Team Name", name);
      await wait(150);
    }
    expect(slugStatus()).toBe("Checking availability…");
    await wait(249);
    expect(api.checkSlugAvailable).not.toHaveBeenCalled();
    await wait(1);
    expect(api.checkSlugAvailable.mock.calls).toEqual([["acme-eng"]]);
    expect(slugStatus()).toBe("Available");
    expect(createButton().disabled).toBe(false);
  });

  it("ignores a late reply for a slug no longer in the field", async () => {
    const old = deferred<{ available: boolean }>();
    api.checkSlugAvailable.mockReturnValueOnce(old.promise).mockResolvedValueOnce({ available: true });
    await start("/onboarding/team");
    type("Team Name", "Acme");
    await wait(400);
    expect(api.checkSlugAvailable).toHaveBeenLastCalledWith("acme");
    type("Team URL", "Acme-Labs");
    expect((screen.getByLabelText("Team URL") as HTMLInputElement).value).toBe("acme-labs");
    await act(async () => old.resolve({ available: false }));
    expect(slugStatus()).toBe("Checking availability…");
    await wait(400);
    expect(slugStatus()).toBe("Available");
    // The slug no longer follows the name once edited.
    type("Team Name", "Something Else");
    expect((screen.getByLabelText("Team URL") as HTMLInputElement).value).toBe("acme-labs");
  });

  it("a failed check leaves Create Team enabled; a taken slug then comes back from the creation", async () => {
    api.checkSlugAvailable.mockRejectedValue(new Error("checkSlugAvailable 503"));
    api.createTeam.mockRejectedValue(new SlugTakenError());
    await start("/onboarding/team");
    type("Team Name", "Acme");
    await wait(400);
    expect(slugStatus()).toBe("");
    expect(createButton().disabled).toBe(false);
    await act(async () => fireEvent.click(createButton()));
    expect(api.createTeam).toHaveBeenCalledWith("Acme", "acme");
    expect(slugStatus()).toBe("This URL is already taken");
    expect(document.activeElement).toBe(screen.getByLabelText("Team URL"));
  });

  it("an invalid invitation row keeps Create Team disabled until it is fixed or removed", async () => {
    api.checkSlugAvailable.mockResolvedValue({ available: true });
    await start("/onboarding/team");
    type("Team Name", "Acme");
    await wait(400);
    type("Invite e-mail 1", "name@");
    expect(createButton().disabled).toBe(true);
    type("Invite e-mail 1", "name@example.com");
    expect(createButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "+ Add another" }));
    type("Invite e-mail 2", "other@");
    expect(createButton().disabled).toBe(true);
    fireEvent.click(screen.getAllByRole("button", { name: "Remove" })[1]!);
    expect(screen.queryByLabelText("Invite e-mail 2")).toBeNull();
    expect(createButton().disabled).toBe(false);
  });

  it.each([
    ["a one-character slug", "a", "Use kebab-case (2+ chars)"],
    ["symbols only", "@@@", ""],
  ])("%s", async (_what, name, status) => {
    await start("/onboarding/team");
    type("Team Name", name);
    await wait(400);
    expect(slugStatus()).toBe(status);
    expect(api.checkSlugAvailable).not.toHaveBeenCalled();
    expect(createButton().disabled).toBe(true);
  });
});

describe("join tab", () => {
  it("a token arriving while the create tab is open selects the join tab with the token filled in", async () => {
    const router = await start("/onboarding/team");
    expect(screen.getByRole("tab", { name: "Create Team" }).getAttribute("aria-selected")).toBe("true");
    await act(() => router.navigate({ to: "/onboarding/team", search: { join: "tok-1" } }));
    expect(screen.getByRole("tab", { name: "Join Team" }).getAttribute("aria-selected")).toBe("true");
    expect((screen.getByLabelText("Invite Link or Team URL") as HTMLInputElement).value).toBe("tok-1");
    // The user's own choice holds until a token arrives again, which replaces the typed value.
    type("Invite Link or Team URL", "typed");
    fireEvent.click(screen.getByRole("tab", { name: "Create Team" }));
    await act(() => router.navigate({ to: "/onboarding/team", search: { join: "tok-2" } }));
    expect((screen.getByLabelText("Invite Link or Team URL") as HTMLInputElement).value).toBe("tok-2");
  });

  it("takes the pending invitation once, into the address", async () => {
    sessionStorage.setItem(PENDING_INVITE_KEY, "pending-tok");
    const router = await start("/onboarding/team");
    await vi.waitFor(() => expect(router.state.location.search).toEqual({ join: "pending-tok" }));
    expect(sessionStorage.getItem(PENDING_INVITE_KEY)).toBeNull();
    expect((screen.getByLabelText("Invite Link or Team URL") as HTMLInputElement).value).toBe("pending-tok");
    // The redirect replaced the history entry.
    expect(router.history.length).toBe(1);
  });

  it("joins with the token of a pasted link and names a failure", async () => {
    api.acceptInvite.mockRejectedValueOnce(new (await import("../src/lib/api")).InviteNotFoundError());
    await start("/onboarding/team?join=x");
    type("Invite Link or Team URL", "https://quillbeck.dev/teams/acme");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Join Team" })));
    expect(api.acceptInvite).not.toHaveBeenCalled();
    type("Invite Link or Team URL", " https://quillbeck.dev/invite/abc123 ");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Join Team" })));
    expect(api.acceptInvite).toHaveBeenCalledWith("abc123");
    expect(screen.getByRole("alert").textContent).toBe("This invitation is invalid or has expired.");
    type("Invite Link or Team URL", "   ");
    expect((screen.getByRole("button", { name: "Join Team" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
