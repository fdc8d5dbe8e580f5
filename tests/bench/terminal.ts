// The terminal's figures, on the harness in Chromium and through the workspace page in the real
// window (WebKitGTK), printed side by side with their goals and written as records for the report:
// - output throughput (about 48 MB of 120-column lines, from the command's Enter to its last line
//   drawn) against the raw figure of the same output on the socket (goal: at least 30 % of it);
// - keystroke to echo into cat, 200 keys, median against the raw round trip's median plus 16 ms,
//   and the 95th percentile beside the raw one;
// - replay of a session holding 10,000 lines to its last line drawn: on the harness a remount,
//   against writing the same bytes into an open emulator (goal 1.5 times); in the window a
//   location.reload(), against the app's cold start to its first painted route plus 1.5 times the
//   harness's replay.
//
//   node --import tsx tests/bench/terminal.ts <host>
import { measureHarness, median, type TerminalFigures } from "../e2e/bench/terminal-harness.ts";
import { percentiles } from "../e2e/bench/terminal-page.ts";
import { writeRecord } from "./records.mjs";
import { measureWindow } from "./terminal-window.ts";

const [hostBinary] = process.argv.slice(2) as [string];
const fmt = (x: number) => x.toFixed(1);
const spread = (xs: number[]) => ({ runs: xs.length, median: median(xs), min: Math.min(...xs), max: Math.max(...xs) });

function writeTerminalFigures(prefix: "terminal" | "workspace", engine: string, f: TerminalFigures) {
  const tp = median(f.throughput), raw = median(f.rawThroughput);
  console.log(`${prefix}.output_throughput (${engine})   ${fmt(tp)} MB/s against raw ${fmt(raw)} MB/s: ${Math.round((tp / raw) * 100)} % (goal: at least 30 %)`);
  writeRecord({ id: `${prefix}.output_throughput`, value: tp, floor: raw, ...spread(f.throughput),
                notes: `${engine}; about 48 MB to the last line drawn; raw: bytes counted on the socket` });
  const keys = percentiles(f.keys), rawKeys = percentiles(f.rawKeys);
  const how = f.notes.join("; ");
  console.log(`${prefix}.keystroke_echo_ms (${engine})   median ${fmt(keys.median)} ms against raw ${fmt(rawKeys.median)} ms (goal: at most raw + 16 ms); ` +
              `p95 ${fmt(keys.p95)} ms against raw ${fmt(rawKeys.p95)} ms; ${how}`);
  writeRecord({ id: `${prefix}.keystroke_echo_ms`, value: keys.median, floor: rawKeys.median, runs: f.keys.length, ...keys, notes: `${engine}; ${how}` });
  writeRecord({ id: `${prefix}.keystroke_echo_p95_ms`, value: keys.p95, floor: rawKeys.p95, runs: f.keys.length, ...keys, notes: `${engine}; ${how}` });
}

let harness: TerminalFigures | null = null;
try {
  harness = await measureHarness((line) => console.log(line));
  writeTerminalFigures("terminal", "Chromium, harness", harness);
  const replay = median(harness.replay), bare = median(harness.bareWrite);
  console.log(`terminal.replay_ratio (Chromium, harness)   remount ${fmt(replay)} ms against the bare write ${fmt(bare)} ms: ${(replay / bare).toFixed(2)} × (goal: at most 1.50 ×)`);
  writeRecord({ id: "terminal.replay_ratio", value: replay, floor: bare, ...spread(harness.replay),
                notes: "Chromium; 10,000 lines of 120 columns, mount to the last line drawn" });
} catch (e) {
  console.log(`terminal (harness): not measured: ${(e as Error).message.split("\n")[0]}`);
}

try {
  const win = await measureWindow(hostBinary, (line) => console.log(line));
  writeTerminalFigures("workspace", "WebKitGTK, real window", win);
  const reload = median(win.replay), cold = median(win.coldStart);
  if (harness) {
    const limit = cold + 1.5 * median(harness.replay);
    console.log(`workspace.reload_replay_ms (WebKitGTK, real window)   ${fmt(reload)} ms against cold start ${fmt(cold)} ms + 1.5 × harness replay ${fmt(median(harness.replay))} ms = ${fmt(limit)} ms (goal: at most that)`);
    writeRecord({ id: "workspace.reload_replay_ms", value: reload, floor: limit, ...spread(win.replay), cold_start: cold,
                  notes: `WebKitGTK; location.reload() to the last of 10,000 lines drawn; floor: cold start ${fmt(cold)} ms + 1.5 × harness replay${win.replayNotes.map((n) => `; ${n}`).join("")}` });
  } else {
    console.log(`workspace.reload_replay_ms   ${fmt(reload)} ms (cold start ${fmt(cold)} ms); not measured: no harness replay to set its goal`);
  }
} catch (e) {
  console.log(`workspace (real window): not measured: ${(e as Error).message.split("\n")[0]}`);
}
process.exit(0);
