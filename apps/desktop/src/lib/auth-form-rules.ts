// Field rules of the sign-in screens and the texts of the identity service's error codes.
import { z } from "zod";

export const nameSchema = z
  .string()
  .transform((s) => s.trim())
  .pipe(z.string().min(1, "Full name is required").max(80, "Full name is too long"));

export const emailSchema = z.string().min(1, "Email is required").pipe(z.email("Enter a valid email address"));

export const passwordSchema = z.string().min(8, "Password must be at least 8 characters");

/** The confirmation field's rule, against the password field's current value. */
export const confirmPasswordSchema = (password: () => string) =>
  z.string().refine((v) => v === password(), "Passwords do not match");

const WRONG_CREDENTIALS = "Incorrect password. Try again.";

const MESSAGES: Record<string, string> = {
  "auth/invalid-email": "Enter a valid email address.",
  "auth/user-not-found": "We couldn't find an account with that email.",
  "auth/wrong-password": WRONG_CREDENTIALS,
  // Projects with e-mail enumeration protection answer a wrong password (and an unknown account)
  // with these instead of "auth/wrong-password".
  "auth/invalid-credential": WRONG_CREDENTIALS,
  "auth/invalid-login-credentials": WRONG_CREDENTIALS,
  "auth/email-already-in-use": "An account with that email already exists.",
  "auth/weak-password": "Password too weak \u2014 use at least 8 characters.",
  "auth/too-many-requests": "Too many attempts. Try again in a moment.",
  "auth/network-request-failed": "Network error \u2014 check your connection.",
  "auth/user-disabled": "This account has been disabled.",
  "auth/popup-closed-by-user": "Sign-in was cancelled.",
};

export const DEFAULT_IDENTITY_ERROR = "Something went wrong. Try again.";

export function identityErrorMessage(code: string | null | undefined): string {
  return (code && Object.hasOwn(MESSAGES, code) ? MESSAGES[code] : undefined) ?? DEFAULT_IDENTITY_ERROR;
}

/** The `code` an identity failure carries, or "" when it has none. */
export function errorCode(e: unknown): string {
  const code = (e as { code?: unknown } | null)?.code;
  return typeof code === "string" ? code : "";
}
