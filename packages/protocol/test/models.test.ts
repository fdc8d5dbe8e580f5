import { describe, expect, test } from "vitest";
import { CLAUDE_MODEL_GROUPS, CLAUDE_MODELS } from "../src/index.ts";

describe("Claude model list", () => {
  test("groups and their models, in display order", () => {
    const table = Object.entries(CLAUDE_MODEL_GROUPS).map(([group, models]) => [
      group,
      models.map((m) => [m.id, m.label, m.tier, m.recommended ?? false]),
    ]);
    expect(table).toEqual([
      ["Fable", [["claude-fable-5", "Claude Fable 5", "Premium", false]]],
      ["Opus", [
        ["claude-opus-5", "Claude Opus 5", "Premium", false],
        ["claude-opus-4-8", "Claude Opus 4.8", "Legacy", false],
        ["claude-opus-4-7", "Claude Opus 4.7", "Legacy", false],
        ["claude-opus-4-6", "Claude Opus 4.6", "Legacy", false],
      ]],
      ["Sonnet", [
        ["claude-sonnet-5", "Claude Sonnet 5", "Standard", true],
        ["claude-sonnet-4-6", "Claude Sonnet 4.6", "Legacy", false],
      ]],
      ["Haiku", [["claude-haiku-4-5", "Claude Haiku 4.5", "Fast", false]]],
    ]);
  });

  test("the flat list holds the eight models in group order, exactly one of them recommended", () => {
    expect(CLAUDE_MODELS).toHaveLength(8);
    expect(CLAUDE_MODELS[0].id).toBe("claude-fable-5");
    expect(CLAUDE_MODELS.at(-1)!.id).toBe("claude-haiku-4-5");
    expect(CLAUDE_MODELS).toEqual(Object.values(CLAUDE_MODEL_GROUPS).flat());
    expect(CLAUDE_MODELS.filter((m) => m.recommended).map((m) => m.id)).toEqual(["claude-sonnet-5"]);
    expect(new Set(CLAUDE_MODELS.map((m) => m.id)).size).toBe(8);
  });

  test("only the recommended model carries the key", () => {
    expect(CLAUDE_MODELS.filter((m) => "recommended" in m)).toHaveLength(1);
  });

  test("the shared list cannot be changed by a consumer", () => {
    expect(() => CLAUDE_MODELS.push(CLAUDE_MODELS[0])).toThrow(TypeError);
    expect(() => CLAUDE_MODEL_GROUPS.Opus.sort()).toThrow(TypeError);
    expect(() => { CLAUDE_MODELS[0].label = "x"; }).toThrow(TypeError);
    expect(CLAUDE_MODELS[0].label).toBe("Claude Fable 5");
  });
});
