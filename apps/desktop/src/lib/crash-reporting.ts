// Web crash reporting: the Sentry browser client pointed at the same endpoint and release as the
// native half, and the facade the rest of the UI reports through. Reports never carry the user's
// e-mail address, name or IP address, and breadcrumbs never carry e-mail addresses or `token=`
// values.
import * as Sentry from "@sentry/react";
import type { Breadcrumb, ErrorEvent } from "@sentry/react";
import type { ReactElement, ReactNode } from "react";
import { createElement } from "react";
import { RELEASE, settings } from "./config";

const EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g;
// Any `…token=<value>` (token, idToken, customToken, refresh_token, …) up to the next delimiter.
const TOKEN_VALUE = /(token=)[^&\s"'#;,)]+/gi;
// Invitation tokens elsewhere: in request paths ("/invites/<token>/accept"), deep links and landing
// pages ("invite/<token>"), and the team step's `join` parameter.
const INVITE_PATH = /(\binvites?\/)(?!accept\b)[^/?&\s"'#;,)]+/gi;
const JOIN_VALUE = /([?&]join=)[^&\s"'#;,)]+/gi;

/** Removes e-mail addresses, the values of `token=` pairs and invitation tokens from a text. */
export function scrubText(text: string): string {
  return text
    .replace(EMAIL, "[email]")
    .replace(TOKEN_VALUE, "$1***")
    .replace(INVITE_PATH, "$1***")
    .replace(JOIN_VALUE, "$1***");
}

/** Copies a value with every string inside arrays and plain objects scrubbed. */
export function scrubValue(value: unknown, depth = 0): unknown {
  if (typeof value === "string") return scrubText(value);
  if (depth >= 6 || value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) return value.map((v) => scrubValue(v, depth + 1));
  if (value instanceof Error) {
    const copy = new Error(scrubText(value.message));
    copy.name = value.name;
    return copy;
  }
  const proto = Object.getPrototypeOf(value);
  if (proto !== Object.prototype && proto !== null) return value;
  return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, scrubValue(v, depth + 1)]));
}

/** Before-send filter: a user is reduced to its `id`; nothing else changes and nothing is dropped. */
export function beforeSend(event: ErrorEvent): ErrorEvent {
  if (event.user) event.user = event.user.id === undefined ? {} : { id: event.user.id };
  return event;
}

/** Before-breadcrumb filter: the message and data of every breadcrumb are scrubbed. */
export function beforeBreadcrumb(breadcrumb: Breadcrumb): Breadcrumb {
  const out: Breadcrumb = { ...breadcrumb };
  if (typeof out.message === "string") out.message = scrubText(out.message);
  if (out.data) out.data = scrubValue(out.data) as Breadcrumb["data"];
  return out;
}

let started = false;

/** Starts web crash reporting; a second call does nothing. Never throws. */
export function initCrashReporting(): void {
  if (started) return;
  started = true;
  if (!settings.crashReportDsn) return;
  try {
    Sentry.init({
      dsn: settings.crashReportDsn,
      enabled: true,
      environment: "production",
      release: RELEASE,
      integrations: [Sentry.browserTracingIntegration()],
      tracesSampleRate: 0,
      // Requests to the cloud service and the daemons carry no tracing headers: their CORS
      // answers allow the headers the app itself sends, nothing more.
      tracePropagationTargets: [],
      beforeSend,
      beforeBreadcrumb,
    });
  } catch (e) {
    console.warn("crash reporting could not start:", e);
  }
}

export type CrashTags = Record<string, string>;

export interface CrashReporter {
  captureException(error: unknown, tags?: CrashTags): void;
  captureMessage(message: string): void;
  ErrorBoundary(props: { fallback: ReactElement; children?: ReactNode }): ReactNode;
}

export const crashReporter: CrashReporter = {
  captureException(error, tags) {
    Sentry.captureException(error, tags ? { tags } : undefined);
  },
  captureMessage(message) {
    Sentry.captureMessage(message, "error");
  },
  ErrorBoundary({ fallback, children }) {
    return createElement(Sentry.ErrorBoundary, { fallback: () => fallback }, children);
  },
};
