// The benchmark report: the figure registry (figures.json) read against the records the benches
// wrote, as Markdown (report.md) and JSON (report.json). Pure functions; run.mjs does the running.
//
// A bench record is one JSON object per figure:
//   { "id": "startup.ratio", "value": 2100.5, "floor": 700.2, "runs": 10, "median": 2100.5,
//     "p95": 2300.1, "min": 2000, "max": 2400, "notes": "…" }
// `value` is in the unit of the figure's row; `floor` is the floor measured in the same run (null
// when the figure has none); the rest is optional.

/** @typedef {{ op: "≤" | "≥" | "=", factor: number | null, constant: number, unit: string }} Goal */

const GOAL =
  /^(≤|≥|=)\s*(?:(\d+(?:\.\d+)?)\s*×\s*floor(?:\s*\+\s*(\d+(?:\.\d+)?)\s*(\S.*)?)?|(\d+(?:\.\d+)?)\s*(\S.*)?)$/u;

/**
 * Reads a goal: "≤ 1.5 × floor", "≤ 1.3 × floor + 40 MB", "≥ 0.9 × floor", "≤ 16 ms", "= 6".
 * @param {string | null | undefined} text
 * @returns {Goal | null} null for no goal
 */
export function parseGoal(text) {
  if (text === null || text === undefined) return null;
  const m = GOAL.exec(text.trim());
  if (!m) throw new Error(`goal does not parse: "${text}"`);
  const [, op, factor, constant, constantUnit, plain, plainUnit] = m;
  if (factor !== undefined)
    return { op, factor: Number(factor), constant: Number(constant ?? 0), unit: (constantUnit ?? "").trim() };
  return { op, factor: null, constant: Number(plain), unit: (plainUnit ?? "").trim() };
}

/** The problems of a registry (empty when sound): unique ids, parsing goals, named owners. */
export function checkRegistry(registry) {
  const problems = [];
  const seen = new Set();
  for (const row of registry.figures ?? []) {
    const id = row.id ?? "(no id)";
    if (seen.has(id)) problems.push(`${id}: id registered twice`);
    seen.add(id);
    for (const key of ["id", "title", "owner", "area", "unit"])
      if (typeof row[key] !== "string" || row[key].trim() === "") problems.push(`${id}: no ${key}`);
    if (row.better !== "lower" && row.better !== "higher") problems.push(`${id}: better is neither "lower" nor "higher"`);
    try {
      const goal = parseGoal(row.goal);
      if (goal?.factor !== null && goal !== null && !row.floor) problems.push(`${id}: a goal against a floor, but no floor`);
    } catch (e) {
      problems.push(`${id}: ${e.message}`);
    }
    if (row.bench !== null && (typeof row.bench !== "string" || row.bench.trim() === ""))
      problems.push(`${id}: bench is neither a command nor null`);
  }
  return problems;
}

/**
 * Reads the lines a bench wrote: each line a record. An unreadable line is kept as an error for the
 * figure it names, when it names one.
 * @returns {{ records: object[], unreadable: string[] }} unreadable: ids (or "" when unknown)
 */
export function readRecords(text) {
  const records = [];
  const unreadable = [];
  for (const line of text.split("\n")) {
    if (line.trim() === "") continue;
    let record;
    try {
      record = JSON.parse(line);
    } catch {
      unreadable.push(/"id"\s*:\s*"([^"]+)"/.exec(line)?.[1] ?? "");
      continue;
    }
    if (record === null || typeof record !== "object" || typeof record.id !== "string" || record.id === "") {
      unreadable.push("");
      continue;
    }
    const floorOk = record.floor === undefined || record.floor === null || Number.isFinite(record.floor);
    if (typeof record.value !== "number" || !Number.isFinite(record.value) || !floorOk) {
      unreadable.push(record.id);
      continue;
    }
    records.push(record);
  }
  return { records, unreadable };
}

/** The first line of a text that is not blank, trimmed ("" for none). */
export const firstLine = (text) => text.split("\n").map((l) => l.trim()).find((l) => l !== "") ?? "";

/**
 * Why a bench's figures without a record were not measured, or undefined when nothing went wrong.
 * A bench that measured only some of its figures says why on a "not measured: <why>" line; the
 * first such line stands for each figure of it left without a record.
 * @param run { timedOut, seconds, code, signal, stdout, stderr } of the bench's process
 * @param recordCount the sound records it wrote
 */
export function benchError(run, recordCount) {
  if (run.timedOut) return `ran out of time (${run.seconds} s)`;
  if (run.code !== 0) return firstLine(run.stderr) || firstLine(run.stdout) || `exited ${run.code ?? run.signal}`;
  const said = run.stdout.match(/not measured: (.*)/)?.[1];
  if (said) return firstLine(said);
  return recordCount === 0 ? "the bench wrote no record" : undefined;
}

const round2 = (x) => Math.round(x * 100) / 100;

/** A number as the report prints it: two decimals under 10, one under 100, none above. */
export function formatNumber(x) {
  const a = Math.abs(x);
  const digits = a >= 100 ? 0 : a >= 10 ? 1 : 2;
  return x.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

function withUnit(x, unit) {
  if (unit === "%" || unit.startsWith("% ")) return `${formatNumber(x)} ${unit}`;
  return unit ? `${formatNumber(x)} ${unit}` : formatNumber(x);
}

/** "meets", "misses by <n> %" or "no goal". */
export function verdict(goal, value, floor) {
  if (!goal) return "no goal";
  if (goal.factor !== null && !(Number.isFinite(floor) && floor > 0)) return "not measured: no floor measured";
  const limit = goal.factor !== null ? goal.factor * floor + goal.constant : goal.constant;
  const meets = goal.op === "≤" ? value <= limit : goal.op === "≥" ? value >= limit : value === limit;
  if (meets) return "meets";
  const by = limit === 0 ? Infinity : (Math.abs(value - limit) / Math.abs(limit)) * 100;
  return Number.isFinite(by) ? `misses by ${Math.max(1, Math.round(by))} %` : "misses";
}

/** The figure the Change column compares: the ratio when there is a floor, else the value. */
const compared = (r) => (r.ratio !== null && r.ratio !== undefined ? r.ratio : r.value);

function change(current, previous) {
  if (!previous || previous.value === null || previous.value === undefined) return "—";
  const before = compared(previous), now = compared(current);
  if (!Number.isFinite(before) || !Number.isFinite(now) || before === 0) return "—";
  const pct = ((now - before) / Math.abs(before)) * 100;
  if (Math.abs(pct) < 0.05) return "±0.0 %";
  return `${pct > 0 ? "+" : "−"}${Math.abs(pct).toFixed(1)} %`;
}

/**
 * The rows of the report.
 * @param registry the parsed figures.json
 * @param outcomes per bench command: { records: object[], unreadable: string[], error?: string }
 * @param previous the previous report.json, or null
 */
export function buildRows(registry, outcomes, previous) {
  const byId = new Map((previous?.rows ?? []).map((r) => [r.id, r]));
  const registered = new Set(registry.figures.map((f) => f.id));
  const rows = [];
  for (const fig of registry.figures) {
    const base = { id: fig.id, title: fig.title, owner: fig.owner, area: fig.area, unit: fig.unit, goal: fig.goal ?? null };
    const row = { ...base, value: null, floor: null, ratio: null, verdict: "", change: "—", status: "" };
    const outcome = fig.bench ? outcomes[fig.bench] : undefined;
    if (!fig.bench) {
      row.status = "not built";
      row.verdict = `not built yet (${fig.owner})`;
    } else if (!outcome) {
      row.status = "not measured";
      row.verdict = "not measured: the bench did not run";
    } else {
      const record = outcome.records.find((r) => r.id === fig.id);
      if (record) {
        row.value = record.value;
        row.floor = Number.isFinite(record.floor) ? record.floor : null;
        row.ratio = row.floor !== null && row.floor > 0 ? round2(row.value / row.floor) : null;
        row.runs = record.runs ?? null;
        row.notes = record.notes ?? null;
        row.verdict = verdict(parseGoal(fig.goal), row.value, row.floor);
        row.status = row.verdict.startsWith("not measured") ? "not measured" : row.verdict === "meets" ? "meets" : row.verdict === "no goal" ? "no goal" : "misses";
        row.change = change(row, byId.get(fig.id));
      } else {
        row.status = "not measured";
        row.verdict = outcome.unreadable.includes(fig.id)
          ? "not measured: unreadable record"
          : `not measured: ${outcome.error ?? "the bench wrote no record for it"}`;
      }
    }
    rows.push(row);
  }
  const seen = new Set();
  for (const outcome of Object.values(outcomes)) {
    for (const record of outcome.records) {
      if (registered.has(record.id) || record.id.startsWith("startup.breakdown.") || seen.has(record.id)) continue;
      seen.add(record.id);
      rows.push({
        id: record.id, title: record.id, owner: null, area: "unregistered", unit: "", goal: null,
        value: record.value, floor: Number.isFinite(record.floor) ? record.floor : null,
        ratio: Number.isFinite(record.floor) && record.floor > 0 ? round2(record.value / record.floor) : null,
        verdict: "unregistered", change: "—", status: "unregistered",
      });
    }
  }
  return rows;
}

/** The start-up breakdown: records "startup.breakdown.<mark>" (host value, floor's mark when it has one). */
export function breakdownRows(outcomes) {
  const rows = [];
  for (const outcome of Object.values(outcomes))
    for (const r of outcome.records)
      if (r.id.startsWith("startup.breakdown.") && !rows.some((x) => x.id === r.id))
        rows.push({ id: r.id, mark: r.notes ?? r.id.slice("startup.breakdown.".length), value: r.value,
                    floor: Number.isFinite(r.floor) ? r.floor : null });
  return rows;
}

/** Counts of the last line. */
export function tally(rows) {
  const count = (s) => rows.filter((r) => r.status === s).length;
  return { meets: count("meets"), misses: count("misses"), notMeasured: count("not measured"), notBuilt: count("not built"),
           noGoal: count("no goal"), unregistered: count("unregistered") };
}

const cell = (s) => String(s).replaceAll("|", "\\|").replaceAll("\n", " ");

/** The Markdown report. header: { commit, date, machine, build, versions: {name: version} } */
export function renderMarkdown(header, rows, breakdown) {
  const out = ["# Benchmark report", ""];
  out.push(`- Commit: ${header.commit}`, `- Date: ${header.date}`, `- Machine: ${header.machine}`, `- Build: ${header.build}`);
  const versions = Object.entries(header.versions ?? {}).map(([k, v]) => `${k} ${v}`).join("; ");
  if (versions) out.push(`- Versions: ${versions}`);
  const areas = [...new Set(rows.map((r) => r.area))].sort((a, b) =>
    a === "unregistered" ? 1 : b === "unregistered" ? -1 : 0);
  for (const area of areas) {
    out.push("", `## ${area}`, "", "| Figure | Value | Floor | Ratio | Goal | Verdict | Change |", "|---|---:|---:|---:|---|---|---:|");
    for (const r of rows.filter((x) => x.area === area)) {
      const value = r.value === null ? "—" : withUnit(r.value, r.unit);
      const floor = r.floor === null ? "—" : withUnit(r.floor, r.unit);
      const ratio = r.ratio === null ? "—" : `${r.ratio.toFixed(2)} ×`;
      out.push(`| ${cell(r.title)} (\`${r.id}\`) | ${value} | ${floor} | ${ratio} | ${cell(r.goal ?? "—")} | ${cell(r.verdict)} | ${r.change} |`);
    }
  }
  if (breakdown.length > 0) {
    out.push("", "## start-up breakdown", "", "| Mark | Host | Floor |", "|---|---:|---:|");
    for (const b of breakdown)
      out.push(`| ${cell(b.mark)} | ${formatNumber(b.value)} ms | ${b.floor === null ? "—" : `${formatNumber(b.floor)} ms`} |`);
  }
  const t = tally(rows);
  out.push("", `${t.meets} meet, ${t.misses} miss, ${t.notMeasured} not measured, ${t.notBuilt} not built yet` +
    (t.noGoal ? `, ${t.noGoal} without a goal` : "") + (t.unregistered ? `, ${t.unregistered} unregistered` : "") + ".", "");
  return out.join("\n");
}
