// The environment-file text form, the dirty-check key, the manual SSH address rule and the
// labels of the uncommitted-changes list.
import { parseManualSshAddress } from "@quillbeck/protocol";
import { describe, expect, it } from "vitest";
import { providerOfHost } from "../src/components/settings/add-project-dialog";
import { statusColors, statusLabel } from "../src/components/workspace/workspace-deletion";
import { envEntryText, envVarsRecord, hashDraft, parseDotenv, serializeDotenv } from "../src/lib/env-text";
import { configBody } from "../src/stores/project-config";

describe("parseDotenv and serializeDotenv", () => {
  it.each([
    ["mixed lines", "FOO=a=b\n\n#comment\nBAR\n=x\n  SP = v  ", [{ key: "FOO", value: "a=b" }, { key: "SP", value: "v" }]],
    ["CRLF text", "A=1\r\nB=two words\r\n", [{ key: "A", value: "1" }, { key: "B", value: "two words" }]],
    ["quotes and inline hashes stay", `Q="x y" # not a comment\n # indented comment`, [{ key: "Q", value: `"x y" # not a comment` }]],
    ["repeated keys all kept", "K=1\nK=2", [{ key: "K", value: "1" }, { key: "K", value: "2" }]],
    ["empty value", "E=", [{ key: "E", value: "" }]],
    ["nothing readable", "\n\n#x\nnoequals", []],
  ])("%s", (_name, text, vars) => {
    expect(parseDotenv(text)).toEqual(vars);
  });

  it("writes KEY=value lines without a final line feed, and reads them back", () => {
    const vars = [{ key: "A", value: "1" }, { key: "B", value: "x=y" }];
    expect(serializeDotenv(vars)).toBe("A=1\nB=x=y");
    expect(parseDotenv(serializeDotenv(vars))).toEqual(vars);
    expect(serializeDotenv([])).toBe("");
  });

  it("leaves keyless variables out of a wizard entry's text and of the set body, the later key winning", () => {
    const vars = [{ key: "", value: "lost" }, { key: "K", value: "1" }, { key: "K", value: "2" }, { key: "J", value: "j" }];
    expect(envEntryText(vars)).toBe("K=1\nK=2\nJ=j");
    expect(envVarsRecord(vars)).toEqual({ K: "2", J: "j" });
  });
});

describe("hashDraft", () => {
  const base = {
    setupCommands: [{ id: "a", cmd: "npm ci" }, { id: "b", cmd: "" }],
    runtimes: ["node"],
    services: [],
    devCommand: "npm run dev",
    envVars: [{ key: "K", value: "v" }],
  };
  it("ignores client command ids but counts every text, empty ones included", () => {
    const fresh = { ...base, setupCommands: base.setupCommands.map((c) => ({ ...c, id: crypto.randomUUID() })) };
    expect(hashDraft(fresh)).toBe(hashDraft(base));
    expect(hashDraft({ ...base, setupCommands: base.setupCommands.slice(0, 1) })).not.toBe(hashDraft(base));
    expect(hashDraft({ ...base, envVars: [{ key: "K", value: "w" }] })).not.toBe(hashDraft(base));
    expect(JSON.parse(hashDraft(base))).toEqual({
      setupCommands: ["npm ci", ""],
      runtimes: ["node"],
      services: [],
      devCommand: "npm run dev",
      envVars: [{ key: "K", value: "v" }],
    });
  });
});

describe("the configuration body", () => {
  it("leaves out empty commands, empty lists, an empty dev command and an unset set id", () => {
    expect(configBody({ commands: ["", ""], runtimes: [], services: [], devCommand: "" }, null)).toEqual({});
    expect(configBody({ commands: ["a", ""], runtimes: ["node"], services: ["redis"], devCommand: "d" }, "set-1")).toEqual({
      setupCommands: ["a"],
      runtimes: ["node"],
      services: ["redis"],
      devCommand: "d",
      envSetId: "set-1",
    });
  });
});

describe("manual SSH addresses", () => {
  it.each([
    ["git@github.com:org/repo.git", { host: "github.com", path: "org/repo.git", name: "repo" }],
    ["git@gitlab.com:group/sub/tool", { host: "gitlab.com", path: "group/sub/tool", name: "tool" }],
    ["git@git.example-host.io:a_b/c.d-e", { host: "git.example-host.io", path: "a_b/c.d-e", name: "c.d-e" }],
  ])("%s is read", (url, parsed) => {
    expect(parseManualSshAddress(url)).toEqual(parsed);
  });

  it.each([
    "ssh://git@github.com/org/repo.git",
    "git@github.com:-oProxyCommand=x/repo",
    "git@github.com:org/../repo",
    "git@github.com:org/./repo",
    "git@github.com:org//repo",
    "git@github.com:",
    "git@github.com:org/.git",
    "git@-github.com:org/repo",
    " git@github.com:org/repo",
    "git@github.com:org/repo ",
    "git@github.com:org/re po",
    "github.com:org/repo",
    "",
    "   ",
  ])("%j is refused", (url) => {
    expect(parseManualSshAddress(url)).toBeNull();
  });

  it("maps the GitHub and GitLab hosts of the build settings to their providers, ignoring case", () => {
    const hosts = ["github.example", "gitlab.example"];
    expect(providerOfHost("GitHub.Example", hosts)).toBe("github");
    expect(providerOfHost("gitlab.example", hosts)).toBe("gitlab");
    expect(providerOfHost("bitbucket.org", hosts)).toBeNull();
  });
});

describe("uncommitted change labels", () => {
  it.each([
    ["M", "Modified", "oklch(55.5% 0.163 48.998)"],
    ["A", "Added", "oklch(52.7% 0.154 150.069)"],
    ["D", "Deleted", "oklch(50.5% 0.213 27.518)"],
    ["R", "Renamed", "oklch(55.5% 0.163 48.998)"],
    ["C", "Copied", "oklch(55.5% 0.163 48.998)"],
    ["?", "Untracked", "oklch(52.7% 0.154 150.069)"],
    ["!", "Ignored", "oklch(55.5% 0.163 48.998)"],
    ["U", "U", "oklch(55.5% 0.163 48.998)"],
  ])("%s", (letter, label, color) => {
    expect(statusLabel(letter)).toBe(label);
    expect(statusColors(letter).color).toBe(color);
  });
});
