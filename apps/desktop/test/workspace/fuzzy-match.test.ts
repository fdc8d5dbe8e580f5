import { describe, expect, it } from "vitest";
import { fuzzyMatch, LABEL_MATCH_THRESHOLD } from "../../src/lib/fuzzy-match";

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe("fuzzyMatch", () => {
  it.each([
    ["main", "src/main.ts", 131360, range(4, 7)],
    ["main", "src/domain.ts", 65559, range(6, 9)],
    ["fb", "FooBar.ts", 65554, [0, 3]],
    ["apimain", "api/src/main.ts", 54, [0, 1, 2, 8, 9, 10, 11]],
  ])("scores %j against %s as %i", (query, path, score, indices) => {
    expect(fuzzyMatch(query, [path])).toEqual([{ path, score, indices }]);
  });

  it("ranks a file-name prefix match before other name matches and those before path matches", () => {
    const ranked = fuzzyMatch("main", ["api/m/a/i/n.txt", "src/domain.ts", "src/main.ts"]).map((r) => r.path);
    expect(ranked).toEqual(["src/main.ts", "src/domain.ts", "api/m/a/i/n.txt"]);
    expect(fuzzyMatch("main", ["api/m/a/i/n.txt"])[0]!.score).toBeLessThan(LABEL_MATCH_THRESHOLD);
  });

  it("orders equal scores by path length, then by input order", () => {
    expect(fuzzyMatch("x", ["bb/x.ts", "a/x.ts", "cc/x.ts"]).map((r) => r.path)).toEqual(["a/x.ts", "bb/x.ts", "cc/x.ts"]);
  });

  it("gives the first 50 candidates in order, unscored, for an empty query", () => {
    const files = Array.from({ length: 80 }, (_, i) => `f${i}.ts`);
    const out = fuzzyMatch("", files);
    expect(out).toHaveLength(50);
    expect(out[0]).toEqual({ path: "f0.ts", score: 0, indices: [] });
    expect(out[49]!.path).toBe("f49.ts");
  });

  it.each([
    [".env", ".env", 131072 + 100 + 200 + 39],
    ["a.b", "a.b.c", 131072 + 60 + 200 + 32],
    ["a.b", "a.bx.c", 131072 + 50 + 32],
  ])("scores %j against %s with the stem bonus only where the stem equals the query", (query, path, score) => {
    expect(fuzzyMatch(query, [path])[0]!.score).toBe(score);
  });

  it("keeps indices on the right letters when a name holds İ", () => {
    const [hit] = fuzzyMatch("ab", ["dir/İab.ts"]);
    expect(hit!.indices).toEqual([5, 6]);
    expect(hit!.path.slice(5, 7)).toBe("ab");
  });

  it("keeps the best results of a long list with the same order as a full sort", () => {
    const files = Array.from({ length: 500 }, (_, i) => `src/m${i % 7}/file${i}.ts`);
    const all = fuzzyMatch("file1", files, files.length);
    expect(fuzzyMatch("file1", files, 10)).toEqual(all.slice(0, 10));
  });
});
