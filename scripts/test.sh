#!/usr/bin/env bash
# Runs every test layer, keeps going after a failing layer, prints each runner's summary and a
# total, and exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
results="$PWD/$BUILD/test-results"
rm -rf "$results" && mkdir -p "$results"
failed_layers=()

layer() { # name command...
  local name=$1; shift
  echo
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then echo "=== $name: ok ($((SECONDS - start)) s)"
  else echo "=== $name: FAILED ($((SECONDS - start)) s)"; failed_layers+=("$name"); fi
}

layer "native (ctest)" ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" \
  --output-junit "$results/ctest.xml"

# The fuzz build (clang, build/fuzz) and a short run of every target over its seeds and regressions.
layer "fuzz smoke" env FUZZ_BUILD="$BUILD/fuzz" scripts/fuzz.sh --smoke

layer "typecheck" npm run --silent typecheck

# Each npm workspace with a test script runs its own Vitest suite.
for ws in $(node -e '
  const fs = require("fs"), path = require("path");
  const root = JSON.parse(fs.readFileSync("package.json", "utf8"));
  const dirs = root.workspaces.flatMap((w) => w.endsWith("/*")
    ? fs.readdirSync(w.slice(0, -2)).map((d) => path.join(w.slice(0, -2), d)) : [w]);
  for (const d of dirs) {
    const f = path.join(d, "package.json");
    if (fs.existsSync(f) && JSON.parse(fs.readFileSync(f, "utf8")).scripts?.test) console.log(d);
  }'); do
  name=$(echo "$ws" | tr '/' '-')
  layer "unit ($ws)" npm run --silent test -w "$ws" -- --reporter=default --reporter=junit \
    --outputFile.junit="$results/$name.xml"
done

# The update journeys install this app at the next version: built here, it re-links the host.
layer "test release" env BUILD="$BUILD" scripts/test-release.sh

if [ -f tests/e2e/vitest.config.ts ]; then
  layer "journeys (tests/e2e)" npm run --silent test:e2e -w tests/e2e -- --reporter=default \
    --reporter=junit --outputFile.junit="$results/e2e.xml"
fi

echo
node scripts/test-summary.mjs "$results"
if [ ${#failed_layers[@]} -gt 0 ]; then
  echo "failed layers: ${failed_layers[*]}"
  exit 1
fi
