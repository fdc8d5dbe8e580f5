// "/login": e-mail and password, or the browser sign-in. Success does not navigate: the change of
// the signed-in user re-runs the guards, which take the user on.
import { Button, useField } from "@quillbeck/ui";
import { useState, type FormEvent } from "react";
import { emailSchema, errorCode, identityErrorMessage, passwordSchema, DEFAULT_IDENTITY_ERROR } from "../../lib/auth-form-rules";
import { createLogger } from "../../lib/logger";
import { useAuthStore } from "../../stores/auth";
import { AuthLink, FooterLine, FormError, FormField, OrContinueWith, SocialButton } from "./form-parts";

const log = createLogger("login");

export function LoginForm() {
  const email = useField("", emailSchema);
  const password = useField("", passwordSchema);
  const [formError, setFormError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [googleBusy, setGoogleBusy] = useState(false);

  async function onSubmit(e: FormEvent) {
    e.preventDefault();
    setFormError(null);
    email.setTouched(true);
    password.setTouched(true);
    const ok = [email.validate(), password.validate()].every(Boolean);
    if (!ok) return;
    setSubmitting(true);
    try {
      await useAuthStore.getState().signInEmail(email.value, password.value);
    } catch (err) {
      setFormError(identityErrorMessage(errorCode(err)));
    } finally {
      setSubmitting(false);
    }
  }

  async function onGoogle() {
    setFormError(null);
    setGoogleBusy(true);
    try {
      await useAuthStore.getState().signInGoogle();
    } catch (err) {
      log.error("browser sign-in failed:", err);
      const code = errorCode(err);
      const message = err instanceof Error ? err.message : typeof err === "string" ? err : "";
      setFormError(code ? identityErrorMessage(code) : message || DEFAULT_IDENTITY_ERROR);
    } finally {
      setGoogleBusy(false);
    }
  }

  return (
    <form noValidate onSubmit={onSubmit} data-form="login">
      <FormError message={formError} />
      <div className="flex flex-col gap-4">
        <FormField id="email" label="Email" type="email" autoComplete="email" field={email} />
        <FormField
          id="password"
          label="Password"
          type="password"
          autoComplete="current-password"
          field={password}
          labelAction={<AuthLink to="/forgot-password">Forgot password?</AuthLink>}
        />
      </div>
      <Button type="submit" size="lg" className="mt-6 w-full" loading={submitting}>
        Sign In
      </Button>
      <OrContinueWith />
      <SocialButton provider="google" onClick={() => void onGoogle()} busy={googleBusy} />
      <FooterLine text="Don't have an account?" link={<AuthLink to="/register">Register</AuthLink>} />
    </form>
  );
}
