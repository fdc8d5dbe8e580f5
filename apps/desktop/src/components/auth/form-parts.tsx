// Pieces shared by the sign-in forms: labelled fields with their error, the form error, the
// browser sign-in button, the divider and the links.
import type { Field } from "@quillbeck/ui";
import { Alert, Button, GoogleG, Input } from "@quillbeck/ui";
import { Link } from "@tanstack/react-router";
import type { ReactNode } from "react";

export const BRAND_GREEN = "#3A9E5C";
export const MUTED = "#9C9792";

export interface FormFieldProps {
  id: string;
  label: string;
  type?: "text" | "email" | "password";
  autoComplete?: string;
  name?: string;
  field: Field<string>;
  labelAction?: ReactNode;
  /** The error's own look, where a form asks for one. */
  errorStyle?: "caption" | "confirm";
}

export function FormField({ id, label, type = "text", autoComplete, name, field, labelAction, errorStyle = "caption" }: FormFieldProps) {
  const errorId = `${id}-error`;
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between">
        <label htmlFor={id} style={{ fontSize: 13, fontWeight: 500, color: "#6B6560" }}>
          {label}
        </label>
        {labelAction}
      </div>
      <Input
        id={id}
        name={name ?? id}
        type={type}
        autoComplete={autoComplete}
        value={field.value}
        aria-invalid={field.error ? true : undefined}
        aria-describedby={field.error ? errorId : undefined}
        style={{ fontSize: 14, borderRadius: 8 }}
        onChange={(e) => {
          field.setValue(e.target.value);
          if (field.touched) field.validate();
        }}
        onBlur={() => {
          field.setTouched(true);
          field.validate();
        }}
      />
      {field.error && <FieldError id={errorId} message={field.error} variant={errorStyle} />}
    </div>
  );
}

export function FieldError({ id, message, variant = "caption" }: { id: string; message: string; variant?: "caption" | "confirm" }) {
  return variant === "confirm" ? (
    <p id={id} style={{ fontSize: 11, color: "#C94040" }}>
      {message}
    </p>
  ) : (
    <p id={id} className="qb-caption text-danger">
      {message}
    </p>
  );
}

export function FormError({ message }: { message: string | null }) {
  return (
    <div aria-live="polite">
      {message ? (
        <Alert variant="danger" role="alert" className="mb-4">
          {message}
        </Alert>
      ) : null}
    </div>
  );
}

export function SocialButton({ onClick, busy }: { provider?: "google"; onClick: () => void; busy: boolean }) {
  return (
    <Button type="button" variant="secondary" size="lg" className="w-full" style={{ height: 40 }} loading={busy} onClick={onClick}>
      {!busy && <GoogleG size={16} />}
      Continue with Google
    </Button>
  );
}

export function OrContinueWith() {
  return (
    <div className="my-5 flex items-center gap-3" style={{ color: MUTED, fontSize: 12 }}>
      <span className="h-px flex-1" style={{ background: "#E8E5E0" }} />
      or continue with
      <span className="h-px flex-1" style={{ background: "#E8E5E0" }} />
    </div>
  );
}

export function AuthLink({ to, children }: { to: "/login" | "/register" | "/forgot-password"; children: ReactNode }) {
  return (
    <Link to={to} style={{ color: BRAND_GREEN, fontWeight: 500 }}>
      {children}
    </Link>
  );
}

export function FooterLine({ text, link }: { text: string; link: ReactNode }) {
  return (
    <p className="mt-5 text-center" style={{ fontSize: 13, color: MUTED }}>
      {text} {link}
    </p>
  );
}
