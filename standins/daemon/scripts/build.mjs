// Bundles the daemon stand-in into one executable file with a node shebang, so that a copy in
// <state>/bin/ runs with no node_modules beside it.
//   node scripts/build.mjs [--outfile <path>]      default: <repo>/build/standins/quillbeck-daemon
// QB_DAEMON_VERSION overrides the version built in (the package version by default).
import { build } from "esbuild";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildInfo, repoRoot } from "./build-info.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const at = args.indexOf("--outfile");
const outfile = resolve(at >= 0 ? args[at + 1] : join(repoRoot, "build/standins/quillbeck-daemon"));

mkdirSync(dirname(outfile), { recursive: true });
await build({
  entryPoints: [join(here, "../src/main.ts")],
  outfile,
  bundle: true,
  platform: "node",
  target: "node20",
  format: "cjs",
  banner: { js: "#!/usr/bin/env node" },
  define: { __QB_BUILD__: JSON.stringify(buildInfo()) },
  // Optional speed-ups of ws, loaded only when present.
  external: ["bufferutil", "utf-8-validate"],
  legalComments: "none",
  logLevel: "warning",
});
chmodSync(outfile, 0o755);
// The file has no extension: keep it CommonJS even under a package.json saying "module".
const pkg = join(dirname(outfile), "package.json");
writeFileSync(pkg, JSON.stringify({ type: "commonjs" }) + "\n");
// Placeholders for the companion programs shipped beside the daemon in dev builds, where the
// real cloudflared and rg may be absent: each runs the real program from PATH when there is one.
for (const name of ["cloudflared", "rg"]) {
  const placeholder = join(dirname(outfile), name);
  writeFileSync(
    placeholder,
    `#!/bin/sh
# Placeholder for ${name} in development builds of the Quillbeck daemon.
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
IFS=:
for dir in $PATH; do
  if [ -x "$dir/${name}" ] && [ "$dir/${name}" != "$self" ]; then exec "$dir/${name}" "$@"; fi
done
echo "${name}: not available in this development build" >&2
exit 127
`,
  );
  chmodSync(placeholder, 0o755);
}
const size = readFileSync(outfile).length;
console.log(`quillbeck-daemon ${buildInfo().version}: ${outfile} (${Math.round(size / 1024)} KiB)`);
