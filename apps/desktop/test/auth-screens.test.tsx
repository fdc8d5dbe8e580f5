// The sign-in screens: field rules, what is sent, and the texts of identity error codes.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { identityErrorMessage } from "../src/lib/auth-form-rules";
import type { RouterContext } from "../src/routes/context";
import { createAppRouter } from "../src/routes/router";
import { useAuthStore } from "../src/stores/auth";

const context: RouterContext = {
  session: { currentUser: () => null, hasAppUser: () => false, hydrateAppUser: async () => {}, signOut: async () => {} },
  onboarding: { response: () => null, fetch: async () => {} },
  networkTimeoutMs: 50,
};

async function open(path: string) {
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }), context);
  render(<RouterProvider router={router} />);
  await act(() => router.load());
  return router;
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const submit = async (name: string) => {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
  });
};
const codeError = (code?: string) => Object.assign(new Error("identity"), code === undefined ? {} : { code });

let actions: Record<"signInEmail" | "registerEmail" | "sendPasswordReset" | "signInGoogle", Mock<(...args: any[]) => Promise<void>>>;
beforeEach(() => {
  actions = {
    signInEmail: vi.fn(async () => {}),
    registerEmail: vi.fn(async () => {}),
    sendPasswordReset: vi.fn(async () => {}),
    signInGoogle: vi.fn(async () => {}),
  };
  useAuthStore.setState(actions);
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("identityErrorMessage", () => {
  it.each([
    ["auth/invalid-email", "Enter a valid email address."],
    ["auth/user-not-found", "We couldn't find an account with that email."],
    ["auth/wrong-password", "Incorrect password. Try again."],
    ["auth/invalid-credential", "Incorrect password. Try again."],
    ["auth/email-already-in-use", "An account with that email already exists."],
    ["auth/weak-password", "Password too weak \u2014 use at least 8 characters."],
    ["auth/too-many-requests", "Too many attempts. Try again in a moment."],
    ["auth/network-request-failed", "Network error \u2014 check your connection."],
    ["auth/user-disabled", "This account has been disabled."],
    ["auth/popup-closed-by-user", "Sign-in was cancelled."],
    ["auth/operation-not-allowed", "Something went wrong. Try again."],
    ["", "Something went wrong. Try again."],
    ["toString", "Something went wrong. Try again."],
  ])("%s", (code, text) => expect(identityErrorMessage(code)).toBe(text));
});

describe("login form", () => {
  it("shows every field's message at once and sends nothing for a 7-character password", async () => {
    await open("/login");
    await submit("Sign In");
    expect(screen.getByText("Email is required")).toBeTruthy();
    type("Email", "someone@example.com");
    type("Password", "1234567");
    await submit("Sign In");
    expect(screen.getByText("Password must be at least 8 characters")).toBeTruthy();
    expect(field("Password").getAttribute("aria-invalid")).toBe("true");
    expect(field("Password").getAttribute("aria-describedby")).toBe("password-error");
    expect(actions.signInEmail).not.toHaveBeenCalled();
  });

  it("signs in, and turns a failure's code into the form error, keeping the fields", async () => {
    await open("/login");
    type("Email", "someone@example.com");
    type("Password", "correct-horse");
    actions.signInEmail.mockRejectedValueOnce(codeError("auth/wrong-password"));
    await submit("Sign In");
    expect(actions.signInEmail).toHaveBeenCalledWith("someone@example.com", "correct-horse");
    expect(screen.getByRole("alert").textContent).toBe("Incorrect password. Try again.");
    expect(field("Email").value).toBe("someone@example.com");
    actions.signInEmail.mockRejectedValueOnce(codeError());
    await submit("Sign In");
    expect(screen.getByRole("alert").textContent).toBe("Something went wrong. Try again.");
  });

  it("validates a field when it loses focus, and on every change from then on", async () => {
    await open("/login");
    type("Email", "not-an-address");
    expect(screen.queryByText("Enter a valid email address")).toBeNull();
    fireEvent.blur(field("Email"));
    expect(screen.getByText("Enter a valid email address")).toBeTruthy();
    type("Email", "ok@example.com");
    expect(screen.queryByText("Enter a valid email address")).toBeNull();
  });

  it.each([
    { name: "an identity code", error: codeError("auth/network-request-failed"), text: "Network error \u2014 check your connection." },
    { name: "a plain failure", error: "shell.open: no browser", text: "shell.open: no browser" },
    { name: "an empty failure", error: new Error(""), text: "Something went wrong. Try again." },
  ])("browser sign-in failure with $name", async ({ error, text }) => {
    await open("/login");
    actions.signInGoogle.mockRejectedValueOnce(error);
    await submit("Continue with Google");
    expect(screen.getByRole("alert").textContent).toBe(text);
  });
});

describe("registration form", () => {
  async function fill(name: string, password = "correct-horse", confirm = password) {
    await open("/register");
    type("Full Name", name);
    type("Email", "new@example.com");
    type("Password", password);
    type("Confirm Password", confirm);
    await submit("Create Account");
  }

  it("accepts a name of 80 characters with spaces around it and sends it trimmed", async () => {
    const name = "n".repeat(80);
    await fill(`  ${name}  `);
    expect(actions.registerEmail).toHaveBeenCalledWith("new@example.com", "correct-horse", name);
  });

  it.each([
    { name: "n".repeat(81), text: "Full name is too long" },
    { name: "   ", text: "Full name is required" },
  ])("refuses the name $text", async ({ name, text }) => {
    await fill(name);
    expect(screen.getByText(text)).toBeTruthy();
    expect(actions.registerEmail).not.toHaveBeenCalled();
  });

  it("checks the confirmation against the password as it is now", async () => {
    await fill("Ada", "correct-horse", "correct-horsf");
    expect(screen.getByText("Passwords do not match").id).toBe("confirm-error");
    type("Password", "correct-horsf");
    expect(screen.queryByText("Passwords do not match")).toBeNull();
    expect(actions.registerEmail).not.toHaveBeenCalled();
  });

  it("shows the text of an address already in use", async () => {
    actions.registerEmail.mockRejectedValueOnce(codeError("auth/email-already-in-use"));
    await fill("Ada");
    expect(screen.getByRole("alert").textContent).toBe("An account with that email already exists.");
  });
});

describe("password reset form", () => {
  it("shows the sent notice only after the request was accepted; a second submission first hides it", async () => {
    await open("/forgot-password");
    expect(screen.queryByRole("link", { name: "Register" })).toBeNull();
    type("Email", "someone@example.com");
    let accept!: () => void;
    actions.sendPasswordReset.mockImplementationOnce(() => new Promise<void>((r) => (accept = r)));
    await submit("Send Reset Link");
    expect(screen.queryByText("Reset link sent. Check your inbox.")).toBeNull();
    await act(async () => accept());
    expect(screen.getByText("Reset link sent. Check your inbox.")).toBeTruthy();
    actions.sendPasswordReset.mockRejectedValueOnce(codeError("auth/user-not-found"));
    await submit("Send Reset Link");
    expect(screen.queryByText("Reset link sent. Check your inbox.")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("We couldn't find an account with that email.");
  });
});
