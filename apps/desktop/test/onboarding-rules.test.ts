// The onboarding flow's pure rules: slugs, the solo team's name, invitation tokens, the invite
// warning, the summary rows and the progress index.
import { describe, expect, it } from "vitest";
import { progressIndex } from "../src/components/onboarding/progress";
import { summaryRows, type SummaryInputs } from "../src/components/onboarding/summary-rows";
import {
  extractInviteToken,
  inviteFailureToast,
  slugify,
  slugVerdict,
  soloTeamName,
  teamUrlPrefix,
} from "../src/lib/onboarding-rules";

describe("slugify", () => {
  const sixty = "Northern Lights Platform Engineering And Developer Experience";
  it.each([
    ["Café Crème Team", "cafe-creme-team"],
    ["  ACME  Engineering!! ", "acme-engineering"],
    ["ﬁnance ＆ Ops", "finance-ops"],
    ["@@@ ### !!!", ""],
    [sixty, "northern-lights-platform-engineering-and"],
    ["Northern Lights Platform Engineering An Developer", "northern-lights-platform-engineering-an-"],
  ])("%j -> %j", (name, slug) => {
    expect(slugify(name)).toBe(slug);
    expect(slugify(name).length).toBeLessThanOrEqual(40);
  });

  it.each([
    ["", "idle"],
    ["a", "invalid"],
    ["ab", "check"],
    ["acme-eng", "check"],
    ["acme--eng", "invalid"],
    ["-acme", "invalid"],
    ["northern-lights-platform-engineering-an-", "invalid"],
    ["Acme", "invalid"],
  ])("slug %j is %s", (slug, kind) => {
    expect(slugVerdict(slug).kind).toBe(kind);
  });
});

describe("solo team name", () => {
  it.each([
    { name: "the app user's first word", app: { displayName: "  North  Star ", email: "n@x.io" }, id: null, team: "North's Team" },
    { name: "the identity user's display name", app: { displayName: null, email: "a@x.io" }, id: { displayName: "Ada Lovelace" }, team: "Ada's Team" },
    { name: "the e-mail's local part", app: { displayName: "   ", email: "jo.smith@example.com" }, id: null, team: "jo.smith's Team" },
    { name: "the identity user's e-mail", app: null, id: { displayName: null, email: "kim@example.com" }, team: "kim's Team" },
    { name: "nothing at all", app: null, id: null, team: "My's Team" },
    { name: "a long name, cut at 60", app: { displayName: "x".repeat(70) }, id: null, team: "x".repeat(60) },
  ])("$name", ({ app, id, team }) => {
    expect(soloTeamName(app, id)).toBe(team);
  });

  it("cuts by code points, never inside a surrogate pair", () => {
    const name = soloTeamName({ displayName: "😀".repeat(59) }, null);
    expect([...name]).toHaveLength(60);
    expect(name.endsWith("😀'")).toBe(true);
  });
});

describe("invitation token of a typed value", () => {
  it.each([
    ["https://quillbeck.dev/invite/abc123", "abc123"],
    ["  https://quillbeck.dev/invite/abc123/extra?x=1  ", "abc123"],
    ["https://quillbeck.dev/invite/abc%2Fdef", "abc/def"],
    ["https://quillbeck.dev/teams/acme", null],
    ["https://quillbeck.dev/invite/", null],
    ["abc123", "abc123"],
    ["quillbeck.dev/invite/abc123", "quillbeck.dev/invite/abc123"],
    ["   ", null],
    ["", null],
  ])("%j -> %j", (value, token) => {
    expect(extractInviteToken(value)).toBe(token);
  });
});

describe("invite warning", () => {
  const mails = (n: number) => Array.from({ length: n }, (_, i) => `p${i + 1}@example.com`);
  it.each([
    [mails(1), "Team created, but 1 invite didn't send", "We couldn't email p1@example.com. You can resend them from Team Settings."],
    [mails(2), "Team created, but 2 invites didn't send", "We couldn't email p1@example.com, p2@example.com. You can resend them from Team Settings."],
    [
      mails(5),
      "Team created, but 5 invites didn't send",
      "We couldn't email p1@example.com, p2@example.com, p3@example.com, +2 more. You can resend them from Team Settings.",
    ],
  ])("%j", (failed, title, description) => {
    expect(inviteFailureToast(failed)).toEqual({ title, description });
  });
});

it("the team web-address prefix is the landing site's host", () => {
  expect(teamUrlPrefix("https://quillbeck.dev/some/path")).toBe("quillbeck.dev/");
  expect(teamUrlPrefix("http://127.0.0.1:8790/site")).toBe("127.0.0.1:8790/");
});

describe("summary rows", () => {
  const satisfied = { satisfied: true };
  const base: SummaryInputs = {
    response: {
      completed: true,
      nextStep: null,
      steps: { team: satisfied, device: satisfied, claude: satisfied, git: satisfied, environment: { satisfied: null, vmReady: true } },
    },
    team: { teamId: "t", name: "Acme", slug: "acme", isOwner: true },
    memberCount: 3,
    devices: [{ name: "old", os: "linux" }, { name: "Ada's Mac", os: "macos" }],
    localStatus: { installed: true, version: "2.1.0", path: "/bin/claude" },
    authStatus: "idle",
    appUser: { hasClaudeToken: true, defaultClaudeModel: "claude-sonnet-5" },
    connections: [
      { provider: "github", hasSshKey: true, hasOAuth: true },
      { provider: "gitlab", hasSshKey: true, hasOAuth: false },
      { provider: "github", hasSshKey: false, hasOAuth: false },
    ],
    urlPrefix: "quillbeck.dev/",
  };
  const row = (over: Partial<SummaryInputs>, key: string) => summaryRows({ ...base, ...over }).find((r) => r.key === key);

  it("all four, in order", () => {
    expect(summaryRows(base)).toEqual([
      { key: "team", primary: "Joined Acme", secondary: "3 members" },
      { key: "device", primary: "Ada's Mac provisioned", secondary: "VM runtime ready · macos" },
      { key: "claude", primary: "Claude CLI v2.1.0 authenticated", secondary: "Claude Sonnet 5 · OAuth token stored" },
      { key: "git", primary: "GitHub & GitLab connected", secondary: "2 SSH keys · OAuth authorized" },
    ]);
  });

  it.each([
    ["team, one member", { memberCount: 1 }, "team", { primary: "Joined Acme", secondary: "1 member" }],
    ["team with only a slug", { memberCount: 0 }, "team", { secondary: "quillbeck.dev/acme" }],
    ["team with neither", { memberCount: 0, team: { teamId: "t", name: "Acme", slug: null, isOwner: true } }, "team", { secondary: "Team workspace" }],
    ["team without a name", { team: { teamId: "t", name: null, slug: "acme", isOwner: true } }, "team", undefined],
    ["device, no VM runtime", { response: { ...base.response!, steps: { ...base.response!.steps, environment: { satisfied: null, vmReady: null } } } }, "device", { secondary: "macos" }],
    ["device without name or os", { devices: [{ name: "", os: "" }] }, "device", { primary: "Device provisioned", secondary: "VM runtime ready · Online" }],
    ["no devices", { devices: [] }, "device", undefined],
    ["Claude without version or model", { localStatus: { installed: true, version: null, path: "/c" }, appUser: { hasClaudeToken: true, defaultClaudeModel: null } }, "claude", { primary: "Claude CLI authenticated", secondary: "OAuth token stored" }],
    ["Claude with an unlisted model", { appUser: { hasClaudeToken: true, defaultClaudeModel: "claude-next" } }, "claude", { secondary: "claude-next · OAuth token stored" }],
    ["Claude authenticated in this session", { authStatus: "authenticated", appUser: { hasClaudeToken: false, defaultClaudeModel: null } }, "claude", { primary: "Claude CLI v2.1.0 authenticated" }],
    ["Claude not installed here", { localStatus: { installed: false, version: null, path: null } }, "claude", undefined],
    ["Claude installed without a token", { appUser: { hasClaudeToken: false, defaultClaudeModel: null } }, "claude", undefined],
    ["Git without keys or OAuth", { connections: [{ provider: "gitlab" }, { provider: "gitlab" }] }, "git", { primary: "GitLab connected", secondary: "2 connections" }],
    ["Git, one connection", { connections: [{ provider: "github", hasSshKey: false }] }, "git", { secondary: "1 connection" }],
  ] as const)("%s", (_name, over, key, want) => {
    const got = row(over as Partial<SummaryInputs>, key);
    if (want === undefined) expect(got).toBeUndefined();
    else expect(got).toMatchObject(want);
  });
});

it.each([
  ["welcome", 0],
  ["team", 1],
  ["device", 2],
  ["claude", 3],
  ["git", 4],
  ["complete", 5],
  ["elsewhere", 0],
])("progress index of %s is %i", (segment, index) => {
  expect(progressIndex(segment)).toBe(index);
});
