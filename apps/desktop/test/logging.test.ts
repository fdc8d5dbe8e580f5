import type { Breadcrumb, ErrorEvent } from "@sentry/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MAX_SCRUBBED_LENGTH, beforeBreadcrumb, beforeSend, scrubText } from "../src/lib/crash-reporting";
import { createLogger, formatLogTime, setLogAdapter, type LogLevel } from "../src/lib/logger";

describe("createLogger", () => {
  afterEach(() => vi.restoreAllMocks());

  it("prefixes the local time and the namespace, and routes each level to its console method", () => {
    const spies = {
      debug: vi.spyOn(console, "debug").mockImplementation(() => {}),
      log: vi.spyOn(console, "log").mockImplementation(() => {}),
      warn: vi.spyOn(console, "warn").mockImplementation(() => {}),
      error: vi.spyOn(console, "error").mockImplementation(() => {}),
    };
    const log = createLogger("auth");
    const value = { id: 1 };
    log.debug("d", value);
    log.info("i");
    log.warn("w", 2);
    log.error("e");
    const prefix = /^\d\d:\d\d:\d\d\.\d{3} \[auth\]$/;
    expect(spies.debug.mock.calls[0][0]).toMatch(prefix);
    expect(spies.debug.mock.calls[0].slice(1)).toEqual(["d", value]);
    expect(spies.debug.mock.calls[0][2]).toBe(value);
    expect(spies.log.mock.calls[0].slice(1)).toEqual(["i"]);
    expect(spies.warn.mock.calls[0].slice(1)).toEqual(["w", 2]);
    expect(spies.error.mock.calls[0].slice(1)).toEqual(["e"]);
  });

  it("writes every call through the one sink", () => {
    const seen: [LogLevel, string, unknown[]][] = [];
    const restore = setLogAdapter((level, ns, _time, values) => seen.push([level, ns, values]));
    createLogger("ws").info("a", 1);
    createLogger("git").error("b");
    restore();
    expect(seen).toEqual([
      ["info", "ws", ["a", 1]],
      ["error", "git", ["b"]],
    ]);
  });

  it.each([
    [new Date(2026, 0, 2, 3, 4, 5, 6), "03:04:05.006"],
    [new Date(2026, 0, 2, 23, 59, 59, 999), "23:59:59.999"],
    [new Date(2026, 0, 2, 0, 0, 0, 0), "00:00:00.000"],
  ])("time %s -> %s", (time, text) => {
    expect(formatLogTime(time)).toBe(text);
  });
});

describe("crash-report filters", () => {
  it("reduces a user to its id and leaves events without one alone", () => {
    const withUser = {
      user: { id: "u1", email: "ada@example.com", username: "ada", ip_address: "10.0.0.1", name: "Ada" },
      message: "x",
    } as unknown as ErrorEvent;
    expect(beforeSend(withUser)).toEqual({ user: { id: "u1" }, message: "x" });
    const anonymous = { message: "y", tags: { a: "b" } } as unknown as ErrorEvent;
    expect(beforeSend({ ...anonymous })).toEqual(anonymous);
    expect(beforeSend({ user: { email: "a@b.io" } } as unknown as ErrorEvent)).toEqual({ user: {} });
  });

  it.each([
    ["user signed in: ada.l+qb@mail.example.co.uk", "user signed in: [email]"],
    ["ws://127.0.0.1:19284/ws?token=eyJhbGciOi.abc-def_1&x=2", "ws://127.0.0.1:19284/ws?token=***&x=2"],
    ["quillbeck://auth/callback?state=s&customToken=abc.def", "quillbeck://auth/callback?state=s&customToken=***"],
    ["ID_TOKEN=zzz refresh_token=yyy", "ID_TOKEN=*** refresh_token=***"],
    ["nothing to hide @ here", "nothing to hide @ here"],
    ["two: a@b.io,c.d@e-f.example.com.", "two: [email],[email]."],
    ["x@y@b.com and a@b.com1 and a@b.c and a@.io", "x@[email] and [email]1 and a@b.c and a@.io"],
  ])("scrubs %j", (text, scrubbed) => {
    expect(scrubText(text)).toBe(scrubbed);
  });

  it("scrubs console breadcrumbs, their arguments included, without touching the original", () => {
    const args = ["12:00:00.000 [boot]", "user signed in:", "ada@example.com", { url: "/x?token=t0k" }, 3];
    const crumb: Breadcrumb = {
      category: "console",
      level: "log",
      message: "12:00:00.000 [boot] user signed in: ada@example.com",
      data: { arguments: args, logger: "console" },
    };
    const out = beforeBreadcrumb(crumb);
    expect(out.message).toBe("12:00:00.000 [boot] user signed in: [email]");
    expect(out.data).toEqual({
      arguments: ["12:00:00.000 [boot]", "user signed in:", "[email]", { url: "/x?token=***" }, 3],
      logger: "console",
    });
    expect(args[2]).toBe("ada@example.com");
  });

  it("scrubs a 200,000-character deep link and log line at once and keeps a bounded, scrubbed head", () => {
    // Runs that make a backtracking e-mail pattern take minutes: a long local part with no "@",
    // and a long domain with no top-level part.
    const link = `quillbeck://invite/${"a".repeat(200_000)}?token=secret`;
    const line = `unrecognized: ada@example.com ${"a.".repeat(100_000)}@${"b-".repeat(50_000)}`;
    // A linear pass is milliseconds; a quadratic one would run into the test's time-out.
    const scrubbedLink = scrubText(link);
    const scrubbedLine = scrubText(line);
    const crumb = beforeBreadcrumb({ category: "console", message: line, data: { arguments: [link] } });
    expect(scrubbedLink).toBe(`quillbeck://invite/***…`);
    expect(scrubbedLine.startsWith("unrecognized: [email] a.a.")).toBe(true);
    expect(scrubbedLine.endsWith("…")).toBe(true);
    expect(scrubbedLine.length).toBe(MAX_SCRUBBED_LENGTH + 1);
    expect(crumb.message).toBe(scrubbedLine);
    expect(crumb.data).toEqual({ arguments: [scrubbedLink] });
  });

  it("scrubs request breadcrumbs too", () => {
    const out = beforeBreadcrumb({ category: "fetch", data: { url: "http://127.0.0.1:1/a?token=abc", status_code: 200 } });
    expect(out.data).toEqual({ url: "http://127.0.0.1:1/a?token=***", status_code: 200 });
  });
});
