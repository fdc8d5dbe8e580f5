// The time from "Update" to "ready" in the badge for a 50 MB artefact served on loopback, against
// curl fetching the same file plus `minisign -V` on it. Three runs each; the figure is the ratio of
// the medians. Usage: node --import tsx bench/update-download.ts <build folder> (its bin/quillbeck,
// and keys/updater.key signing the artefact).
import { execFile, execFileSync } from "node:child_process";
import { promisify } from "node:util";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { tempDir } from "../lib/processes.ts";
import { badgeShows, startUpdateStack } from "../native/update-stack.ts";

const build = resolve(process.argv[2] ?? "build");
const runs = 3;
const run = promisify(execFile);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const work = tempDir("bench-update");
const step = (what: string) => process.env.QB_DEBUG && console.error(`update bench: ${what}`);

try {
  // A version folder's contents whose 50 MB do not compress, as a real build's mostly do not.
  const tree = join(work.path, "tree");
  mkdirSync(join(tree, "bin"), { recursive: true });
  execFileSync("sh", ["-c", `head -c 52428800 /dev/urandom > '${join(tree, "bin/quillbeck")}'`]);
  const archive = join(work.path, "artefact.tar.gz");
  execFileSync("tar", ["-czf", archive, "-C", tree, "bin"]);
  step("stack");
  const stack = await startUpdateStack({ version: "99.0.0", artefactBase64: readFileSync(archive).toString("base64"), buildDir: build });
  try {
    const manifest = (await (await fetch(`${stack.cloud.url}/updates/latest.json`)).json()) as { platforms: Record<string, { url: string; signature: string }> };
    const entry = Object.values(manifest.platforms)[0]!;
    const signature = join(work.path, "artefact.minisig");
    writeFileSync(signature, Buffer.from(entry.signature, "base64"));

    step("floor");
    const floor: number[] = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      // Not the sync form: the stand-in answers from this process.
      await run("curl", ["-sf", "-o", join(work.path, "fetched"), entry.url]);
      await run("minisign", ["-Vq", "-p", join(build, "keys/updater.pub"), "-m", join(work.path, "fetched"), "-x", signature]);
      floor.push(performance.now() - start);
    }

    step("app");
    const host = await stack.launch(join(build, "bin/quillbeck"), join(work.path, "home"));
    const app: number[] = [];
    try {
      for (let i = 0; i < runs; i++) {
        if (i > 0) {
          // A fresh page: its start-up check offers the update again.
          await host.session.execute("location.reload()");
          await new Promise((r) => setTimeout(r, 200));
        }
        step(`run ${i}`);
        await badgeShows(host, "the offer", (b) => b?.state === "available");
        const ms = await host.session.executeAsync<number>(`
          const done = arguments[arguments.length - 1];
          const badge = () => document.querySelector("[data-testid=app-update-badge]");
          const start = performance.now();
          new MutationObserver((_, o) => { if (badge()?.dataset.state === "ready") { o.disconnect(); done(performance.now() - start); } })
            .observe(document.body, { subtree: true, childList: true, attributes: true });
          [...badge().querySelectorAll("button")].find((b) => b.textContent === "Update").click();`);
        app.push(ms);
      }
    } finally {
      await host.stop();
    }
    const f = median(floor), a = median(app);
    console.log(`update.curl_minisign_ms        ${f.toFixed(1)}`);
    console.log(`update.update_to_ready_ms      ${a.toFixed(1)}`);
    console.log(`update.ratio                   ${(a / f).toFixed(2)}   (goal: at most 1.30)`);
  } finally {
    await stack.stop();
  }
} catch (e) {
  console.log(`update: not measured: ${(e as Error).message}`);
} finally {
  work.remove();
  process.exit(0);
}
