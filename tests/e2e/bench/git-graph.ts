// Commit graph lanes in Node: computeSwimlanes over a generated history of 5,000 commits with
// merges among 12 branches, newest first. Prints figures; asserts nothing.
import type { GraphCommit } from "@quillbeck/protocol";
import { computeSwimlanes, maxLaneCount } from "../../../apps/desktop/src/lib/git-swimlanes";

function history(count: number, branches: number): GraphCommit[] {
  const made: GraphCommit[] = [];
  const commit = (parentIds: string[]): string => {
    const hash = (made.length + 1).toString(16).padStart(40, "0");
    made.push({ hash, shortHash: hash.slice(-7), parentIds, subject: `c${made.length}`, author: "Bench", email: "b@example.test", timestamp: made.length, refs: [] });
    return hash;
  };
  const root = commit([]);
  const tips = Array.from({ length: branches }, () => root);
  let seed = 7;
  const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n);
  while (made.length < count) {
    const i = rand(branches);
    const j = rand(branches);
    tips[i] = made.length % 10 === 0 && i !== j ? commit([tips[i]!, tips[j]!]) : commit([tips[i]!]);
  }
  return made.reverse();
}

const commits = history(5000, 12);
computeSwimlanes(commits);
const times: number[] = [];
let lanes = 0;
for (let run = 0; run < 20; run++) {
  const start = performance.now();
  lanes = maxLaneCount(computeSwimlanes(commits));
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
console.log(`git graph: computeSwimlanes over ${commits.length} commits (12 branches, merges), Node: median ${times[10]!.toFixed(2)} ms, worst ${times.at(-1)!.toFixed(2)} ms, ${lanes} lanes at most`);
