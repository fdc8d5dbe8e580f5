// Web crash reporting: the Sentry browser client pointed at the same endpoint and release as the
// native half, and the facade the rest of the UI reports through. Reports never carry the user's
// e-mail address, name or IP address, and breadcrumbs never carry e-mail addresses or `token=`
// values.
import * as Sentry from "@sentry/react";
import type { Breadcrumb, ErrorEvent } from "@sentry/react";
import type { ReactElement, ReactNode } from "react";
import { createElement } from "react";
import { RELEASE, settings } from "./config";

// Any `…token=<value>` (token, idToken, customToken, refresh_token, …) up to the next delimiter.
const TOKEN_VALUE = /(token=)[^&\s"'#;,)]+/gi;
// Invitation tokens elsewhere: in request paths ("/invites/<token>/accept"), deep links and landing
// pages ("invite/<token>"), and the team step's `join` parameter.
const INVITE_PATH = /(\binvites?\/)(?!accept\b)[^/?&\s"'#;,)]+/gi;
const JOIN_VALUE = /([?&]join=)[^&\s"'#;,)]+/gi;

/** The most characters a scrubbed text keeps (a log line, a breadcrumb's message or value). */
export const MAX_SCRUBBED_LENGTH = 2000;

const LOCAL_CHAR = /[A-Za-z0-9._%+-]/;
const LABEL_CHAR = /[A-Za-z0-9-]/;
const LETTER = /[A-Za-z]/;

/**
 * Replaces each e-mail address (local@label.label….tld, the last part two letters or more) with
 * "[email]", in one pass: each character is looked at a bounded number of times, where a regular
 * expression for the same shape backtracks into quadratic time on long runs without an "@".
 */
function scrubEmails(text: string): string {
  let out = "";
  let copied = 0; // text before this is in `out`
  let at = text.indexOf("@");
  while (at !== -1) {
    let start = at;
    while (start > copied && LOCAL_CHAR.test(text[start - 1] ?? "")) start--;
    // The domain: labels separated by single dots; it ends after the letters that follow the last
    // dot that has two or more of them.
    let end = -1;
    let i = at + 1;
    let label = 0;
    for (; i < text.length; i++) {
      const c = text[i] ?? "";
      if (LABEL_CHAR.test(c)) {
        label++;
        continue;
      }
      if (c !== "." || label === 0) break;
      let letters = 0;
      while (LETTER.test(text[i + 1 + letters] ?? "")) letters++;
      if (letters >= 2) end = i + 1 + letters;
      label = 0;
    }
    if (start < at && end !== -1) {
      out += text.slice(copied, start) + "[email]";
      copied = end;
      at = text.indexOf("@", end);
    } else {
      // Nothing from here on to the end of this domain's run can start a match at this "@".
      at = text.indexOf("@", at + 1);
    }
  }
  return copied === 0 ? text : out + text.slice(copied);
}

/**
 * Removes e-mail addresses, the values of `token=` pairs and invitation tokens from a text, and
 * cuts it to `MAX_SCRUBBED_LENGTH` characters. Linear in the text's length.
 */
export function scrubText(text: string): string {
  // Cut with room to spare first, so that a secret split by this cut is dropped by the last one.
  const head = text.length > 2 * MAX_SCRUBBED_LENGTH ? text.slice(0, 2 * MAX_SCRUBBED_LENGTH) : text;
  const scrubbed = scrubEmails(head)
    .replace(TOKEN_VALUE, "$1***")
    .replace(INVITE_PATH, "$1***")
    .replace(JOIN_VALUE, "$1***");
  return scrubbed.length > MAX_SCRUBBED_LENGTH || head !== text
    ? `${scrubbed.slice(0, MAX_SCRUBBED_LENGTH)}…`
    : scrubbed;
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
