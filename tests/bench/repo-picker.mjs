// Per-keystroke cost of the repository picker holding 2,000 repositories in Debian's Chromium: the
// time from an input event in the search field to the filtered list laid out. Goal: one frame.
// Writes its record for the report (records.mjs).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

import { writeRecord } from "./records.mjs";

const repo = resolve(import.meta.dirname, "../..");
const configFile = join(repo, "tests/e2e/browser/fixtures/create-workspace/vite.config.mjs");
const count = 2000;
const outDir = mkdtempSync(join(tmpdir(), "qb-bench-picker-"));

const chromiumPath =
  process.env.CHROMIUM_PATH ?? execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" }).trim();

try {
  await build({ configFile, logLevel: "error", build: { outDir } });
  const server = await preview({ configFile, logLevel: "error", build: { outDir }, preview: { host: "127.0.0.1", port: 0 } });
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--disable-gpu", "--no-first-run"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(`${server.resolvedUrls.local[0]}index.html?count=${count}`);
    await page.getByRole("textbox", { name: "Search repositories" }).waitFor();
    const times = await page.evaluate(() => {
      const input = document.querySelector('input[aria-label="Search repositories"]');
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      // Typing a name and erasing it again: the list goes from all rows to one and back.
      const word = "acme/service-1999";
      const texts = [];
      for (let round = 0; round < 5; round++) {
        for (let i = 1; i <= word.length; i++) texts.push(word.slice(0, i));
        for (let i = word.length - 1; i >= 0; i--) texts.push(word.slice(0, i));
      }
      const out = [];
      for (const text of texts) {
        const start = performance.now();
        setValue.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        void document.body.offsetHeight;
        out.push(performance.now() - start);
      }
      return out;
    });
    times.sort((a, b) => a - b);
    const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    const at = (q) => pick(q).toFixed(2);
    console.log(`repository picker (${count} repositories): per keystroke median ${at(0.5)} ms, p95 ${at(0.95)} ms, max ${at(1)} ms (goal 16 ms)`);
    writeRecord({ id: "create_workspace.picker_keystroke_ms", value: pick(0.5), floor: null, runs: times.length,
                  median: pick(0.5), p95: pick(0.95), min: times[0], max: pick(1),
                  notes: `${count} repositories; input event to the filtered list laid out` });
  } finally {
    await browser.close();
    await new Promise((ok) => server.httpServer.close(ok));
  }
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
