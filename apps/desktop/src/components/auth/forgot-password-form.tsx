// "/forgot-password": asks the identity service to send its password-reset e-mail.
import { Alert, Button, useField } from "@quillbeck/ui";
import { useState, type FormEvent } from "react";
import { emailSchema, errorCode, identityErrorMessage } from "../../lib/auth-form-rules";
import { useAuthStore } from "../../stores/auth";
import { AuthLink, FooterLine, FormError, FormField } from "./form-parts";

export function ForgotPasswordForm() {
  const email = useField("", emailSchema);
  const [formError, setFormError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [sent, setSent] = useState(false);

  async function onSubmit(e: FormEvent) {
    e.preventDefault();
    setFormError(null);
    setSent(false);
    email.setTouched(true);
    if (!email.validate()) return;
    setSubmitting(true);
    try {
      await useAuthStore.getState().sendPasswordReset(email.value);
      setSent(true);
    } catch (err) {
      setFormError(identityErrorMessage(errorCode(err)));
    } finally {
      setSubmitting(false);
    }
  }

  return (
    <form noValidate onSubmit={onSubmit} data-form="forgot-password">
      <h1 style={{ fontSize: 18, fontWeight: 700, color: "#1A1A1A" }}>Reset your password</h1>
      <p className="mb-5 mt-1.5" style={{ fontSize: 13, color: "#6B6560" }}>
        Enter the email address associated with your account and we'll send you a link to reset your password.
      </p>
      <FormError message={formError} />
      {sent && (
        <Alert variant="success" className="mb-4">
          Reset link sent. Check your inbox.
        </Alert>
      )}
      <FormField id="email" label="Email" type="email" autoComplete="email" field={email} />
      <Button type="submit" size="lg" className="mt-6 w-full" loading={submitting}>
        Send Reset Link
      </Button>
      <FooterLine text="Remember your password?" link={<AuthLink to="/login">Sign In</AuthLink>} />
    </form>
  );
}
