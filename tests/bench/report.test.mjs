import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { benchError, buildRows, checkRegistry, parseGoal, readRecords, renderMarkdown, tally } from "./report.mjs";

const fig = (id, extra) => ({ id, title: id, owner: "Some issue", area: "a", unit: "ms", better: "lower",
                              floor: null, goal: null, bench: `bench-of-${id}`, ...extra });

describe("the figure registry", () => {
  const registry = JSON.parse(readFileSync(new URL("./figures.json", import.meta.url), "utf8"));

  it("has unique ids, goals that parse and an owner on every row", () => {
    expect(checkRegistry(registry)).toEqual([]);
  });

  it("reports each kind of bad row", () => {
    const bad = { figures: [fig("x", { goal: "at most 3" }), fig("x", { owner: "" }), fig("y", { goal: "≤ 2 × floor" }),
                            fig("z", { better: "faster", bench: "" })] };
    expect(checkRegistry(bad)).toEqual([
      'x: goal does not parse: "at most 3"',
      "x: id registered twice",
      "x: no owner",
      "y: a goal against a floor, but no floor",
      'z: better is neither "lower" nor "higher"',
      "z: bench is neither a command nor null",
    ]);
  });
});

describe("goals", () => {
  it.each([
    ["≤ 1.5 × floor", { op: "≤", factor: 1.5, constant: 0, unit: "" }],
    ["≤ 1.3 × floor + 40 MB", { op: "≤", factor: 1.3, constant: 40, unit: "MB" }],
    ["≥ 0.9 × floor", { op: "≥", factor: 0.9, constant: 0, unit: "" }],
    ["≤ 16 ms", { op: "≤", factor: null, constant: 16, unit: "ms" }],
    ["= 6", { op: "=", factor: null, constant: 6, unit: "" }],
    [null, null],
  ])("%s", (text, goal) => expect(parseGoal(text)).toEqual(goal));
});

describe("report rows", () => {
  const registry = {
    figures: [
      fig("ratio", { floor: "bare", goal: "≤ 1.5 × floor" }),
      fig("mem", { unit: "MB", floor: "bare", goal: "≤ 1.3 × floor + 40 MB" }),
      fig("rate", { unit: "messages/s", better: "higher", goal: "≥ 20000 messages/s" }),
      fig("relative-rate", { unit: "MB/s", better: "higher", floor: "raw", goal: "≥ 0.3 × floor" }),
      fig("plain", { goal: "≤ 16 ms" }),
      fig("loose", {}),
      fig("failed", { goal: "≤ 1 ms" }),
      fig("garbled", { goal: "≤ 1 ms", bench: "bench-of-plain" }),
      fig("later", { bench: null, owner: "Files: the files slice" }),
    ],
  };
  const outcomes = {
    "bench-of-ratio": { records: [{ id: "ratio", value: 2100, floor: 700 }], unreadable: [] },
    "bench-of-mem": { records: [{ id: "mem", value: 300, floor: 200 }], unreadable: [] },
    "bench-of-rate": { records: [{ id: "rate", value: 19000, floor: null }], unreadable: [] },
    "bench-of-relative-rate": { records: [{ id: "relative-rate", value: 31, floor: 100 }], unreadable: [] },
    "bench-of-plain": { records: [{ id: "plain", value: 12.345 }, { id: "stray", value: 1 }], unreadable: ["garbled"] },
    "bench-of-loose": { records: [{ id: "loose", value: 5 }], unreadable: [] },
    "bench-of-failed": { records: [], unreadable: [], error: "Xvfb exited" },
  };

  it.each([
    // id, value, floor, ratio, verdict
    ["ratio", 2100, 700, 3, "misses by 100 %"],
    ["mem", 300, 200, 1.5, "meets"], // 1.3 × 200 + 40 = 300
    ["rate", 19000, null, null, "misses by 5 %"],
    ["relative-rate", 31, 100, 0.31, "meets"],
    ["plain", 12.345, null, null, "meets"],
    ["loose", 5, null, null, "no goal"],
    ["failed", null, null, null, "not measured: Xvfb exited"],
    ["garbled", null, null, null, "not measured: unreadable record"],
    ["later", null, null, null, "not built yet (Files: the files slice)"],
    ["stray", 1, null, null, "unregistered"],
  ])("%s", (id, value, floor, ratio, verdict) => {
    const row = buildRows(registry, outcomes, null).find((r) => r.id === id);
    expect(row).toMatchObject({ value, floor, ratio, verdict, change: "—" });
  });

  it("rounds the ratio to two decimals", () => {
    const rows = buildRows({ figures: [fig("r", { floor: "f", goal: "≤ 1.5 × floor" })] },
      { "bench-of-r": { records: [{ id: "r", value: 1000, floor: 666 }], unreadable: [] } }, null);
    // 1.5015… prints as 1.50, but the verdict reads the exact value (a miss under 1 % reads 1 %).
    expect(rows[0]).toMatchObject({ ratio: 1.5, verdict: "misses by 1 %" });
    expect(renderMarkdown({ commit: "c", date: "d", machine: "m", build: "b" }, rows, [])).toContain("| 1.50 × |");
  });

  it("compares the ratio, or the value without a floor, with the previous report", () => {
    const previous = { rows: [{ id: "ratio", value: 2000, floor: 800, ratio: 2.5 }, { id: "plain", value: 10, ratio: null },
                              { id: "loose", value: null, ratio: null }] };
    const rows = buildRows(registry, outcomes, previous);
    const change = (id) => rows.find((r) => r.id === id).change;
    expect(change("ratio")).toBe("+20.0 %");
    expect(change("plain")).toBe("+23.5 %");
    expect(change("loose")).toBe("—"); // not measured last time
    expect(change("mem")).toBe("—"); // not in the previous report
  });

  it("counts every kind of row on the last line", () => {
    const rows = buildRows(registry, outcomes, null);
    expect(tally(rows)).toEqual({ meets: 3, misses: 2, notMeasured: 2, notBuilt: 1, noGoal: 1, unregistered: 1 });
    const md = renderMarkdown({ commit: "abc", date: "today", machine: "m", build: "Release", versions: { Node: "v20" } }, rows, [
      { id: "startup.breakdown.gtk_init", mark: "GTK initialised", value: 120, floor: 90 },
    ]);
    expect(md).toContain("3 meet, 2 miss, 2 not measured, 1 not built yet, 1 without a goal, 1 unregistered.");
    expect(md).toContain("## start-up breakdown");
    expect(md).toContain("| GTK initialised | 120 ms | 90.0 ms |");
    expect(md.indexOf("## unregistered")).toBeGreaterThan(md.indexOf("## a"));
  });
});

describe("bench records", () => {
  it("keeps sound records and names the figures of unreadable ones", () => {
    const text = [
      '{"id":"a","value":1.5,"floor":1,"runs":10}',
      '{"id":"b","value":"fast"}',
      '{"id":"c","value":1e400}',
      '{"value":3}',
      '{"id":"d", "value": 2',
      '{"id":"e","value":2,"floor":"x"}',
      "",
    ].join("\n");
    expect(readRecords(text)).toEqual({
      records: [{ id: "a", value: 1.5, floor: 1, runs: 10 }],
      unreadable: ["b", "c", "", "d", "e"],
    });
  });
});

describe("a bench's error", () => {
  const run = (extra) => ({ timedOut: false, seconds: 600, code: 0, signal: null, stdout: "", stderr: "", ...extra });

  it.each([
    ["out of time", run({ timedOut: true, code: null, signal: "SIGKILL" }), 0, "ran out of time (600 s)"],
    ["a failure's first stderr line", run({ code: 1, stderr: "\n  Xvfb exited  \nmore" }), 0, "Xvfb exited"],
    ["a failure with nothing said", run({ code: null, signal: "SIGSEGV" }), 0, "exited SIGSEGV"],
    ["no record", run({ stdout: "figures printed\n" }), 0, "the bench wrote no record"],
    ["its own reason", run({ stdout: "startup: not measured: Xvfb exited\n" }), 0, "Xvfb exited"],
    // Some figures measured: the reason stands for the others; none given, nothing went wrong.
    ["some measured, with a reason", run({ stdout: "x: not measured: no signed-in start: seed: 500\nnot measured: later" }), 3,
     "no signed-in start: seed: 500"],
    ["all measured", run({ stdout: "not measured by this bench\n" }), 3, undefined],
  ])("%s", (_, r, count, error) => expect(benchError(r, count)).toBe(error));

  it("reads for the figures a partial bench left without a record", () => {
    const registry = { figures: [fig("done", { bench: "b" }), fig("left", { bench: "b" })] };
    const outcomes = { b: { records: [{ id: "done", value: 1 }], unreadable: [], error: "no signed-in start" } };
    const rows = buildRows(registry, outcomes, null);
    expect(rows.map((r) => r.verdict)).toEqual(["no goal", "not measured: no signed-in start"]);
  });
});
