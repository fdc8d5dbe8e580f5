// "/register": a new identity account; on success a toast and the way to "/".
import { Button, toast, useField } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useMemo, useRef, useState, type FormEvent } from "react";
import {
  confirmPasswordSchema,
  emailSchema,
  errorCode,
  identityErrorMessage,
  nameSchema,
  passwordSchema,
} from "../../lib/auth-form-rules";
import { createLogger } from "../../lib/logger";
import { useAuthStore } from "../../stores/auth";
import { AuthLink, FooterLine, FormError, FormField, OrContinueWith, SocialButton } from "./form-parts";

const log = createLogger("login");

export function RegisterForm() {
  const navigate = useNavigate();
  const name = useField("", nameSchema);
  const email = useField("", emailSchema);
  const password = useField("", passwordSchema);
  // The confirmation is checked against the password field's current value.
  const passwordNow = useRef("");
  passwordNow.current = password.value;
  const confirmSchema = useMemo(() => confirmPasswordSchema(() => passwordNow.current), []);
  const confirm = useField("", confirmSchema);
  const [formError, setFormError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [googleBusy, setGoogleBusy] = useState(false);

  async function onSubmit(e: FormEvent) {
    e.preventDefault();
    setFormError(null);
    for (const f of [name, email, password, confirm]) f.setTouched(true);
    passwordNow.current = password.value;
    const ok = [name.validate(), email.validate(), password.validate(), confirm.validate()].every(Boolean);
    if (!ok) return;
    setSubmitting(true);
    try {
      await useAuthStore.getState().registerEmail(email.value, password.value, name.value.trim());
      toast.success("Verification email sent \u2014 check your inbox.");
      await navigate({ to: "/" });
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
      setFormError(identityErrorMessage(errorCode(err)));
    } finally {
      setGoogleBusy(false);
    }
  }

  return (
    <form noValidate onSubmit={onSubmit} data-form="register">
      <FormError message={formError} />
      <div className="flex flex-col gap-4">
        <FormField id="name" label="Full Name" autoComplete="name" field={name} />
        <FormField id="email" label="Email" type="email" autoComplete="email" field={email} />
        <FormField
          id="password"
          label="Password"
          type="password"
          autoComplete="new-password"
          field={{
            ...password,
            setValue: (v: string) => {
              password.setValue(v);
              passwordNow.current = v;
              if (confirm.touched) confirm.validate();
            },
          }}
        />
        <FormField
          id="confirm"
          name="confirm-password"
          label="Confirm Password"
          type="password"
          autoComplete="new-password"
          field={confirm}
          errorStyle="confirm"
        />
      </div>
      <Button type="submit" size="lg" className="mt-6 w-full" loading={submitting}>
        Create Account
      </Button>
      <OrContinueWith />
      <SocialButton provider="google" onClick={() => void onGoogle()} busy={googleBusy} />
      <FooterLine text="Already have an account?" link={<AuthLink to="/login">Sign In</AuthLink>} />
    </form>
  );
}
