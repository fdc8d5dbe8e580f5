import { describe, expect, it, vi } from "vitest";
import { extractStatusCode, ERROR_INFO } from "../src/components/error-pages";
import { copyToClipboard } from "../src/lib/clipboard";
import { computeInitials } from "../src/lib/compute-initials";
import { formatTimeAgo } from "../src/lib/format-time-ago";
import { isAuthRejection } from "../src/routes/guards";
import { onboardingStepPath } from "../src/routes/onboarding-steps";
import { appSearchSchema, parseSearch, stringifySearch } from "../src/routes/search";

describe("formatTimeAgo", () => {
  const now = Date.parse("2026-03-10T12:00:00.000Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
  it.each([
    [ago(0), "just now"],
    [ago(59 * s + 999), "just now"],
    [ago(60 * s), "1m ago"],
    [ago(59 * m + 59 * s), "59m ago"],
    [ago(61 * m), "1h ago"],
    [ago(23 * h + 59 * m), "23h ago"],
    [ago(24 * h), "1d ago"],
    [ago(29 * d + 23 * h), "29d ago"],
    [ago(30 * d), "1mo ago"],
    [ago(45 * d), "1mo ago"],
    [ago(365 * d), "12mo ago"],
    [new Date(now + 5 * h).toISOString(), "just now"],
    ["not a time", ""],
  ])("%s -> %s", (iso, text) => {
    expect(formatTimeAgo(iso, now)).toBe(text);
  });
});

describe("computeInitials", () => {
  it.each([
    ["Ada Lovelace", "AL"],
    ["ada  lovelace byron", "AL"],
    ["ada", "AD"],
    ["a", "A"],
    ["", ""],
    ["   ", ""],
    // Blanks around a single word never become initials.
    ["  bob", "BO"],
    ["  ada lovelace  ", "AL"],
    ["\tzoë\n", "ZO"],
    ["😀x", "😀X"],
  ])("%j -> %j", (name, initials) => {
    expect(computeInitials(name)).toBe(initials);
  });
});

describe("status of the root error page", () => {
  it.each([
    ["Request failed: 403 Forbidden", 403],
    ["(403)", 403],
    ["status=401", 401],
    ["GET /users/@me failed: 404", 404],
    ["upstream 503", 503],
    ["code 4031 refused", 500],
    ["e403", 500],
    ["403x", 500],
    ["err_404", 500],
    ["600 and then 302", 500],
    ["first 399 then 418, then 404", 418],
    ["no number at all", 500],
  ])("%j -> %i", (message, status) => {
    expect(extractStatusCode(new Error(message))).toBe(status);
  });

  it("reads thrown strings and message-carrying objects too", () => {
    expect(extractStatusCode("daemon said 401")).toBe(401);
    expect(extractStatusCode({ message: "404 gone" })).toBe(404);
    expect(extractStatusCode(undefined)).toBe(500);
  });

  it("offers only sign-in for 401", () => {
    expect(ERROR_INFO[401].actions).toBe("signIn");
    expect(ERROR_INFO[403].headline).toBe("Access denied");
  });
});

describe("guard helpers", () => {
  it.each([
    ["hydrateAppUser failed: 401", true],
    ["HTTP 403.", true],
    ["4010", false],
    ["x401", false],
    ["500", false],
  ])("auth rejection in %j: %s", (message, rejected) => {
    expect(isAuthRejection(new Error(message))).toBe(rejected);
  });

  it.each([
    ["device", "/onboarding/device"],
    ["claude", "/onboarding/claude"],
    ["git", "/onboarding/git"],
    ["team", "/onboarding/team"],
    [null, "/onboarding/team"],
    [undefined, "/onboarding/team"],
    ["../../settings", "/onboarding/team"],
    ["constructor", "/onboarding/team"],
    ["welcome", "/onboarding/team"],
  ])("next step %j -> %s", (next, path) => {
    expect(onboardingStepPath(next)).toBe(path);
  });
});

describe("search parameters of the signed-in area", () => {
  it("accepts the listed values and keeps unknown keys", () => {
    expect(appSearchSchema.parse({ settings: "git-ssh", dialog: "create-workspace", repo: "12", extra: "x" })).toEqual({
      settings: "git-ssh",
      dialog: "create-workspace",
      repo: "12",
      extra: "x",
    });
  });

  it.each([{ settings: "billing" }, { dialog: "delete-everything" }])("refuses %j", (search) => {
    expect(() => appSearchSchema.parse(search)).toThrow();
  });

  it("keeps values as strings in both directions", () => {
    expect(parseSearch("?repo=123&project=true&workspace-settings=%7B%7D")).toEqual({
      repo: "123",
      project: "true",
      "workspace-settings": "{}",
    });
    expect(stringifySearch({ repo: "123", dialog: undefined })).toBe("?repo=123");
    expect(stringifySearch({})).toBe("");
  });
});

describe("copyToClipboard", () => {
  it("resolves to whether the write worked, never rejecting", async () => {
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new DOMException("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await expect(copyToClipboard("one")).resolves.toBe(true);
    await expect(copyToClipboard("two")).resolves.toBe(false);
    expect(writeText.mock.calls).toEqual([["one"], ["two"]]);
    Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
    await expect(copyToClipboard("three")).resolves.toBe(false);
  });
});
