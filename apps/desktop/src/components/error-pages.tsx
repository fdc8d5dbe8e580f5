// The root error page (any error thrown while loading or rendering a route) and the page for an
// address that matches no route.
import { Button, Text } from "@quillbeck/ui";
import type { ErrorComponentProps } from "@tanstack/react-router";
import { useEffect, type ReactNode } from "react";
import { crashReporter } from "../lib/crash-reporting";
import { loadStartAddress, reloadPage } from "../lib/start-address";

export interface ErrorInfo {
  headline: string;
  body: string;
  /** With "signIn" the page offers only "Sign in again". */
  actions: "signIn" | "retryOrHome";
}

export const ERROR_INFO: Record<number, ErrorInfo> = {
  401: {
    headline: "Session expired",
    body: "Your sign-in session has expired. Please sign in again to continue.",
    actions: "signIn",
  },
  403: {
    headline: "Access denied",
    body: "You don't have permission to access this resource.",
    actions: "retryOrHome",
  },
  404: {
    headline: "Not found",
    body: "The resource you're looking for doesn't exist or has been removed.",
    actions: "retryOrHome",
  },
};

export const DEFAULT_ERROR_INFO: ErrorInfo = {
  headline: "Something went wrong",
  body: "This shouldn't have happened. Please try again in a moment.",
  actions: "retryOrHome",
};

const STATUS_WORD = /(?<![A-Za-z0-9_])[45]\d\d(?![A-Za-z0-9_])/;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return String(error);
}

/** The first number from 400 to 599 standing as a word of its own in the error's message; else 500. */
export function extractStatusCode(error: unknown): number {
  const match = STATUS_WORD.exec(messageOf(error));
  return match ? Number(match[0]) : 500;
}

function StatusIcon({ color }: { color: string }) {
  return (
    <svg
      data-slot="status-icon"
      width={64}
      height={64}
      viewBox="0 0 20 20"
      fill="none"
      aria-hidden="true"
      style={{ color, opacity: 0.12, marginBottom: 24 }}
    >
      <circle cx={10} cy={10} r={2} fill="currentColor" />
      <circle cx={10} cy={10} r={5} stroke="currentColor" strokeWidth={1.5} />
      <circle cx={10} cy={10} r={8.5} stroke="currentColor" strokeWidth={1} />
    </svg>
  );
}

interface ErrorPageProps {
  status: number;
  iconColor: string;
  headline: string;
  body: string;
  children: ReactNode;
}

export function ErrorPage({ status, iconColor, headline, body, children }: ErrorPageProps) {
  return (
    <main
      role="alert"
      className="flex min-h-screen flex-col items-center justify-center text-center"
      style={{ background: "#FAFAF8", padding: "5rem 2rem" }}
    >
      <StatusIcon color={iconColor} />
      <Text
        as="div"
        variant="mono"
        color="secondary"
        data-slot="status"
        style={{ fontSize: 80, fontWeight: 500, lineHeight: 1, letterSpacing: "-0.04em", marginBottom: "1rem" }}
      >
        {status}
      </Text>
      <Text as="h1" variant="display" style={{ marginBottom: "0.75rem" }}>
        {headline}
      </Text>
      <Text variant="body" color="secondary" style={{ maxWidth: 440, marginBottom: "1.25rem" }}>
        {body}
      </Text>
      <div className="flex items-center" style={{ gap: "0.75rem" }}>
        {children}
      </div>
    </main>
  );
}

// A thrown value is reported once, however often its page renders.
const reported = new WeakSet<object>();

function reportOnce(error: unknown) {
  if (error !== null && typeof error === "object") {
    if (reported.has(error)) return;
    reported.add(error);
  }
  crashReporter.captureException(error);
}

export function RootErrorBoundary({ error }: Pick<ErrorComponentProps, "error">) {
  useEffect(() => reportOnce(error), [error]);
  const status = extractStatusCode(error);
  const info = ERROR_INFO[status] ?? DEFAULT_ERROR_INFO;
  return (
    <ErrorPage
      status={status}
      iconColor={status === 401 ? "#D4930D" : "#C94040"}
      headline={info.headline}
      body={info.body}
    >
      {info.actions === "signIn" ? (
        <Button variant="primary" onClick={loadStartAddress}>
          Sign in again
        </Button>
      ) : (
        <>
          <Button variant="primary" onClick={reloadPage}>
            Try again
          </Button>
          <Button variant="secondary" onClick={loadStartAddress}>
            Back to home
          </Button>
        </>
      )}
    </ErrorPage>
  );
}

export function NotFound() {
  return (
    <ErrorPage
      status={404}
      iconColor="#9C9792"
      headline="Page not found"
      body="The page you're looking for doesn't exist or has been moved."
    >
      <Button variant="primary" onClick={loadStartAddress}>
        Back to home
      </Button>
    </ErrorPage>
  );
}
